#include "audio/sound_channel_sync.h"

#include <numeric>

#include "audio/audio_convertor.h"
#include "sound_channel_fixture.h"

namespace dravenly {
namespace {

using testing::FeedItem;
using testing::ItemImage;

const SoundChannelLog kQuiet{0};

std::vector<int16_t> OneTo(size_t n) {
  std::vector<int16_t> samples(n);
  std::iota(samples.begin(), samples.end(), int16_t{1});
  return samples;
}

TSoundChannelItem ItemOf(const FeedItem& feed) {
  TSoundChannelItem item;
  item.CopyFrom(ItemImage(feed).item());
  return item;
}

std::vector<int16_t> Values(const TSoundChannelItem& item) {
  return {item.Samples().begin(), item.Samples().end()};
}

std::vector<int16_t> Without(std::vector<int16_t> samples, std::initializer_list<int16_t> gone) {
  for (int16_t g : gone) std::erase(samples, g);
  return samples;
}

std::vector<int16_t> Repeating(std::vector<int16_t> samples, std::initializer_list<int16_t> twice) {
  std::vector<int16_t> out;
  for (int16_t s : samples) {
    if (std::find(twice.begin(), twice.end(), s) != twice.end()) out.push_back(s);
    out.push_back(s);
  }
  return out;
}

TEST(SoundChannelPadTrimTest, EveryPthSampleIsRepeatedOrSkippedFromTheEndBackwards) {
  const struct {
    size_t n;
    int pct;
    bool pad;
    std::vector<int16_t> expected;
  } cases[] = {
      // From the end, every 10th output sample repeats; the first repeats
      // when the source runs out.
      {10, 10, true, Repeating(OneTo(10), {1})},
      {20, 10, true, Repeating(OneTo(20), {1, 11})},
      {4, 50, true, Repeating(OneTo(4), {1, 3})},
      {20, 10, false, Without(OneTo(20), {1, 11})},
      {10, 50, false, Without(OneTo(10), {1, 2, 3, 6, 9})},  // the skips come every other output sample
      {9, 10, true, OneTo(9)},                               // 10 % of 9 samples is none
      {10, 0, true, OneTo(10)},
      {10, -5, false, OneTo(10)},
  };
  for (const auto& c : cases) {
    TSoundChannelItem item = ItemOf(LocalItem(0, OneTo(c.n)));
    const int64_t changed = c.pad ? item.PadConvItemPtr(c.pct, kQuiet) : item.TrimConvItemPtr(c.pct, kQuiet);
    EXPECT_EQ(Values(item), c.expected) << c.n << (c.pad ? " padded " : " trimmed ") << c.pct;
    EXPECT_EQ(changed, std::abs(static_cast<int64_t>(c.expected.size()) - static_cast<int64_t>(c.n)) * 2);
  }
}

// Both sides from tick 10000 in 20 ms items of 960 samples; the local
// side's 50th item (the first checked, one second on) comes `late_ms` late
// and carries `extra_ms` more audio.
struct SyncRun {
  TSoundChannelSync sync;
  TSoundChannelItem checked;

  SyncRun(int late_ms, int extra_ms) {
    sync.Reset();
    for (int k = 0; k <= 50; ++k) {
      const uint32_t tick = 10000 + 20 * k;
      TSoundChannelItem far = ItemOf(FarItem(tick, Constant(960, 1)));
      sync.SyncSound(SoundSide::Far, far, true, kQuiet);
      if (k < 50) {
        TSoundChannelItem local = ItemOf(LocalItem(tick, Constant(960, 1)));
        sync.SyncSound(SoundSide::Local, local, true, kQuiet);
      }
    }
    checked = ItemOf(LocalItem(10000 + 1000 + late_ms, Constant(960 + 48 * extra_ms, 1)));
    sync.SyncSound(SoundSide::Local, checked, true, kQuiet);
  }
};

TEST(SoundChannelSyncTest, ASideOffTheClockBeyond100MsIsPaddedOrTrimmedByAtMost10Percent) {
  const struct {
    const char* name;
    int late_ms, extra_ms;
    int64_t pads, trims;
    size_t length;
  } cases[] = {
      {"150 ms behind", 150, 0, 1, 0, 1056}, {"50 ms behind", 50, 0, 0, 0, 960},
      {"10 s behind", 10000, 0, 1, 0, 1056}, {"150 ms ahead", 0, 150, 0, 1, 8160 - 816},
      {"50 ms ahead", 0, 50, 0, 0, 3360},
  };
  for (const auto& c : cases) {
    SyncRun run(c.late_ms, c.extra_ms);
    const SideSyncState& local = run.sync.side(SoundSide::Local);
    EXPECT_EQ(local.pads, c.pads) << c.name;
    EXPECT_EQ(local.trims, c.trims) << c.name;
    EXPECT_EQ(run.checked.SampleCount(), c.length) << c.name;
    EXPECT_EQ(local.last_difference, 960 * 2 * 50 + c.extra_ms * 96 - (1000 + c.late_ms) * 96) << c.name;
    EXPECT_FALSE(local.start_of_sync) << c.name;
  }
}

TEST(SoundChannelSyncTest, ADifferenceOfMoreThan10SecondsRestartsBothSides) {
  SyncRun run(10001, 0);
  EXPECT_EQ(run.sync.side(SoundSide::Local).last_difference, -960096);
  EXPECT_EQ(run.sync.side(SoundSide::Local).pads, 0);
  EXPECT_EQ(run.checked.SampleCount(), 960u);
  EXPECT_TRUE(run.sync.side(SoundSide::Local).start_of_sync);
  EXPECT_TRUE(run.sync.side(SoundSide::Far).start_of_sync);
}

TEST(SoundChannelSyncTest, DriftBothSidesShareIsTakenFromBothAndNotCorrected) {
  // A 200 ms stall of the machine (both sides' items come 200 ms late from
  // the 25th on): the clock, not the sides, is off.
  TSoundChannelSync sync;
  sync.Reset();
  for (int k = 0; k <= 60; ++k) {
    const uint32_t tick = 10000 + 20 * k + (k >= 25 ? 200 : 0);
    for (const SoundSide side : {SoundSide::Far, SoundSide::Local}) {
      TSoundChannelItem item = ItemOf(side == SoundSide::Local ? LocalItem(tick, Constant(960, 1))
                                                               : FarItem(tick, Constant(960, 1)));
      sync.SyncSound(side, item, true, kQuiet);
      EXPECT_EQ(item.SampleCount(), 960u) << k;
    }
  }
  for (const SoundSide side : {SoundSide::Far, SoundSide::Local}) {
    EXPECT_EQ(sync.side(side).pads, 0);
    EXPECT_EQ(sync.side(side).last_difference, 0);
  }
  // The first check (far, item 40) found both 19200 bytes short and
  // credited both.
  EXPECT_EQ(sync.side(SoundSide::Local).count, 60 * 1920 + 200 * 96);
  EXPECT_EQ(sync.side(SoundSide::Far).count, 60 * 1920 + 200 * 96);
}

TEST(SoundChannelSyncTest, WithOneSideOnlyItsSyncRestartsEverySecondAndNothingIsCorrected) {
  TSoundChannelSync sync;
  sync.Reset();
  std::vector<uint32_t> restarts;
  for (int k = 0; k <= 250; ++k) {
    // 150 ms behind each second, which the other side would have corrected.
    TSoundChannelItem item = ItemOf(LocalItem(10000 + 23 * k, Constant(960, 1)));
    const bool restarting = sync.side(SoundSide::Local).start_of_sync;
    sync.SyncSound(SoundSide::Local, item, true, kQuiet);
    if (restarting) restarts.push_back(item.tick_ms);
    EXPECT_EQ(item.SampleCount(), 960u);
  }
  EXPECT_EQ(sync.side(SoundSide::Local).pads, 0);
  ASSERT_GE(restarts.size(), 5u);
  for (size_t i = 1; i < restarts.size(); ++i) EXPECT_NEAR(restarts[i] - restarts[i - 1], 1000 + 23, 23);
}

TEST(SoundChannelSyncTest, CountsAreWideEnoughForCallsOfMoreThanSixHours) {
  // 6 h 20 min in: 2.19e9 bytes, past what 32 bits hold. The local side is
  // 150 ms behind, which must read as 150 ms, not as a wrapped number.
  TSoundChannelSync sync;
  sync.Reset();
  const uint32_t elapsed_ms = (6 * 3600 + 20 * 60) * 1000;
  const uint32_t start = 4'294'000'000u;  // the tick wraps on the way as well
  for (SideSyncState* s : {&sync.side(SoundSide::Local), &sync.side(SoundSide::Far)}) {
    s->start_of_sync = false;
    s->sync_start_tick = start;
    s->last_tick = start + elapsed_ms;
    s->count = int64_t{elapsed_ms} * 96;
  }
  sync.side(SoundSide::Local).count -= 150 * 96 + 1920;
  TSoundChannelItem item = ItemOf(LocalItem(start + elapsed_ms, Constant(960, 1)));
  sync.SyncSound(SoundSide::Local, item, true, kQuiet);
  EXPECT_EQ(sync.side(SoundSide::Local).last_difference, -150 * 96);
  EXPECT_EQ(sync.side(SoundSide::Local).pads, 1);
  EXPECT_EQ(item.SampleCount(), 1056u);
}

TEST(SoundChannelLevelTest, LevelsAreMeansOverWindowsOfAbout400Ms) {
  TSoundLevelWindow window(SoundSide::Local);
  window.Reset(1000);
  EXPECT_EQ(window.MeanAbsolute(), 0.0);
  window.Add(100, 1000, kQuiet);
  window.Add(-300, 1400, kQuiet);
  // In the record's unit, 8192.
  EXPECT_EQ(window.MeanAbsolute(), 200.0 / 8192);
  EXPECT_EQ(window.MeanSigned(), -100.0 / 8192);
  EXPECT_EQ(window.LastUpdateTick(), 1400u);
  window.Add(50, 1401, kQuiet);  // a new window
  EXPECT_EQ(window.Count(), 1);
  EXPECT_EQ(window.MeanSigned(), 50.0 / 8192);
  // A failed conversion chain shows as silence.
  GRecordingFailed = true;
  window.Add(-32768, 1402, kQuiet);
  GRecordingFailed = false;
  EXPECT_EQ(window.MeanAbsolute(), 25.0 / 8192);
}

}  // namespace
}  // namespace dravenly
