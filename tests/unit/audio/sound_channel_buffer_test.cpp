#include "audio/sound_channel_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

namespace dravenly {
namespace {

const SoundChannelLog kQuiet{0};

std::vector<int16_t> Constant(size_t count, int16_t value) {
  return std::vector<int16_t>(count, value);
}

std::vector<int16_t> Counting(int16_t from, size_t count) {
  std::vector<int16_t> samples(count);
  std::iota(samples.begin(), samples.end(), from);
  return samples;
}

TEST(SoundChannelBufferTest, MixingClampsTheSumToTheRange) {
  const struct {
    int16_t local, far, mixed;
  } cases[] = {
      {30000, 10000, 32767},    {-30000, -10000, -32766}, {-32768, 0, -32766},
      {-20000, -12766, -32766}, {100, -350, -250},        {32767, -1, 32766},
  };
  for (const auto& c : cases) {
    TSkypeSoundChannelBuffer ring(1);
    const std::vector<int16_t> far{c.far};
    ring.Write(far);
    std::vector<int16_t> local{c.local};
    ring.SuperimposeSound(local, kQuiet);
    EXPECT_EQ(local[0], c.mixed) << c.local << " + " << c.far;
  }
}

TEST(SoundChannelBufferTest, WritesWrapAndAFullRingDropsTheRest) {
  TSkypeSoundChannelBuffer ring(1);
  const auto first = Counting(0, 200000);
  EXPECT_EQ(ring.Write(first), 200000u);
  std::vector<int16_t> local(150000, 0);
  ring.SuperimposeSound(local, kQuiet);
  EXPECT_EQ(local[149999], static_cast<int16_t>(149999));
  // 50000 held: the ring takes 262143 − 50000 more and wraps to do so.
  const auto second = Counting(1000, 262143);
  EXPECT_EQ(ring.Write(second), 262143u - 50000u);
  EXPECT_EQ(ring.Held(), 262143u);
  EXPECT_EQ(ring.Write(Counting(0, 10)), 0u);

  std::vector<int16_t> out(262143, 0);
  ring.SuperimposeSound(out, kQuiet);
  EXPECT_EQ(out[49999], static_cast<int16_t>(199999));
  EXPECT_EQ(out[50000], static_cast<int16_t>(1000));
  EXPECT_EQ(out[262142], static_cast<int16_t>(1000 + 262142 - 50000));
  EXPECT_EQ(ring.Held(), 0u);
}

// Steps of 20 ms: the far side writes its chunk, then the local chunk
// (zeros) takes what the ring holds. What comes out is the far side as the
// mix carries it.
struct FarSideRun {
  TSkypeSoundChannelBuffer ring{7};
  std::vector<int16_t> mixed;
  bool dropped = false;

  void Step(const std::vector<int16_t>& far) {
    ring.Write(far);
    std::vector<int16_t> local(960, 0);
    dropped = !ring.SuperimposeSound(local, kQuiet).nothing_dropped || dropped;
    mixed.insert(mixed.end(), local.begin(), local.end());
  }
};

TEST(SoundChannelBufferTest, AFarGapFollowedBySteadyAudioLeavesTheFarSideComplete) {
  // 100 ms without far audio, then 10 s of it in step: the 4800 missing
  // samples pass the 3840-sample allowance, but the debt must not eat the
  // steady audio that follows (read literally, every later chunk is skipped).
  FarSideRun run;
  for (int16_t k = 0; k < 20; ++k) run.Step(Constant(960, 1));
  for (int k = 0; k < 5; ++k) run.Step({});
  std::vector<int16_t> after_gap;
  for (int k = 0; k < 500; ++k) {
    const auto chunk = Counting(static_cast<int16_t>(k % 30), 960);
    after_gap.insert(after_gap.end(), chunk.begin(), chunk.end());
    run.Step(chunk);
  }
  const std::vector<int16_t> tail(run.mixed.end() - static_cast<std::ptrdiff_t>(after_gap.size()),
                                  run.mixed.end());
  EXPECT_EQ(tail, after_gap);
  EXPECT_FALSE(run.dropped);
  EXPECT_EQ(run.ring.TotalShortfall(), 4800);
  EXPECT_EQ(run.ring.WordsToDrop(), 960);  // still owed, payable only from a surplus
}

TEST(SoundChannelBufferTest, LateFarAudioIsSkippedBeyondTheAllowance) {
  // The far side stalls, then delivers the stalled audio in a burst: up to
  // 80 ms of it (the allowance, 3840 samples) is played late, the rest is
  // skipped, oldest first, so the far side catches up.
  const struct {
    int stalled_chunks;
    size_t skipped;
  } cases[] = {{4, 0}, {5, 960}, {6, 1920}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stalled_chunks);
    FarSideRun run;
    for (int k = 0; k < 10; ++k) run.Step(Constant(960, 1));
    for (int k = 0; k < c.stalled_chunks; ++k) run.Step({});
    std::vector<int16_t> late;
    for (int k = 0; k < c.stalled_chunks * 960; ++k) late.push_back(static_cast<int16_t>(100 + k));
    run.ring.Write(late);
    for (int k = 0; k < 10; ++k) run.Step(Constant(960, 2));
    EXPECT_EQ(run.dropped, c.skipped > 0);
    EXPECT_EQ(run.ring.WordsToDrop(), 0);
    // The allowance stays behind: the far side now runs 80 ms late (sync
    // trims such a lead away).
    EXPECT_EQ(run.ring.Held(), 3840u);
    std::vector<int16_t> played;
    std::copy_if(run.mixed.begin(), run.mixed.end(), std::back_inserter(played),
                 [](int16_t s) { return s >= 100; });
    EXPECT_EQ(played,
              std::vector<int16_t>(late.begin() + static_cast<std::ptrdiff_t>(c.skipped), late.end()));
  }
}

TEST(SoundChannelBufferTest, AShortChunkNeverReadsPastTheWriteIndex) {
  TSkypeSoundChannelBuffer ring(1);
  ring.SetDebt(5000, 10000);
  ring.Write(Constant(300, 9));
  std::vector<int16_t> local(960, 0);
  const auto mixed = ring.SuperimposeSound(local, kQuiet);
  EXPECT_EQ(mixed.mixed, 300u);
  EXPECT_EQ(mixed.dropped, 0u);  // no surplus to pay the debt from
  EXPECT_EQ(ring.Held(), 0u);
  EXPECT_EQ(std::count(local.begin(), local.end(), int16_t{9}), 300);
  EXPECT_EQ(ring.WordsToDrop(), 5000 + 660);
}

TEST(SoundChannelBufferTest, CountersAreWideEnoughForLongCalls) {
  TSkypeSoundChannelBuffer ring(1);
  ring.SetDebt(0, int64_t{INT32_MAX} - 100);
  std::vector<int16_t> local(960, 0);
  ring.SuperimposeSound(local, kQuiet);
  EXPECT_EQ(ring.TotalShortfall(), int64_t{INT32_MAX} + 860);
  EXPECT_EQ(ring.WordsToDrop(), 960);
}

TEST(SoundChannelBufferTest, TwoFarStreamsAreBothMixedIntoTheLocalChunk) {
  TFarSideBuffers far;
  far.WriteFarSide(1, Constant(960, 1000), 0);
  far.WriteFarSide(2, Constant(480, 20), 0);
  std::vector<int16_t> local(960, 3);
  std::vector<int16_t> levels;
  EXPECT_TRUE(far.SuperimposeAll(local, kQuiet, [&](int16_t s) { levels.push_back(s); }));
  EXPECT_EQ(local[0], 1023);
  EXPECT_EQ(local[479], 1023);
  EXPECT_EQ(local[480], 1003);  // the second stream ran short
  EXPECT_EQ(levels, (std::vector<int16_t>{1000, 20}));
}

TEST(SoundChannelBufferTest, StreamsAreCappedAndFreedWhenTheyEnd) {
  TFarSideBuffers far;
  for (uint32_t key = 1; key <= 16; ++key)
    EXPECT_EQ(far.WriteFarSide(key, Constant(10, 1), 1000), TFarSideBuffers::Written::All);
  EXPECT_EQ(far.WriteFarSide(17, Constant(10, 1), 1000), TFarSideBuffers::Written::TooManyStreams);
  EXPECT_EQ(far.size(), 16u);

  // Stream 1 goes on; 2..16 stop; 16 still holds audio.
  std::vector<int16_t> local(10, 0);
  for (uint32_t key = 2; key <= 15; ++key) far.Find(key)->SuperimposeSound(local, kQuiet);
  far.WriteFarSide(1, Constant(10, 1), 10500);
  far.FreeEnded(10999);
  EXPECT_EQ(far.size(), 16u);  // 10 s have not passed
  far.FreeEnded(11000);
  EXPECT_EQ(far.size(), 2u);
  EXPECT_TRUE(far.Find(1));
  EXPECT_TRUE(far.Find(16));
  EXPECT_EQ(far.WriteFarSide(17, Constant(10, 1), 11000), TFarSideBuffers::Written::All);
}

}  // namespace
}  // namespace dravenly
