#include "audio/sound_channel_thread.h"

#include <chrono>
#include <numeric>
#include <thread>

#include "audio/sound_channel.h"
#include "sound_channel_fixture.h"

namespace dravenly {
namespace {

using testing::Chunked;
using testing::ConveyorFeeder;

// The loop's virtual clock; a sleep moves it on.
struct VirtualTiming final : SoundChannelTiming {
  explicit VirtualTiming(platform::VirtualClock& c) : virtual_clock(c) {}
  platform::Clock& clock() override { return virtual_clock; }
  void Sleep(uint32_t ms) override {
    virtual_clock.Advance(ms);
    slept_ms += ms;
  }
  platform::VirtualClock& virtual_clock;
  uint64_t slept_ms = 0;
};

// Fresh shared objects for each test, before anything opens them.
struct FreshSharedObjects {
  FreshSharedObjects() { Remove(); }
  ~FreshSharedObjects() { Remove(); }
  static void Remove() {
    ConveyorFeeder::RemoveConveyor();
    platform::SharedMemory::Remove(rec_mon::kMappingName);
    platform::NamedMutex::Remove(rec_mon::kMutexName);
  }
};

class SoundChannelThreadTest : public SoundChannelTest {
 protected:
  uint8_t Header(size_t at) { return feeder_.header()[at]; }
  TRecMonView Record() { return record_copy_ = *monitor_.Copy(), record_copy_.View(); }

  std::unique_ptr<TSkypeSoundChannelThread> MakeThread(int scope = 2) {
    TSkypeSoundChannelThread::Setup setup;
    setup.ramp = &ramp_;
    setup.timing = &timing_;
    setup.sink = &sink_;
    setup.monitor = &monitor_;
    setup.scope = scope;
    return std::make_unique<TSkypeSoundChannelThread>(setup);
  }

  void FeedBothSides(double seconds, uint32_t first_tick) {
    const auto local =
        Chunked(LocalItem(0, {}), Constant(static_cast<size_t>(48000 * seconds), 10), 960, first_tick);
    const auto far =
        Chunked(FarItem(0, {}), Constant(static_cast<size_t>(48000 * seconds), 100), 960, first_tick);
    for (size_t k = 0; k < local.size(); ++k) {
      ASSERT_EQ(feeder_.Append(far[k]), conveyor::AppendResult::Appended);
      ASSERT_EQ(feeder_.Append(local[k]), conveyor::AppendResult::Appended);
    }
  }

  FreshSharedObjects fresh_;
  ConveyorFeeder feeder_;
  TConveyorOffRamp ramp_;
  TRecMonChannel monitor_;
  TRecMonCopy record_copy_;
  VirtualTiming timing_{loop_.clock()};
  ChunkRecorder sink_;
};

TEST_F(SoundChannelThreadTest, TheLoopDrainsTheConveyorPacedAndPublishesItsState) {
  auto thread = MakeThread();
  FeedBothSides(0.1, 10000);  // the thread's start clears what came before it
  thread->Begin();
  EXPECT_EQ(feeder_.ItemCount(), 0);
  EXPECT_EQ(Header(conveyor::kReaderActiveAt), 1);
  EXPECT_EQ(Header(conveyor::kRecordSelfAt), 1);
  EXPECT_EQ(Header(conveyor::kRecordOthersAt), 1);
  EXPECT_TRUE(Record().RecordingActive());
  EXPECT_EQ(Record().RecordingScope(), 2);

  FeedBothSides(1, 20000);
  const platform::OleDate published = Record().LastUpdateTime();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(thread->Step());
  // 1 ms before each of the 100 items (the conveyor is nearly empty).
  EXPECT_EQ(timing_.slept_ms, 100u);
  EXPECT_EQ(feeder_.ItemCount(), 0);
  EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed), Constant(48000, 110));
  // Published when more than 50 ms had passed.
  EXPECT_GT(Record().LastUpdateTime(), published);
  EXPECT_EQ(Record().BytesRecorded(), 48000u);  // at the 51st item, 51 ms in
  EXPECT_EQ(thread->BytesRecorded(), 96000);
  ASSERT_TRUE(thread->Step());  // empty: 1 ms, then 10 ms
  EXPECT_EQ(timing_.slept_ms, 111u);

  thread->RequestStop();
  EXPECT_FALSE(thread->Step());  // empty and asked to stop
  thread->End();
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(Header(conveyor::kReaderActiveAt), 0);
  EXPECT_FALSE(Record().RecordingActive());
  EXPECT_EQ(Record().BytesRecorded(), 96000u);
}

TEST_F(SoundChannelThreadTest, AStopEndsTheLoopAfterTheItemInHand) {
  auto thread = MakeThread();
  thread->Begin();
  FeedBothSides(0.1, 10000);
  thread->RequestStop();
  EXPECT_FALSE(thread->Step());
  EXPECT_EQ(feeder_.ItemCount(), 9);
  thread->End();
}

TEST_F(SoundChannelThreadTest, ADrainingThreadRecordsNothingUntilDoRecordingIsOn) {
  auto thread = MakeThread();
  thread->SetDoRecording(false);
  thread->Begin();
  FeedBothSides(0.2, 10000);
  while (feeder_.ItemCount() > 0) thread->Step();
  EXPECT_TRUE(sink_.chunks.empty());
  thread->SetDoRecording(true);
  FeedBothSides(0.2, 10200);
  while (feeder_.ItemCount() > 0) thread->Step();
  EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed).size(), 9600u);
  thread->End();
}

// The channel on a real thread, its chunks reaching a window of the loop.
class SoundChannelOwnerTest : public SoundChannelThreadTest {
 protected:
  SoundChannelOwnerTest() {
    window_ = loop_.CreateWindow([this](const platform::Message& message) -> intptr_t {
      const auto* samples = reinterpret_cast<const int16_t*>(message.lparam);
      received_[message.id].insert(received_[message.id].end(), samples, samples + message.wparam / 2);
      return 1;
    });
  }

  // The thread clears the conveyor when it starts; what is fed must come
  // after that.
  void WaitForReader() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Header(conveyor::kReaderActiveAt) != 1) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread never started reading";
      std::this_thread::yield();
    }
  }

  platform::WindowHandle window_;
  std::map<uint32_t, std::vector<int16_t>> received_;
};

TEST_F(SoundChannelOwnerTest, CloseHandlesTheThreadsMessagesUntilItHasFinished) {
  TSkypeSoundChannel channel(loop_);
  channel.SetMonitorChannel(&monitor_);
  ASSERT_TRUE(channel.Open(window_));
  EXPECT_TRUE(channel.Running());
  WaitForReader();
  for (uint32_t k = 0; k < 10; ++k) feeder_.Append(LocalItem(10000 + 20 * k, Constant(960, 10)));
  // The thread gathers what it takes and sends it as it ends; only Close's
  // handling of messages lets that Send return.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (feeder_.ItemCount() == 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  channel.Close();
  EXPECT_FALSE(channel.Running());
  EXPECT_EQ(channel.BytesRecorded(), 0);
  const size_t taken = 10 - feeder_.ItemCount();
  EXPECT_GE(taken, 1u);
  EXPECT_EQ(received_[59143], Constant(960 * taken, 10));  // nothing taken is lost
  EXPECT_EQ(Header(conveyor::kReaderActiveAt), 0);
  EXPECT_FALSE(Record().RecordingActive());
}

TEST_F(SoundChannelOwnerTest, EveryItemReachesTheWindowAsAMessage) {
  TSkypeSoundChannel channel(loop_);
  ASSERT_TRUE(channel.Open(window_));
  WaitForReader();
  FeedBothSides(0.2, 10000);
  // The count goes up once the Send has returned.
  EXPECT_TRUE(loop_.WaitUntil(
      [&] { return received_[59143].size() == 9600 && channel.BytesRecorded() == 19200; }, 600000, 1));
  EXPECT_EQ(received_[59143], Constant(9600, 110));
  channel.Close();
}

TEST_F(SoundChannelOwnerTest, SettersReachTheRunningThreadAndTheConveyor) {
  TSkypeSoundChannel channel(loop_);
  EXPECT_EQ(channel.Scope(), 2);
  channel.SetScope(1);  // kept for the next Open
  ASSERT_TRUE(channel.Open(window_));
  WaitForReader();
  EXPECT_EQ(Header(conveyor::kRecordSelfAt), 1);
  EXPECT_EQ(Header(conveyor::kRecordOthersAt), 0);
  const struct {
    int scope;
    uint8_t self, others;
  } cases[] = {{3, 0, 1}, {2, 1, 1}, {1, 1, 0}, {7, 1, 0}};
  for (const auto& c : cases) {
    channel.SetScope(c.scope);
    EXPECT_EQ(Header(conveyor::kRecordSelfAt), c.self) << c.scope;
    EXPECT_EQ(Header(conveyor::kRecordOthersAt), c.others) << c.scope;
    EXPECT_EQ(channel.thread()->processor().RecordSelf(), c.self == 1) << c.scope;
  }
  channel.RestartSync();
  EXPECT_TRUE(channel.thread()->processor().sync().side(SoundSide::Local).start_of_sync);
  EXPECT_TRUE(channel.Open(window_));  // one thread at a time
  channel.Close();
  channel.SetScope(3);  // no thread, no ramp: stored only
  channel.SetDoRecording(false);
  channel.RestartSync();
  EXPECT_EQ(channel.Scope(), 3);
}

}  // namespace
}  // namespace dravenly

namespace dravenly {
namespace {

// Idle, a look costs one wake-up: the 1 ms sleep before a look is left out
// right after the 10 ms one; it comes back once audio flows.
TEST_F(SoundChannelThreadTest, AnIdleThreadSleepsOncePerLook) {
  auto thread = MakeThread();
  thread->Begin();
  timing_.slept_ms = 0;
  ASSERT_TRUE(thread->Step());  // after Begin: 1 ms, then 10 ms
  EXPECT_EQ(timing_.slept_ms, 11u);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(thread->Step());
  EXPECT_EQ(timing_.slept_ms, 111u);
  FeedBothSides(0.1, 10000);  // 10 items
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(thread->Step());
  EXPECT_EQ(feeder_.ItemCount(), 0);
  EXPECT_EQ(timing_.slept_ms, 111u + 9);  // the first look came straight after the 10 ms
  thread->End();
}

}  // namespace
}  // namespace dravenly

namespace dravenly {
namespace {

// A player whose sound server takes a whole short file at once hands the far
// side over seconds ahead, and then nothing more comes.
class FarAloneThreadTest : public SoundChannelThreadTest {
 protected:
  // `samples` of each far stream (key 1 plays 10, key 2 plays 100) as
  // items all stamped within a few ms of the thread's clock, the streams'
  // items taking turns or one stream's after the other's.
  void FeedFarBurst(size_t samples, int streams, bool one_after_other) {
    std::vector<std::vector<testing::FeedItem>> items;
    for (int k = 1; k <= streams; ++k)
      items.push_back(Chunked(FarItem(0, {}, static_cast<uint32_t>(k)),
                              Constant(samples, static_cast<int16_t>(k == 1 ? 10 : 100)), 960,
                              timing_.clock().TickCount(), 1.0));
    const auto append = [&](const testing::FeedItem& item) {
      ASSERT_EQ(feeder_.Append(item), conveyor::AppendResult::Appended);
    };
    if (one_after_other) {
      for (const auto& stream : items)
        for (const auto& item : stream) append(item);
    } else {
      for (size_t i = 0; i < items[0].size(); ++i)
        for (const auto& stream : items) append(stream[i]);
    }
  }
  void FeedLocal(size_t samples, int16_t value) {
    for (const auto& item :
         Chunked(LocalItem(0, {}), Constant(samples, value), 960, timing_.clock().TickCount()))
      ASSERT_EQ(feeder_.Append(item), conveyor::AppendResult::Appended);
  }
  void Drain(TSkypeSoundChannelThread& thread) {
    while (feeder_.ItemCount() > 0) ASSERT_TRUE(thread.Step());
  }
  void RunFor(TSkypeSoundChannelThread& thread, uint64_t ms) {
    for (const uint64_t end = timing_.virtual_clock.elapsed_ms() + ms;
         timing_.virtual_clock.elapsed_ms() < end;)
      ASSERT_TRUE(thread.Step());
  }
  static int64_t Sum(const std::vector<int16_t>& samples) {
    return std::accumulate(samples.begin(), samples.end(), int64_t{0});
  }
};

TEST_F(FarAloneThreadTest, FarAudioHandedOverAtOnceWithNoLocalSideIsWrittenMixed) {
  const struct {
    int streams;
    bool one_after_other;
    int16_t mixed;
  } cases[] = {{1, false, 10}, {2, false, 110}, {2, true, 110}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.streams << " streams" << (c.one_after_other ? ", one after the other" : ""));
    sink_.chunks.clear();
    auto thread = MakeThread(2);
    thread->Begin();
    FeedFarBurst(96000, c.streams, c.one_after_other);
    Drain(*thread);
    EXPECT_TRUE(sink_.chunks.empty()) << "written before the local side was missing";
    RunFor(*thread, 1000);
    EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed), Constant(96000, c.mixed));
    EXPECT_EQ(thread->BytesRecorded(), 2 * 96000);
    thread->End();
  }
}

TEST_F(FarAloneThreadTest, FarAudioHeldAtTheStopIsWrittenUnlessTheLocalSideTakesIt) {
  const struct {
    const char* what;
    int scope;
    bool local;
    size_t mixed_samples;
    int64_t mixed_sum;
  } cases[] = {
      // Stopped before the local side counts as missing.
      {"scope 2, no local side", 2, false, 14400, 14400 * 110},
      // The second stream lags the first, which paces, by an item.
      {"scope 3", 3, false, 14400 + 960, 14400 * 110},
      // What the rings hold beyond the local chunks lies past the stop.
      {"scope 2 with the local side", 2, true, 14400, 14400 * 111},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.chunks.clear();
    auto thread = MakeThread(c.scope);
    thread->Begin();
    FeedFarBurst(c.local ? 19200 : 14400, 2, false);
    if (c.local) FeedLocal(14400, 1);
    Drain(*thread);
    thread->RequestStop();
    EXPECT_FALSE(thread->Step());
    thread->End();
    const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
    EXPECT_EQ(mixed.size(), c.mixed_samples);
    EXPECT_EQ(Sum(mixed), c.mixed_sum);
    EXPECT_EQ(thread->BytesRecorded(), 2 * static_cast<int64_t>(mixed.size()));
  }
}

}  // namespace
}  // namespace dravenly
