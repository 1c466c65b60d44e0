/*
 * Tests RecordingStatistics, the copy of the shared recording record, and
 * ComputeStatisticsDisplay. The display function turns a copy, the current time, an optional file
 * size and the last elapsed text into the strings and levels of the statistics tab. CopyFrom takes
 * a record only when its marker is valid, and it zeroes the audio levels when recording failed or
 * memory went wrong. The display derives state, times, lag, dropped seconds, buffer percent and
 * health band, rounds halves to even, and clamps nonsense in the record to sane values. Every
 * display is computed at the fixed kNow, so offsets from it give exact expected texts.
 */
#include "callwindow/recording_statistics.h"

#include <cmath>
#include <limits>

#include "core_fixture.h"

namespace dravenly {
namespace {

// The display time for every case. OleDate counts days, so PlusSeconds offsets from it are in
// seconds.
const platform::OleDate kNow{46027.375};  // 2026-01-05 09:00:00

class RecordingStatisticsTest : public CoreTest {
 protected:
  // A running recording whose conveyor is `pct` percent full.
  static RecordingStatistics Recording(uint32_t pct = 0) {
    RecordingStatistics s;
    s.valid = true;
    s.recording_active = true;
    s.start_time = kNow.PlusSeconds(-60);
    s.last_update_time = kNow;
    // At 96000 bytes per recorded second this is 60 s recorded against 60 s elapsed, so nothing is
    // behind.
    s.bytes_recorded = 60 * 96000;
    s.conveyor_size = 100;
    // A size of 100 makes the free count read as a percent: free = 100 - pct means pct percent
    // full.
    s.conveyor_free = 100 - pct;
    return s;
  }
  static StatisticsDisplay Show(const RecordingStatistics& s, std::optional<uint64_t> size = std::nullopt,
                                const std::string& last_elapsed = "") {
    // A missing size gives an empty size text. The last elapsed text is what the display keeps
    // once recording stops.
    return ComputeStatisticsDisplay(s, kNow, size, last_elapsed);
  }
};

TEST_F(RecordingStatisticsTest, CopiesOnlyAValidRecordAndSilencesLevelsOnFailure) {
  TRecMonCopy copy;
  // The record writes into the copy's bytes, so CopyFrom below reads exactly what these setters
  // stored.
  TRecMonRecord record(copy.bytes);
  record.SetFileName("/rec/call.mp3");
  record.SetRecordingActive(true);
  record.SetPaused(true);
  record.SetStartTime(kNow);
  record.SetBytesRecorded(960000);
  record.SetLastUpdateTime(kNow.PlusSeconds(9));
  record.SetConveyorSize(1000);
  record.SetConveyorFreeBytes(400);
  record.SetBytesDropped(300, 100, 200);
  // The fourth value is pads, checked below to survive the silencing.
  const RecMonSideStats local{0.5, -0.1, 77, 1, 2, 3};
  const RecMonSideStats far{0.25, 0.05, 88, 4, 5, 6};
  record.SetSideStats(RecMonSide::Local, local);
  record.SetSideStats(RecMonSide::Far, far);
  record.SetRecordingScope(2);
  record.SetStoppedByUser(true);

  RecordingStatistics stats;
  stats.file_name = "kept";
  // Without SetMarkerValid the record is ignored: valid stays false and the earlier fields remain.
  stats.CopyFrom(copy.View(), false);
  EXPECT_FALSE(stats.valid) << "no marker: nothing is copied";
  EXPECT_EQ(stats.file_name, "kept");

  record.SetMarkerValid();
  stats.CopyFrom(copy.View(), false);
  EXPECT_TRUE(stats.valid);
  EXPECT_EQ(stats.file_name, "/rec/call.mp3");
  EXPECT_TRUE(stats.recording_active);
  EXPECT_TRUE(stats.paused);
  EXPECT_EQ(stats.start_time, kNow);
  EXPECT_EQ(stats.bytes_recorded, 960000u);
  EXPECT_EQ(stats.last_update_time, kNow.PlusSeconds(9));
  EXPECT_EQ(stats.conveyor_size, 1000u);
  EXPECT_EQ(stats.conveyor_free, 400u);
  EXPECT_EQ(stats.bytes_dropped, 300u);
  EXPECT_EQ(stats.dropped_first, 100u);
  EXPECT_EQ(stats.dropped_second, 200u);
  EXPECT_EQ(stats.local, local);
  EXPECT_EQ(stats.far, far);
  EXPECT_EQ(stats.scope, 2);
  EXPECT_TRUE(stats.stopped_by_user);
  EXPECT_FALSE(stats.memory_error);

  // A later record without the marker keeps the last good copy.
  TRecMonCopy torn;
  // An untouched copy has no marker, so the previous values remain.
  stats.CopyFrom(torn.View(), false);
  EXPECT_EQ(stats.bytes_recorded, 960000u);

  struct Case {
    bool recording_failed, memory_error;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    record.SetMemoryError(c.memory_error);
    RecordingStatistics silenced;
    // Either failure flag zeroes both sides' mean levels. memory_error and the rest of the side
    // stats, pads among them, are copied as usual.
    silenced.CopyFrom(copy.View(), c.recording_failed);
    EXPECT_EQ(silenced.memory_error, c.memory_error);
    EXPECT_EQ(silenced.local.mean_absolute, 0);
    EXPECT_EQ(silenced.local.mean_signed, 0);
    EXPECT_EQ(silenced.far.mean_absolute, 0);
    EXPECT_EQ(silenced.far.mean_signed, 0);
    EXPECT_EQ(silenced.local.pads, 1) << "only the levels are silenced";
  }

  // Clear resets both the validity and the text fields.
  stats.Clear();
  EXPECT_FALSE(stats.valid);
  EXPECT_TRUE(stats.file_name.empty());
}

TEST_F(RecordingStatisticsTest, NotValidShowsZeros) {
  // An invalid copy shows zeros everywhere and ignores the last elapsed text, unlike a valid
  // record that has stopped.
  const StatisticsDisplay d = Show(RecordingStatistics{}, std::nullopt, "00:12:34");
  EXPECT_EQ(d.recording_state, "Not Recording");
  EXPECT_FALSE(d.meters_active);
  EXPECT_EQ(d.file_size, "");
  EXPECT_EQ(d.time_elapsed, "00:00:00");
  EXPECT_EQ(d.time_recorded, "00:00:00");
  EXPECT_EQ(d.seconds_dropped, "0");
  EXPECT_EQ(d.seconds_behind, "0");
  EXPECT_EQ(d.pads, "0");
  EXPECT_EQ(d.trims, "0");
  EXPECT_EQ(d.buffer_percent, "0%");
  EXPECT_EQ(d.buffer_pct, 0);
  EXPECT_EQ(d.health, RecordingHealth::NotApplicable);
  EXPECT_EQ(d.health_word, "N/A");
  EXPECT_FALSE(d.window_colour);
  EXPECT_EQ(d.health_hint, "");
}

TEST_F(RecordingStatisticsTest, RecordingStateAndElapsedFollowTheRecord) {
  RecordingStatistics s = Recording();
  // 3725 s before now is 1 h 2 min 5 s, hence "01:02:05". 4096 bytes shows as 4 KB.
  s.start_time = kNow.PlusSeconds(-3725);
  s.file_name = "/rec/call.mp3";
  EXPECT_EQ(Show(s).file_hint, "/rec/call.mp3");
  EXPECT_EQ(Show(s, 4096).file_size, "4 KB");
  EXPECT_EQ(Show(s).recording_state, "Recording");
  EXPECT_EQ(Show(s).time_elapsed, "01:02:05");
  s.paused = true;
  EXPECT_EQ(Show(s).recording_state, "Paused");
  EXPECT_EQ(Show(s).time_elapsed, "01:02:05") << "paused is still recording";
  // Once recording is inactive, the passed elapsed text is shown as it is, health is N/A, and
  // nothing counts as behind.
  s.recording_active = false;
  EXPECT_EQ(Show(s).recording_state, "Not Recording");
  EXPECT_EQ(Show(s, std::nullopt, "00:07:00").time_elapsed, "00:07:00") << "the last value stays";
  EXPECT_EQ(Show(s).health_word, "N/A");
  EXPECT_EQ(Show(s).seconds_behind, "0");
}

TEST_F(RecordingStatisticsTest, HealthByBufferPercent) {
  // The two hint tails differ in wording and spacing, and both are compared exactly.
  const std::string fair_hint = " percent full. If the buffer fills, some audio data may be lost.";
  const std::string poor_hint = " percent full.  Close other apps to improve recording health.";
  struct Case {
    uint32_t pct;
    RecordingHealth health;
    const char* word;
    uint32_t colour;
    std::string hint_tail;
  } cases[] = {
      {0, RecordingHealth::Good, "Good", 13434828, ""},
      {9, RecordingHealth::Good, "Good", 13434828, ""},
      {10, RecordingHealth::Fair, "Fair", 9559039, fair_hint},
      {29, RecordingHealth::Fair, "Fair", 9559039, fair_hint},
      {30, RecordingHealth::Fair, "Fair", 9559039, fair_hint},
      {59, RecordingHealth::Fair, "Fair", 9559039, fair_hint},
      {60, RecordingHealth::Poor, "Poor", 10327804, poor_hint},
      {100, RecordingHealth::Poor, "Poor", 10327804, poor_hint},
  };
  // The bands are: under 10 % Good, 10 to 59 % Fair, 60 % and up Poor. Each band has its own
  // window colour and hint, and the hint carries the percent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pct);
    const StatisticsDisplay d = Show(Recording(c.pct));
    EXPECT_EQ(d.buffer_pct, static_cast<int>(c.pct));
    EXPECT_EQ(d.buffer_percent, std::to_string(c.pct) + "%");
    EXPECT_EQ(d.health, c.health);
    EXPECT_EQ(d.health_word, c.word);
    EXPECT_EQ(d.window_colour, c.colour);
    EXPECT_EQ(d.health_hint,
              c.hint_tail.empty() ? "" : "Recording buffer is " + std::to_string(c.pct) + c.hint_tail);
  }
}

TEST_F(RecordingStatisticsTest, RoundsHalvesToEven) {
  struct Case {
    double value;
    int64_t rounded;
  } cases[] = {{0.5, 0},
               {1.5, 2},
               {2.5, 2},
               {3.5, 4},
               {2.4999, 2},
               {2.5001, 3},
               {-0.5, 0},
               {-1.5, -2},
               {-2.6, -3},
               {7.0, 7},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), 0}};
  // Ties go to the even neighbour for either sign, anything else goes to the nearest integer, and
  // NaN and infinity give 0.
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;

  // The same rule in the texts: halves of a percent, a second, a kilobyte.
  RecordingStatistics s = Recording();
  // 1 of 200 full is 0.5 %, rounded to 0; 3 of 200 is 1.5 %, rounded to 2.
  s.conveyor_size = 200;
  s.conveyor_free = 199;  // 0.5 %
  EXPECT_EQ(Show(s).buffer_percent, "0%");
  s.conveyor_free = 197;  // 1.5 %
  EXPECT_EQ(Show(s).buffer_percent, "2%");
  // Dropped bytes count at 48000 a second. 2.5 s rounds to 2, 0.5 to 0 and 1.5 to 2, shown as
  // total (first/second).
  s.bytes_dropped = 48000 * 5;   // 2.5 s
  s.dropped_first = 48000;       // 0.5 s
  s.dropped_second = 48000 * 3;  // 1.5 s
  EXPECT_EQ(Show(s).seconds_dropped, "2 (0/2)");
  // In kilobytes of 1024, 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2. A known size of zero still
  // shows "0 KB", unlike a missing size.
  EXPECT_EQ(Show(s, 512).file_size, "0 KB");
  EXPECT_EQ(Show(s, 1536).file_size, "2 KB");
  EXPECT_EQ(Show(s, 2560).file_size, "2 KB");
  EXPECT_EQ(Show(s, 0).file_size, "0 KB");
}

TEST_F(RecordingStatisticsTest, TimesAndSynchronisationTexts) {
  RecordingStatistics s = Recording();
  s.start_time = kNow.PlusSeconds(-12);
  s.last_update_time = kNow.PlusSeconds(-2);
  s.bytes_recorded = 96000 * 7 + 95999;  // 7.99 s recorded
  s.local.pads = 3;
  s.far.pads = 4;
  s.local.trims = 5;
  s.far.trims = -6;
  s.local.peak_difference = 7;
  s.far.peak_difference = 8;
  const StatisticsDisplay d = Show(s);
  // Recorded time is truncated, not rounded: 7.99 s shows as 7.
  EXPECT_EQ(d.time_recorded, "00:00:07");
  // a = 2 s since the last update, b = 10 s from start to it, c = 8 s recorded.
  EXPECT_EQ(d.seconds_behind, "4 (2/2)");
  // Pads, trims and peak differences show local then far, with signs kept.
  EXPECT_EQ(d.pads, "3/4");
  EXPECT_EQ(d.trims, "5/-6");
  EXPECT_EQ(d.peak_difference, "(7/8)");

  s.bytes_recorded = 96000 * 3661;
  EXPECT_EQ(Show(s).time_recorded, "01:01:01");
  // 20 s recorded against 10 s makes b - c equal -10, and the total, 2 - 10, is floored at 0.
  s.bytes_recorded = 96000 * 20;  // more recorded than elapsed
  EXPECT_EQ(Show(s).seconds_behind, "0 (-10/2)");
}

TEST_F(RecordingStatisticsTest, MetersWhileRecordingAndNotPaused) {
  struct Case {
    double local_abs, local_signed, far_abs, far_signed;
    int local_level, far_level;
  } cases[] = {
      {0.25, 0.0, 0.0, 0.0, 5, 0},
      {0.25, -0.0625, 1.0, 0.0, 4, 10},
      {0.1, 0.2, 0.5625, 0.0, 0, 7},  // more bias than level: silent
      {std::numeric_limits<double>::quiet_NaN(), 0, 1e300, 0, 0, 1000},
  };
  // A bias larger than the level reads as silent (0). NaN gives 0, and a huge level stops at 1000.
  // Pausing turns the meters off whatever the levels are.
  for (const Case& c : cases) {
    RecordingStatistics s = Recording();
    s.local.mean_absolute = c.local_abs;
    s.local.mean_signed = c.local_signed;
    s.far.mean_absolute = c.far_abs;
    s.far.mean_signed = c.far_signed;
    const StatisticsDisplay d = Show(s);
    EXPECT_TRUE(d.meters_active);
    EXPECT_EQ(d.local_level, c.local_level) << c.local_abs;
    EXPECT_EQ(d.far_level, c.far_level) << c.far_abs;
    s.paused = true;
    EXPECT_FALSE(Show(s).meters_active);
  }
  // An invalid copy has no meters either.
  EXPECT_FALSE(Show(RecordingStatistics{}).meters_active);
}

TEST_F(RecordingStatisticsTest, NonsenseInTheRecordStaysSane) {
  struct Case {
    const char* what;
    double start_offset_s, update_offset_s;  // from now; NaN: the date is 0
    uint32_t bytes, size, free;
    const char* elapsed;
    const char* behind;
    const char* percent;
  } cases[] = {
      {"no start time", NAN, 0, 0, 100, 50, "00:00:00", "0 (0/0)", "50%"},
      {"no update time", -10, NAN, 96000 * 10, 100, 50, "00:00:10", "0 (-10/0)", "50%"},
      {"update in the future", -10, 5, 96000 * 10, 0, 0, "00:00:10", "5 (5/0)", "0%"},
      {"start in the future", 30, 0, 0, 100, 500, "00:00:00", "0 (0/0)", "0%"},
      {"huge bytes", -10, 0, 0xFFFFFFFFu, 100, 0, "00:00:10", "0 (-44729/0)", "100%"},
      {"centuries", -1e9, 0, 0, 100, 100, "8784:00:00", "31622400 (31622400/0)", "0%"},
  };
  // A zero start date gives no elapsed time, and so does a future start. A zero or future update
  // date counts as no time since it. Elapsed time is capped at 8784 hours (31622400 s). 0xFFFFFFFF
  // bytes is about 44739 s recorded, so b - c is -44729 and the total is 0. Free space beyond the
  // size, or a zero size, reads 0 %, and the percentage stays within 0 to 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingStatistics s = Recording();
    s.start_time = std::isnan(c.start_offset_s) ? platform::OleDate{} : kNow.PlusSeconds(c.start_offset_s);
    s.last_update_time =
        std::isnan(c.update_offset_s) ? platform::OleDate{} : kNow.PlusSeconds(c.update_offset_s);
    s.bytes_recorded = c.bytes;
    s.conveyor_size = c.size;
    s.conveyor_free = c.free;
    const StatisticsDisplay d = Show(s);
    EXPECT_EQ(d.time_elapsed, c.elapsed);
    EXPECT_EQ(d.seconds_behind, c.behind);
    EXPECT_EQ(d.buffer_percent, c.percent);
    EXPECT_GE(d.buffer_pct, 0);
    EXPECT_LE(d.buffer_pct, 100);
  }
}

TEST_F(RecordingStatisticsTest, ColourRefBecomesRgb) {
  // The low and high bytes swap places and the top byte is dropped: 0xFF123456 gives 0x563412.
  EXPECT_EQ(ColourRefToRgb(13434828), 0xCCFFCCu);
  EXPECT_EQ(ColourRefToRgb(9559039), 0xFFDB91u);
  EXPECT_EQ(ColourRefToRgb(10327804), 0xFC969Du);
  EXPECT_EQ(ColourRefToRgb(0xFF123456), 0x563412u) << "the top byte is not a colour";
}

}  // namespace
}  // namespace dravenly
