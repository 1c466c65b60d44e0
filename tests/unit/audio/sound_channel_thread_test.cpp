#include "audio/sound_channel_thread.h"

#include <chrono>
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
