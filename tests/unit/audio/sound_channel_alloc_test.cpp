// Steady operation of the sound channel allocates nothing. This program
// replaces the global operator new to count the allocations of each thread.

#include <cstdlib>
#include <new>

#include "audio/sound_channel_thread.h"
#include "sound_channel_fixture.h"

namespace {
// The count is kept per thread, so allocations made on other threads do not disturb a
// before-and-after comparison taken on the test's own thread.
thread_local long t_allocations = 0;
}  // namespace

// Every replaced allocation passes through here and raises the count. A request for zero bytes
// still asks malloc for one byte, so the call returns a distinct non-null pointer.
void* operator new(std::size_t size) {
  ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Array allocations forward to the scalar form, so they are counted too.
void* operator new[](std::size_t size) {
  return operator new(size);
}
// Every operator new above uses malloc, so each delete form releases its memory with free. Frees
// are not counted.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace dravenly {
namespace {

using testing::Chunked;
using testing::ConveyorFeeder;
using testing::ItemImage;

// Keeps nothing, so that it allocates nothing.
struct CountingSink final : SoundChunkSink {
  void Deliver(SoundChunkKind, std::span<const int16_t> samples) override { samples_seen += samples.size(); }
  size_t samples_seen = 0;
};

struct VirtualTiming final : SoundChannelTiming {
  explicit VirtualTiming(platform::VirtualClock& c) : virtual_clock(c) {}
  platform::Clock& clock() override { return virtual_clock; }
  // Sleeping only advances the virtual clock, so the thread's loop runs without real waits.
  void Sleep(uint32_t ms) override { virtual_clock.Advance(ms); }
  platform::VirtualClock& virtual_clock;
};

class SoundChannelAllocationTest : public SoundChannelTest {};

TEST_F(SoundChannelAllocationTest, TheProcessorAllocatesNothingPerItemOnceItsStreamsRun) {
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "sides in stereo" : "mixed");
    CountingSink sink;
    TSoundChannelProcessor processor(sink, {.store_raw_audio = true, .sides_in_stereo = stereo}, {0});
    processor.Start(2, true, 1000);
    // Local at 48 kHz, the far side at 44.1 kHz (converted); the local side
    // runs 2 % slow, so its items are padded now and then.
    testing::FeedItem far_shape = FarItem(0, {}, 1);
    far_shape.rate = 44100;
    const auto local = Chunked(LocalItem(0, {}), Sine(300, 20, 0.2), 960, 10000, 1020);
    // 882 samples at 44.1 kHz span 20 ms, the same as 960 samples at 48 kHz, so the k-th items of
    // the two sides cover the same time.
    const auto far = Chunked(far_shape, Sine(500, 20, 0.2, 44100), 882, 10000);
    std::vector<ItemImage> images;
    for (size_t k = 0; k < local.size(); ++k)
      for (const auto* item : {&far[k], &local[k]}) images.emplace_back(*item);

    // The first 200 items (100 per side) let the buffers and streams reach their steady size. Only
    // the items after them are counted.
    const size_t warm_up = 200;
    for (size_t i = 0; i < warm_up; ++i) processor.Process(images[i].item(), 1000);
    const long before = t_allocations;
    for (size_t i = warm_up; i < images.size(); ++i) processor.Process(images[i].item(), 1000);
    EXPECT_EQ(t_allocations - before, 0);
    // The local side's padding path must have run at least once, so the measurement includes it.
    EXPECT_GT(processor.sync().side(SoundSide::Local).pads, 0);
    // More than 19 s of 48 kHz samples reached the sink, which shows the counted items were really
    // processed.
    EXPECT_GT(sink.samples_seen, 48000u * 19);
  }
}

TEST_F(SoundChannelAllocationTest, TheThreadsLoopAllocatesNothingPerItem) {
  // Removes any conveyor, mapping or named mutex left behind by an earlier run, so the thread
  // starts on fresh ones.
  ConveyorFeeder::RemoveConveyor();
  platform::SharedMemory::Remove(rec_mon::kMappingName);
  platform::NamedMutex::Remove(rec_mon::kMutexName);
  ConveyorFeeder feeder;
  TConveyorOffRamp ramp;
  TRecMonChannel monitor;
  VirtualTiming timing(loop_.clock());
  CountingSink sink;
  TSkypeSoundChannelThread::Setup setup;
  setup.ramp = &ramp;
  setup.timing = &timing;
  setup.sink = &sink;
  setup.monitor = &monitor;
  TSkypeSoundChannelThread thread(setup);
  thread.Begin();
  const auto local = Chunked(LocalItem(0, {}), Sine(300, 4, 0.2), 960, 10000);
  const auto far = Chunked(FarItem(0, {}), Sine(500, 4, 0.2), 960, 10000);
  // Feeds each far item before its local item, steps until the conveyor is empty, then steps ten
  // more times with nothing to read.
  auto run = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      feeder.Append(far[k]);
      feeder.Append(local[k]);
    }
    while (feeder.ItemCount() > 0) thread.Step();
    for (int idle = 0; idle < 10; ++idle) thread.Step();  // publishes while empty as well
  };
  // The first 50 items per side warm the loop up; only the remaining items are counted.
  run(0, 50);
  const long before = t_allocations;
  run(50, local.size());
  EXPECT_EQ(t_allocations - before, 0);
  // 4 s at 48 kHz and 2 bytes a sample: 2 × 48000 × 4 = 384000 bytes.
  EXPECT_EQ(thread.BytesRecorded(), 2 * 48000 * 4);
  // The stop is requested, stepped once so the loop acts on it, and then the thread is ended.
  thread.RequestStop();
  thread.Step();
  thread.End();
}

}  // namespace
}  // namespace dravenly
