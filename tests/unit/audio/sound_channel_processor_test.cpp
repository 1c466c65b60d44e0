#include "audio/sound_channel_processor.h"

#include <numeric>

#include "sound_channel_fixture.h"

namespace dravenly {
namespace {

using testing::Chunked;
using testing::FeedItem;
using testing::ItemImage;

class SoundChannelProcessorTest : public SoundChannelTest {
 protected:
  explicit SoundChannelProcessorTest(SoundChannelOptions options = {}) : processor_(sink_, options, {0}) {
    sink_.watched = &processor_;
  }

  void Start(int scope = 2) { processor_.Start(scope, true, tick_); }
  void Feed(const FeedItem& item) { processor_.Process(ItemImage(item).item(), tick_); }
  void Feed(const std::vector<FeedItem>& items) {
    for (const FeedItem& item : items) Feed(item);
  }
  // Items of both sides in capture order (the conveyor's order); at equal
  // ticks the far item first, as its callback ran first.
  void FeedInterleaved(std::vector<FeedItem> local, std::vector<FeedItem> far) {
    size_t l = 0, f = 0;
    while (l < local.size() || f < far.size()) {
      if (f < far.size() && (l == local.size() || far[f].tick_ms <= local[l].tick_ms))
        Feed(far[f++]);
      else
        Feed(local[l++]);
    }
  }

  ChunkRecorder sink_;
  TSoundChannelProcessor processor_;
  uint32_t tick_ = 5000;
};

class SoundChannelRawTest : public SoundChannelProcessorTest {
 protected:
  SoundChannelRawTest() : SoundChannelProcessorTest({.store_raw_audio = true}) {}
};

// Amplitude and delay of `reference` inside `mixed` (least squares over the
// middle of the signal, delays 0..max_delay).
struct Found {
  double amplitude = 0;
  int delay = -1;
};
Found Locate(const std::vector<int16_t>& mixed, const std::vector<int16_t>& reference, int max_delay) {
  Found best;
  double best_score = 0;
  const size_t from = mixed.size() / 4, to = mixed.size() * 3 / 4;
  for (int delay = 0; delay <= max_delay; ++delay) {
    double dot = 0, energy = 0;
    for (size_t i = from; i < to; ++i) {
      const double r = reference[i - static_cast<size_t>(delay)];
      dot += mixed[i] * r;
      energy += r * r;
    }
    if (energy > 0 && dot / std::sqrt(energy) > best_score) {
      best_score = dot / std::sqrt(energy);
      best = {dot / energy, delay};
    }
  }
  return best;
}

TEST_F(SoundChannelProcessorTest, BothSidesLandInTheMixAtTheirLevelAndTime) {
  Start();
  const auto local = Sine(1000, 3, 0.25);
  const auto far = Sine(440, 3, 0.25);
  FeedInterleaved(Chunked(LocalItem(0, {}), local, 960, 10000), Chunked(FarItem(0, {}), far, 960, 10000));
  const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
  ASSERT_EQ(mixed.size(), local.size());
  const Found l = Locate(mixed, local, 0), f = Locate(mixed, far, 960);
  EXPECT_NEAR(l.amplitude, 1.0, 0.01);
  EXPECT_NEAR(f.amplitude, 1.0, 0.01);
  EXPECT_EQ(f.delay, 0);
  EXPECT_EQ(processor_.BytesRecorded(), 2 * static_cast<int64_t>(local.size()));
  EXPECT_NEAR(processor_.level(SoundSide::Local).MeanAbsolute(), 0, 0.0);  // the first sample of each item: 0
  EXPECT_GT(processor_.level(SoundSide::Far).Count(), 0);
}

// Onsets of the bursts of one sign in the mix: where a sample crosses half
// of `level` (positive: local bursts, negative: far bursts).
std::vector<size_t> Onsets(const std::vector<int16_t>& mixed, int level) {
  std::vector<size_t> onsets;
  const auto in_burst = [&](size_t i) { return level > 0 ? mixed[i] > level / 2 : mixed[i] < level / 2; };
  for (size_t i = 1; i < mixed.size(); ++i)
    if (in_burst(i) && !in_burst(i - 1)) onsets.push_back(i);
  return onsets;
}

// A 2 ms burst every second of call time, at `offset_s` into each second,
// as a side whose clock takes `ms_per_second` ms for a second of audio
// records it over `seconds` of call time.
std::vector<int16_t> Bursts(double seconds, double offset_s, double ms_per_second, int16_t level) {
  const double samples_per_call_second = 48000.0 * 1000.0 / ms_per_second;
  std::vector<int16_t> samples(static_cast<size_t>(seconds * samples_per_call_second), 0);
  for (double t = offset_s; t < seconds; t += 1.0) {
    const auto at = static_cast<size_t>(std::lround(t * samples_per_call_second));
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at), std::min<size_t>(96, samples.size() - at),
                level);
  }
  return samples;
}

TEST_F(SoundChannelProcessorTest, ASideClockOnePercentOffKeepsTheSidesTogetherAndTheFarSideWhole) {
  // One side's audio clock runs 1 % slow (its items carry 1 % less audio
  // than their ticks cover: padded) or 1 % fast (trimmed). Each side marks
  // every second of the call with a burst, the far side half a second after
  // the local one, over a steady far level: in the mix every far burst must
  // be there, half a second after its local one give or take 100 ms, and
  // once the sync has taken hold the far level must never be missing.
  const struct {
    const char* name;
    double local_ms_per_second, far_ms_per_second;
    SoundSide corrected;
    bool padded;
  } cases[] = {
      {"far 1 % slow", 1000, 1010, SoundSide::Far, true},
      {"far 1 % fast", 1000, 1000 / 1.01, SoundSide::Far, false},
      {"local 1 % slow", 1010, 1000, SoundSide::Local, true},
      {"local 1 % fast", 1000 / 1.01, 1000, SoundSide::Local, false},
  };
  constexpr int16_t kFarLevel = -1000, kBurst = 16000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.chunks.clear();
    Start();
    auto far_signal = Bursts(61, 0.75, c.far_ms_per_second, -kBurst);
    for (int16_t& s : far_signal) s = s ? s : kFarLevel;
    const auto far = Chunked(FarItem(0, {}), far_signal, 960, 10000, c.far_ms_per_second);
    const auto local = Chunked(LocalItem(0, {}), Bursts(60, 0.25, c.local_ms_per_second, kBurst), 960, 10000,
                               c.local_ms_per_second);
    size_t f = 0;
    for (const FeedItem& item : local) {
      while (f < far.size() && far[f].tick_ms <= item.tick_ms) Feed(far[f++]);
      Feed(item);
    }
    const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
    const auto local_onsets = Onsets(mixed, kBurst), far_onsets = Onsets(mixed, -kBurst);
    ASSERT_EQ(local_onsets.size(), 60u);
    // The last far burst may still wait in the ring.
    ASSERT_GE(far_onsets.size(), 59u);
    ASSERT_LE(far_onsets.size(), 60u);
    int64_t most_apart = 0;
    for (size_t k = 0; k < far_onsets.size(); ++k) {
      const int64_t apart =
          static_cast<int64_t>(far_onsets[k]) - static_cast<int64_t>(local_onsets[k]) - 24000;
      if (std::llabs(apart) > std::llabs(most_apart)) most_apart = apart;
    }
    // The sync lets a side run 100 ms off before it acts; where a burst falls
    // in its item adds less than a millisecond.
    EXPECT_LE(std::llabs(most_apart), 4800 + 48) << "the sides " << most_apart / 48 << " ms apart";
    const auto far_missing = std::count_if(mixed.begin() + 48000 * 20, mixed.end(),
                                           [](int16_t s) { return s == 0 || s == kBurst; });
    EXPECT_EQ(far_missing, 0) << "the far side missing for " << far_missing / 48 << " ms";
    const SideSyncState& corrected = processor_.sync().side(c.corrected);
    EXPECT_GT(c.padded ? corrected.pads : corrected.trims, 20);
    const SideSyncState& other =
        processor_.sync().side(c.corrected == SoundSide::Far ? SoundSide::Local : SoundSide::Far);
    EXPECT_EQ(other.pads + other.trims, 0);
  }
}

TEST_F(SoundChannelProcessorTest, ACallGoesOnAcrossTheWrapOfTheTick) {
  // The capture ticks wrap after 49.7 days of uptime, in the middle of a
  // call: nothing may read that as a pause, a missing side or a drift.
  const uint32_t start = UINT32_MAX - 2000;
  tick_ = start;
  Start();
  const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 6, 1), 960, start);
  const auto far = Chunked(FarItem(0, {}), Constant(48000 * 6, 100), 960, start);
  ASSERT_LT(far.back().tick_ms, start);
  for (size_t k = 0; k < local.size(); ++k, tick_ += 20) {
    Feed(far[k]);
    Feed(local[k]);
  }
  EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed), Constant(48000 * 6, 101));
  EXPECT_EQ(sink_.chunks.size(), local.size());
  for (const SoundSide side : {SoundSide::Local, SoundSide::Far}) {
    const SideSyncState& s = processor_.sync().side(side);
    EXPECT_EQ(s.pads + s.trims, 0) << static_cast<int>(side);
    EXPECT_EQ(s.last_difference, 0) << static_cast<int>(side);
    EXPECT_FALSE(s.start_of_sync) << static_cast<int>(side);
  }
}

TEST_F(SoundChannelProcessorTest, Scope3WritesFarItemsDirectlyAndNeverCorrectsThem) {
  Start(3);
  // Far audio only, 300 ms behind the clock after a second.
  auto far = Chunked(FarItem(0, {}), Sine(440, 2, 0.3), 960, 10000);
  for (size_t k = 50; k < far.size(); ++k) far[k].tick_ms += 300;
  FeedInterleaved(Chunked(LocalItem(0, {}), Sine(1000, 2, 0.3), 960, 10000), far);
  std::vector<int16_t> expected;
  for (const auto& item : far) expected.insert(expected.end(), item.samples.begin(), item.samples.end());
  EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed), expected);
  EXPECT_EQ(processor_.sync().side(SoundSide::Far).pads, 0);
  EXPECT_LT(processor_.sync().side(SoundSide::Far).last_difference, -9600);
  EXPECT_EQ(processor_.level(SoundSide::Local).Count(), 0);
  EXPECT_GT(processor_.level(SoundSide::Far).Count(), 0);
}

TEST_F(SoundChannelProcessorTest, Scope1LeavesTheFarSideOut) {
  Start(1);
  FeedInterleaved(Chunked(LocalItem(0, {}), Constant(9600, 5), 960, 10000),
                  Chunked(FarItem(0, {}), Constant(9600, 1000), 960, 10000));
  EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed), Constant(9600, 5));
  EXPECT_EQ(processor_.far_side().size(), 0u);
}

TEST_F(SoundChannelProcessorTest, A44100HzItemIsConvertedBeforeSyncingAndItsConvertorReused) {
  Start();
  FeedItem shape = LocalItem(0, {});
  shape.rate = 44100;
  const auto items = Chunked(shape, Sine(1000, 1, 0.3, 44100), 441, 10000);
  size_t converted = 0;
  for (const FeedItem& item : items) {
    Feed(item);
    converted += processor_.item().SampleCount();
  }
  EXPECT_EQ(processor_.convertors().created(), 1u);
  // The resampler holds back a little of the first items.
  EXPECT_NEAR(static_cast<double>(converted), 48000.0, 1000.0);
  // Synchronisation counted the converted lengths (all but those of the
  // first non-empty item, which only started it).
  const auto first = std::find_if(sink_.chunks.begin(), sink_.chunks.end(),
                                  [](const auto& chunk) { return !chunk.samples.empty(); });
  ASSERT_NE(first, sink_.chunks.end());
  EXPECT_EQ(processor_.sync().side(SoundSide::Local).count,
            2 * static_cast<int64_t>(converted) - 2 * static_cast<int64_t>(first->samples.size()));
  const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
  EXPECT_NEAR(testing::MeasuredFrequency(mixed, 48000), 1000.0, 1.0);
}

TEST_F(SoundChannelRawTest, TwoStreamsAtOneRateNeverShareAResampler) {
  Start();
  // A far party speaking and one silent, both at 44.1 kHz: a shared
  // resampler would hand the speaker's tail to the silent one.
  FeedItem speaker = FarItem(0, {}, 1), silent = FarItem(0, {}, 2);
  speaker.rate = silent.rate = 44100;
  const auto a = Chunked(speaker, Sine(440, 1, 0.4, 44100), 441, 10000);
  const auto b = Chunked(silent, Constant(44100, 0), 441, 10000);
  for (size_t k = 0; k < a.size(); ++k) {
    Feed(a[k]);
    Feed(b[k]);
  }
  EXPECT_EQ(processor_.convertors().created(), 2u);
  const auto quiet = sink_.Joined(SoundChunkKind::RawFar, 2);
  ASSERT_GT(quiet.size(), 40000u);
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), int16_t{0}), static_cast<long>(quiet.size()));
  EXPECT_NEAR(testing::MeasuredFrequency(sink_.Joined(SoundChunkKind::RawFar, 1), 48000), 440.0, 1.0);
}

TEST_F(SoundChannelRawTest, RawSidesAreHandedOnBeforeTheMix) {
  Start();
  FeedInterleaved(Chunked(LocalItem(0, {}), Constant(4800, 10), 960, 10000),
                  Chunked(FarItem(0, {}), Constant(4800, 200), 960, 10000));
  EXPECT_EQ(sink_.Joined(SoundChunkKind::RawLocal), Constant(4800, 10));
  EXPECT_EQ(sink_.Joined(SoundChunkKind::RawFar), Constant(4800, 200));
  EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed), Constant(4800, 210));
}

TEST_F(SoundChannelProcessorTest, WithoutLocalItemsFarAudioIsWrittenAgainstSilence) {
  Start();
  // One second of both, then the microphone stream stops (corked, or gone)
  // while the other party speaks on for two seconds.
  const auto far = Chunked(FarItem(0, {}), Sine(440, 3, 0.3), 960, 10000);
  const auto local = Chunked(LocalItem(0, {}), Constant(48000, 0), 960, 10000);
  FeedInterleaved(local, far);
  const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
  // All of the far side is there but the last 500 ms (held for the local
  // side that might still come).
  EXPECT_GE(mixed.size(), 48000u * 3 - 24000 - 960);
  std::vector<int16_t> second_part(mixed.begin() + 48000, mixed.end());
  EXPECT_NEAR(testing::MeasuredFrequency(second_part, 48000), 440.0, 1.0);
  EXPECT_NEAR(testing::Rms(second_part), 0.3 * 32767 / std::sqrt(2.0), 200);
  // The far audio follows on without a gap or a repeat.
  const auto f = Locate(mixed, Sine(440, 3, 0.3), 960);
  EXPECT_EQ(f.delay, 0);
  EXPECT_NEAR(f.amplitude, 1.0, 0.01);

  // The local side returns: mixing goes on from the local chunks.
  const size_t before = mixed.size();
  FeedInterleaved(Chunked(LocalItem(0, {}), Constant(9600, 7), 960, 13000),
                  Chunked(FarItem(0, {}), Constant(9600, 0), 960, 13000));
  EXPECT_GE(sink_.Joined(SoundChunkKind::Mixed).size(), before + 9600);
}

TEST_F(SoundChannelProcessorTest, ALocalSideStampedAfterTheFarSideIsNotMissing) {
  Start();
  // The local clock runs 2 % slow: its items carry later ticks than the far
  // items that come after them on the conveyor, which must not read as a
  // long-missing local side.
  const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 10, 1), 960, 10000, 1020);
  const auto far = Chunked(FarItem(0, {}), Constant(48000 * 10, 2), 960, 10000);
  for (size_t k = 0; k < local.size(); ++k) {
    Feed(local[k]);
    Feed(far[k]);
  }
  EXPECT_EQ(sink_.chunks.size(), local.size());  // only the local chunks, mixed
  EXPECT_GT(processor_.sync().side(SoundSide::Local).pads, 0);
}

TEST_F(SoundChannelProcessorTest, TwoFarStreamsAreMixedAndTheFarSideFollowsOneOfThem) {
  Start();
  // Two far parties in step with the clock for five seconds: both are
  // mixed whole, and nobody is trimmed for running "twice too fast".
  const auto one = Chunked(FarItem(0, {}, 1), Constant(48000 * 5, 10), 960, 10000);
  const auto second = Chunked(FarItem(0, {}, 2), Constant(48000 * 5, 100), 960, 10000);
  const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 5, 1), 960, 10000);
  for (size_t k = 0; k < local.size(); ++k) {
    Feed(one[k]);
    Feed(second[k]);
    Feed(local[k]);
  }
  EXPECT_EQ(sink_.Joined(SoundChunkKind::Mixed), Constant(48000 * 5, 111));
  EXPECT_EQ(processor_.sync().side(SoundSide::Far).trims, 0);
  EXPECT_EQ(processor_.sync().side(SoundSide::Far).last_difference, 0);
  EXPECT_EQ(processor_.far_side().size(), 2u);
}

TEST_F(SoundChannelProcessorTest, TwoFarStreamsOnAClockOnePercentOffStayTogetherAndWhole) {
  // Two far parties played by one device whose clock runs 1 % fast or slow.
  // Only the leading stream is measured against the clock; corrected alone,
  // it leaves the other behind (fast: 600 ms of surplus waiting in that ring
  // after a minute, and its ring full after nine). Slow, the other's pads
  // must not be lost to its ring's shortfall either: after the first 20 s
  // both are in every mixed sample.
  for (const double far_ms_per_second : {1000.0 / 1.01, 1010.0}) {
    SCOPED_TRACE(far_ms_per_second);
    sink_.chunks.clear();
    Start();
    const auto one = Chunked(FarItem(0, {}, 1), Constant(48000 * 62, 10), 960, 10000, far_ms_per_second);
    const auto two = Chunked(FarItem(0, {}, 2), Constant(48000 * 62, 100), 960, 10000, far_ms_per_second);
    const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 60, 1), 960, 10000);
    size_t f = 0;
    int64_t most_apart = 0;
    for (const FeedItem& item : local) {
      for (; f < one.size() && one[f].tick_ms <= item.tick_ms; ++f) {
        Feed(one[f]);
        Feed(two[f]);
      }
      Feed(item);
      const auto* leader = processor_.far_side().Find(1);
      const auto* follower = processor_.far_side().Find(2);
      ASSERT_TRUE(leader && follower);
      most_apart = std::max<int64_t>(most_apart, std::llabs(int64_t{follower->Held()} - leader->Held()));
    }
    EXPECT_LE(most_apart, 4800 + 960) << "the streams up to " << most_apart / 48 << " ms apart";
    const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
    EXPECT_EQ(std::count(mixed.begin() + 48000 * 20, mixed.end(), int16_t{111}),
              static_cast<long>(mixed.size()) - 48000 * 20);
  }
}

TEST_F(SoundChannelProcessorTest, WithoutLocalChunksTwoFarStreamsAreMixedNotWrittenOneAfterTheOther) {
  // The far side alone (scope 3, or scope 2 with the microphone stream
  // missing) of two far parties, whichever stream's items come first.
  const struct {
    int scope;
    bool second_first;
  } cases[] = {{3, false}, {3, true}, {2, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scope " << c.scope << (c.second_first ? ", second first" : ""));
    sink_.chunks.clear();
    Start(c.scope);
    const auto one = Chunked(FarItem(0, {}, 1), Constant(48000 * 2, 10), 960, 10000);
    const auto two = Chunked(FarItem(0, {}, 2), Constant(48000 * 2, 100), 960, 10000);
    for (size_t k = 0; k < one.size(); ++k, tick_ += 20) {
      Feed(c.second_first ? two[k] : one[k]);
      Feed(c.second_first ? one[k] : two[k]);
    }
    const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
    EXPECT_LE(mixed.size(), 96000u);
    EXPECT_GE(std::count(mixed.begin(), mixed.end(), int16_t{110}), 96000 - 960);
    EXPECT_EQ(processor_.BytesRecorded(), 2 * static_cast<int64_t>(mixed.size()));
  }
}

TEST_F(SoundChannelProcessorTest, ASideLeftOutForAWhileIsNotStretchedWhenItComesBack) {
  // Mid-call the scope leaves one side out for three seconds (the capture
  // library then sends none of its items) and takes it back. Its count has
  // missed those seconds: unless its sync starts afresh it reads as 3 s
  // behind and is padded by 10 % for the next 30 s.
  const struct {
    int scope_between;
    SoundSide left_out;
  } cases[] = {{3, SoundSide::Local}, {1, SoundSide::Far}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope_between);
    Start();
    const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 12, 1), 960, 10000);
    const auto far = Chunked(FarItem(0, {}), Constant(48000 * 12, 100), 960, 10000);
    for (size_t k = 0; k < local.size(); ++k) {
      if (k == 150) processor_.SetScope(c.scope_between);
      if (k == 300) processor_.SetScope(2);
      const bool between = k >= 150 && k < 300;
      if (!between || c.left_out != SoundSide::Local) Feed(local[k]);
      if (!between || c.left_out != SoundSide::Far) Feed(far[k]);
    }
    for (const SoundSide side : {SoundSide::Local, SoundSide::Far})
      EXPECT_EQ(processor_.sync().side(side).pads + processor_.sync().side(side).trims, 0)
          << static_cast<int>(side);
  }
}

TEST_F(SoundChannelProcessorTest, AFarStreamThatPausesIsNotStretchedWhenItGoesOn) {
  Start();
  // The far party's stream is corked for three seconds and goes on. Its
  // count has missed that time; read as drift, it would be padded by 10 %
  // for the next thirty seconds.
  const auto local = Chunked(LocalItem(0, {}), Constant(48000 * 12, 1), 960, 10000);
  const auto far = Chunked(FarItem(0, {}), Constant(48000 * 12, 100), 960, 10000);
  for (size_t k = 0; k < local.size(); ++k) {
    Feed(local[k]);
    if (k < 150 || k >= 300) Feed(far[k]);
  }
  for (const SoundSide side : {SoundSide::Local, SoundSide::Far})
    EXPECT_EQ(processor_.sync().side(side).pads + processor_.sync().side(side).trims, 0)
        << static_cast<int>(side);
  // The far audio after the pause is mixed whole (each item into the local
  // chunk after it, as they come in this order).
  const auto mixed = sink_.Joined(SoundChunkKind::Mixed);
  ASSERT_EQ(mixed.size(), 48000u * 12);
  EXPECT_EQ(std::count(mixed.begin() + 48000 * 6, mixed.end(), int16_t{101}), 48000 * 6 - 960);
}

TEST_F(SoundChannelProcessorTest, UntrustedItemsAreDroppedAndEachKindLoggedOnce) {
  Start();
  const struct {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    std::optional<uint16_t> bits;
    bool taken;
  } cases[] = {
      {"no channels", 0, 48000, {}, false},
      {"no channels to convert", 0, 44100, {}, false},
      {"7999 Hz", 1, 7999, {}, false},
      {"192001 Hz", 2, 192001, {}, false},
      {"0 Hz", 1, 0, {}, false},
      {"8-bit", 1, 48000, 8, false},
      {"24-bit", 1, 44100, 24, false},
      {"8000 Hz stereo", 2, 8000, {}, true},
      {"192000 Hz", 1, 192000, {}, true},
  };
  for (const auto& c : cases) {
    for (int twice = 0; twice < 2; ++twice) {
      FeedItem item = LocalItem(10000, Constant(c.rate / 50 + 1, 3));
      item.channels = c.channels;
      item.rate = c.rate;
      item.bits_per_sample = c.bits;
      const size_t before = sink_.chunks.size();
      Feed(item);
      EXPECT_EQ(sink_.chunks.size() > before, c.taken) << c.name;
    }
  }
  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, "item dropped: 0 channels"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "item dropped: a rate outside 8000 to 192000 Hz"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "item dropped: samples of other than 16 bits"), 1u) << log;
}

TEST_F(SoundChannelProcessorTest, AtMost16FarStreamsAndConvertorsLive) {
  // A writer inventing stream keys: at a rate to convert the convertors
  // reach their cap first, at 48000 Hz the rings. Each is logged once.
  const struct {
    uint32_t rate;
    size_t convertors;
    const char* logged;
  } cases[] = {
      {44100, 16, "streams to convert; the items of the others are dropped"},
      {48000, 0, "far-end streams; the audio of the others is dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    Start();
    for (uint32_t key = 1; key <= 18; ++key) {
      FeedItem item = FarItem(10000, Constant(c.rate / 100, 1), key);
      item.rate = c.rate;
      Feed(item);
    }
    EXPECT_EQ(processor_.convertors().size(), c.convertors);
    EXPECT_EQ(processor_.far_side().size(), 16u);
    EXPECT_EQ(Occurrences(LogText(), c.logged), 1u);
    // Their streams end: ten seconds later everything is freed.
    tick_ += 10000;
    Feed(LocalItem(10000, Constant(96000, 0)));  // takes what the rings held
    processor_.Housekeep(tick_);
    EXPECT_EQ(processor_.convertors().size(), 0u);
    EXPECT_EQ(processor_.far_side().size(), 0u);
  }
}

TEST_F(SoundChannelProcessorTest, NothingIsRecordedWhileDoRecordingIsOff) {
  Start();
  processor_.SetDoRecording(false);
  FeedInterleaved(Chunked(LocalItem(0, {}), Constant(4800, 1), 960, 10000),
                  Chunked(FarItem(0, {}), Constant(4800, 1), 960, 10000));
  EXPECT_TRUE(sink_.chunks.empty());
  EXPECT_EQ(processor_.BytesRecorded(), 0);
}

TEST_F(SoundChannelProcessorTest, TheRecordShowsCountersBeyond32BitsSaturated) {
  Start();
  processor_.SetBytesRecorded(int64_t{UINT32_MAX} - 100);
  processor_.sync().side(SoundSide::Local).pads = INT32_MAX;
  processor_.sync().side(SoundSide::Far).last_difference = int64_t{INT32_MIN} - 5;
  Feed(LocalItem(10000, Constant(960, 1)));
  EXPECT_EQ(processor_.BytesRecorded(), int64_t{UINT32_MAX} - 100 + 1920);
  processor_.sync().side(SoundSide::Local).pads += 1;
  const RecMonSideStats local = processor_.Stats(SoundSide::Local);
  const RecMonSideStats far = processor_.Stats(SoundSide::Far);
  EXPECT_EQ(local.pads, INT32_MAX);
  EXPECT_EQ(far.peak_difference, INT32_MIN);
}

}  // namespace
}  // namespace dravenly
