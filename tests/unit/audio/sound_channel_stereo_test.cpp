// The sides in stereo: the same calls run through a processor that mixes
// and one that keeps the sides apart must agree sample for sample (left +
// right, clamped as the mix clamps, is the mix) and in every count the sync
// and the monitor keep.
#include <algorithm>
#include <functional>

#include "audio/sound_channel_processor.h"
#include "sound_channel_fixture.h"

namespace dravenly {
namespace {

using testing::Chunked;
using testing::FeedItem;
using testing::ItemImage;

struct Rig {
  explicit Rig(bool stereo) : processor(sink, {.sides_in_stereo = stereo}, {0}) {}
  void Start(int scope) { processor.Start(scope, true, tick); }
  void Feed(const FeedItem& item) { processor.Process(ItemImage(item).item(), tick); }
  // Both sides in capture order; at equal ticks the far item first.
  void FeedInterleaved(const std::vector<FeedItem>& local, const std::vector<FeedItem>& far) {
    size_t l = 0, f = 0;
    while (l < local.size() || f < far.size()) {
      if (f < far.size() && (l == local.size() || far[f].tick_ms <= local[l].tick_ms))
        Feed(far[f++]);
      else
        Feed(local[l++]);
    }
  }

  ChunkRecorder sink;
  TSoundChannelProcessor processor;
  uint32_t tick = 5000;
};

// A 2 ms burst every second over a steady level, recorded by a clock that
// takes `ms_per_second` for a second of audio.
std::vector<int16_t> Marked(double seconds, double ms_per_second, int16_t level, int16_t burst) {
  const double per_second = 48000.0 * 1000.0 / ms_per_second;
  std::vector<int16_t> samples(static_cast<size_t>(seconds * per_second), level);
  for (double t = 0.25; t < seconds; t += 1.0)
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(std::lround(t * per_second)), 96, burst);
  return samples;
}

struct Call {
  const char* name;
  int scope;
  std::function<void(Rig&)> run;
};

// The calls of the mixing tests, shortened where the sync allows.
const Call kCalls[] = {
    {"both sides in step", 2,
     [](Rig& rig) {
       rig.FeedInterleaved(Chunked(LocalItem(0, {}), Sine(1000, 3, 0.25), 960, 10000),
                           Chunked(FarItem(0, {}), Sine(440, 3, 0.25), 960, 10000));
     }},
    {"far 1 % slow (padded)", 2,
     [](Rig& rig) {
       rig.FeedInterleaved(Chunked(LocalItem(0, {}), Marked(30, 1000, 3, 9000), 960, 10000),
                           Chunked(FarItem(0, {}), Marked(31, 1010, -1000, -9000), 960, 10000, 1010));
     }},
    {"local 1 % fast (trimmed)", 2,
     [](Rig& rig) {
       rig.FeedInterleaved(
           Chunked(LocalItem(0, {}), Marked(30, 1000 / 1.01, 3, 9000), 960, 10000, 1000 / 1.01),
           Chunked(FarItem(0, {}), Marked(31, 1000, -1000, -9000), 960, 10000));
     }},
    {"two far streams mixed on the right", 2,
     [](Rig& rig) {
       const auto one = Chunked(FarItem(0, {}, 1), Constant(48000 * 5, 10), 960, 10000);
       const auto two = Chunked(FarItem(0, {}, 2), Constant(48000 * 5, 100), 960, 10000);
       const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 5, 1), 960, 10000);
       for (size_t k = 0; k < local.size(); ++k) {
         rig.Feed(one[k]);
         rig.Feed(two[k]);
         rig.Feed(local[k]);
       }
     }},
    {"the far side alone (scope 3)", 3,
     [](Rig& rig) {
       const auto one = Chunked(FarItem(0, {}, 1), Constant(48000 * 2, 10), 960, 10000);
       const auto two = Chunked(FarItem(0, {}, 2), Constant(48000 * 2, 100), 960, 10000);
       for (size_t k = 0; k < one.size(); ++k, rig.tick += 20) {
         rig.Feed(one[k]);
         rig.Feed(two[k]);
       }
     }},
    {"the local side goes missing, then returns", 2,
     [](Rig& rig) {
       rig.FeedInterleaved(Chunked(LocalItem(0, {}), Constant(48000, 4), 960, 10000),
                           Chunked(FarItem(0, {}), Sine(440, 3, 0.3), 960, 10000));
       rig.FeedInterleaved(Chunked(LocalItem(0, {}), Constant(9600, 7), 960, 13000),
                           Chunked(FarItem(0, {}), Constant(9600, 0), 960, 13000));
       rig.processor.Finish(rig.tick + 20000);
     }},
    {"the local side alone (scope 1)", 1,
     [](Rig& rig) {
       rig.FeedInterleaved(Chunked(LocalItem(0, {}), Constant(9600, 5), 960, 10000),
                           Chunked(FarItem(0, {}), Constant(9600, 1000), 960, 10000));
     }},
    {"a far stream pauses", 2,
     [](Rig& rig) {
       const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 12, 1), 960, 10000);
       const auto far = Chunked(FarItem(0, {}), Constant(48000 * 12, 100), 960, 10000);
       for (size_t k = 0; k < local.size(); ++k) {
         rig.Feed(local[k]);
         if (k < 150 || k >= 300) rig.Feed(far[k]);
       }
     }},
};

TEST(SoundChannelStereoTest, TheSidesApartAddUpToTheMixWithTheSameSync) {
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.name);
    Rig mono(false), stereo(true);
    for (Rig* rig : {&mono, &stereo}) {
      rig->Start(call.scope);
      call.run(*rig);
    }
    // Chunk for chunk: one frame of two samples per mixed sample.
    ASSERT_EQ(stereo.sink.chunks.size(), mono.sink.chunks.size());
    for (size_t c = 0; c < mono.sink.chunks.size(); ++c)
      ASSERT_EQ(stereo.sink.chunks[c].samples.size(), 2 * mono.sink.chunks[c].samples.size()) << c;
    const auto mixed = mono.sink.Joined(SoundChunkKind::Mixed);
    const auto frames = stereo.sink.Joined(SoundChunkKind::Mixed);
    ASSERT_GT(mixed.size(), 0u);
    size_t differing = 0, far_heard = 0;
    for (size_t i = 0; i < mixed.size(); ++i) {
      const int16_t left = frames[2 * i], right = frames[2 * i + 1];
      const int32_t sum = std::clamp(int32_t{left} + right, -32766, 32767);
      if (sum != mixed[i]) ++differing;
      if (right != 0) ++far_heard;
      // One side alone leaves the other's channel silent.
      ASSERT_TRUE(call.scope != 3 || left == 0) << i;
      ASSERT_TRUE(call.scope != 1 || right == 0) << i;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(call.scope == 1 || far_heard > mixed.size() / 2) << far_heard;
    // The bytes recorded measure time: one channel's bytes.
    EXPECT_EQ(stereo.processor.BytesRecorded(), mono.processor.BytesRecorded());
    EXPECT_EQ(stereo.processor.BytesRecorded(), 2 * static_cast<int64_t>(mixed.size()));
    for (const SoundSide side : {SoundSide::Local, SoundSide::Far}) {
      const SideSyncState &a = mono.processor.sync().side(side), &b = stereo.processor.sync().side(side);
      EXPECT_EQ(b.pads, a.pads) << static_cast<int>(side);
      EXPECT_EQ(b.trims, a.trims) << static_cast<int>(side);
      EXPECT_EQ(b.count, a.count) << static_cast<int>(side);
      EXPECT_EQ(b.last_difference, a.last_difference) << static_cast<int>(side);
      EXPECT_EQ(stereo.processor.level(side).MeanAbsolute(), mono.processor.level(side).MeanAbsolute());
    }
  }
}

TEST(SoundChannelStereoTest, EachSideKeepsItsOwnChannel) {
  Rig rig(true);
  rig.Start(2);
  const auto local = Sine(440, 2, 0.25), far = Sine(1000, 2, 0.25);
  rig.FeedInterleaved(Chunked(LocalItem(0, {}), local, 960, 10000), Chunked(FarItem(0, {}), far, 960, 10000));
  const auto frames = rig.sink.Joined(SoundChunkKind::Mixed);
  ASSERT_EQ(frames.size(), 2 * local.size());
  std::vector<int16_t> left, right;
  for (size_t i = 0; i < frames.size(); i += 2) {
    left.push_back(frames[i]);
    right.push_back(frames[i + 1]);
  }
  EXPECT_EQ(left, local);
  // The far side reaches the ring before its local chunk: nothing lost, no delay.
  EXPECT_EQ(right, far);
}

}  // namespace
}  // namespace dravenly
