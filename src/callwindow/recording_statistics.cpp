/*
 * Turns the recording monitor's copied record into what the window shows.
 * RecordingStatistics::CopyFrom takes a snapshot on each poll, and ComputeStatisticsDisplay
 * derives from it the state word, meter levels, times, drop and lag counts, buffer fill, and a
 * health grade with its window colour and hint. Byte counts become seconds at a fixed audio rate,
 * spans between record dates are held to a sane range, and every rounding goes through
 * RoundHalfEven, so halves go to the even neighbour. The caller supplies the current time, the
 * file size and the previous elapsed text.
 */
#include "callwindow/recording_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/translate.h"

namespace dravenly {
namespace {

// Bytes of audio per second of the recording: 48000 Hz, 16-bit, mono.
constexpr double kBytesPerSecond = 96000.0;
// Date values count days; spans between them are turned into seconds through this.
constexpr double kSecondsPerDay = 86400.0;
// No recording lasts longer than this; anything beyond is a damaged record.
constexpr double kMaxSeconds = 366.0 * kSecondsPerDay;

// Window backgrounds for the Good, Fair and Poor grades, in the table's 0x00BBGGRR form;
// ColourRefToRgb converts them for display.
constexpr uint32_t kGoodColour = 13434828;
constexpr uint32_t kFairColour = 9559039;
constexpr uint32_t kPoorColour = 10327804;

// Fills only the first %d; a text without one comes back unchanged.
std::string ReplacePercentD(std::string text, int value) {
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}

// "hh:mm:ss" of whole seconds; hours go on past 99 rather than wrap.
std::string FormatHms(int64_t seconds) {
  // A negative span shows as 00:00:00; 3725 seconds give "01:02:05".
  seconds = std::max<int64_t>(seconds, 0);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// Seconds between two dates of the record, held to 0..kMaxSeconds; 0 when
// either date is unset or not a number. A date-time holds seconds only to a
// few microseconds, so the span is settled to the millisecond first.
double SaneSpanSeconds(platform::OleDate from, platform::OleDate to) {
  // The negated test also rejects NaN, because any comparison with NaN is false.
  if (!(from.days > 0) || !(to.days > 0)) return 0;
  const double seconds = to.SecondsSince(from);
  if (!std::isfinite(seconds)) return 0;
  // Rounds to the millisecond first, so 12.3456789 s becomes 12.346 s, and then holds the span to
  // the range, so a date in the future gives 0.
  return std::clamp(std::round(seconds * 1000.0) / 1000.0, 0.0, kMaxSeconds);
}

int MeterLevel(const RecMonSideStats& side) {
  // The level comes from the mean absolute value minus the size of the mean signed value. An
  // energy of 25 gives sqrt(25) * 10, a level of 50; an energy that is zero, negative or not
  // finite gives 0.
  const double energy = side.mean_absolute - std::fabs(side.mean_signed);
  if (!std::isfinite(energy) || energy <= 0) return 0;
  // The meter shows ten bars; a damaged record must not overflow the int.
  return static_cast<int>(std::min(std::sqrt(energy) * 10.0, 1000.0));
}

std::string RoundedSeconds(uint32_t bytes) {
  // At 96000 bytes per second, 144000 bytes are 1.5 s and show "2", and 240000 bytes are 2.5 s and
  // also show "2".
  return std::to_string(RoundHalfEven(bytes / kBytesPerSecond));
}

}  // namespace

int64_t RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLimit = 9007199254740992.0;  // 2^53: every integer below is exact
  // Held to plus or minus 2^53 so that floor + 1 stays exact and the cast to int64 is defined.
  value = std::clamp(value, -kLimit, kLimit);
  const double floor = std::floor(value);
  const double diff = value - floor;
  double result = floor;
  // Halfway cases go to the even integer: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3
  // and fmod keeps the sign, giving -1 rather than 0, so the result is -2.
  if (diff > 0.5) {
    result = floor + 1;
  } else if (diff == 0.5) {
    result = std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
  }
  return static_cast<int64_t>(result);
}

void RecordingStatistics::CopyFrom(const TRecMonView& record, bool recording_failed) {
  // A record without the marker leaves every field, valid included, as the last good copy set it.
  if (!record.MarkerValid()) return;
  valid = true;
  file_name = record.FileName();
  recording_active = record.RecordingActive();
  paused = record.Paused();
  start_time = record.StartTime();
  bytes_recorded = record.BytesRecorded();
  last_update_time = record.LastUpdateTime();
  conveyor_size = record.ConveyorSize();
  conveyor_free = record.ConveyorFreeBytes();
  bytes_dropped = record.BytesDropped();
  dropped_first = record.BytesDroppedFirst();
  dropped_second = record.BytesDroppedSecond();
  local = record.SideStats(RecMonSide::Local);
  far = record.SideStats(RecMonSide::Far);
  scope = record.RecordingScope();
  stopped_by_user = record.StoppedByUser();
  memory_error = record.MemoryError();
  // Zeroing the means makes MeterLevel report 0 for both sides, so the meters fall silent.
  if (recording_failed || memory_error) {
    local.mean_absolute = local.mean_signed = 0;
    far.mean_absolute = far.mean_signed = 0;
  }
}

// Resetting to a default-built value makes valid false, so the display shows only zero texts.
void RecordingStatistics::Clear() {
  *this = RecordingStatistics{};
}

StatisticsDisplay ComputeStatisticsDisplay(const RecordingStatistics& stats, platform::OleDate now,
                                           std::optional<uint64_t> file_size,
                                           const std::string& last_time_elapsed) {
  StatisticsDisplay d;
  const bool recording = stats.recording_active;

  // The meters move only while recording and not paused; otherwise both levels stay 0.
  d.meters_active = recording && !stats.paused;
  if (d.meters_active) {
    d.local_level = MeterLevel(stats.local);
    d.far_level = MeterLevel(stats.far);
  }

  if (!recording) {
    d.recording_state = Tr("Not Recording");
  } else if (stats.paused) {
    d.recording_state = Tr("Paused");
  } else {
    d.recording_state = Tr("Recording");
  }

  d.file_hint = stats.file_name;
  // The size is rounded to the nearest KB with halves to even: 1536 bytes and 2560 bytes both give
  // "2 KB".
  if (file_size) d.file_size = std::to_string(RoundHalfEven(*file_size / 1024.0)) + " " + Tr("KB");

  // Without a valid snapshot every figure shows zero. buffer_pct then stays 0, so a recording
  // without a record grades Good.
  if (!stats.valid) {
    d.time_elapsed = "00:00:00";
    d.time_recorded = "00:00:00";
    d.seconds_dropped = "0";
    d.seconds_behind = "0";
    d.pads = "0";
    d.trims = "0";
    d.peak_difference = "(0/0)";
    d.buffer_percent = "0%";
  } else {
    if (recording) {
      d.time_elapsed = FormatHms(static_cast<int64_t>(SaneSpanSeconds(stats.start_time, now)));
    } else {
      // When not recording, the last shown elapsed time stays frozen instead of counting on.
      d.time_elapsed = last_time_elapsed.empty() ? "00:00:00" : last_time_elapsed;
    }
    // Recorded time truncates: 191999 bytes are 1.99 s and show 00:00:01.
    d.time_recorded = FormatHms(static_cast<int64_t>(stats.bytes_recorded / 96000u));
    d.seconds_dropped = RoundedSeconds(stats.bytes_dropped) + " (" + RoundedSeconds(stats.dropped_first) +
                        "/" + RoundedSeconds(stats.dropped_second) + ")";
    if (recording) {
      // Behind = time the sound thread has seen minus audio it has written,
      // plus the time since it last reported.
      const int64_t a = RoundHalfEven(SaneSpanSeconds(stats.last_update_time, now));
      const int64_t b = RoundHalfEven(SaneSpanSeconds(stats.start_time, stats.last_update_time));
      const int64_t c = RoundHalfEven(stats.bytes_recorded / kBytesPerSecond);
      d.seconds_behind = std::to_string(std::max<int64_t>(0, a + b - c)) + " (" + std::to_string(b - c) +
                         "/" + std::to_string(a) + ")";
    } else {
      d.seconds_behind = "0";
    }
    d.pads = std::to_string(stats.local.pads) + "/" + std::to_string(stats.far.pads);
    d.trims = std::to_string(stats.local.trims) + "/" + std::to_string(stats.far.trims);
    d.peak_difference = "(" + std::to_string(stats.local.peak_difference) + "/" +
                        std::to_string(stats.far.peak_difference) + ")";
    if (stats.conveyor_size != 0) {
      // Free bytes beyond the size are a damaged record: read as empty.
      const uint32_t used = stats.conveyor_size - std::min(stats.conveyor_free, stats.conveyor_size);
      d.buffer_pct = static_cast<int>(RoundHalfEven(static_cast<double>(used) / stats.conveyor_size * 100.0));
    }
    d.buffer_percent = std::to_string(d.buffer_pct) + "%";
  }

  // Grades follow the buffer fill: 60 % and above is Poor, 10 % to 59 % is Fair, and anything
  // lower is Good. Only Fair and Poor carry a hint, and N/A leaves window_colour empty.
  if (!recording) {
    d.health = RecordingHealth::NotApplicable;
    d.health_word = Tr("N/A");
  } else if (d.buffer_pct >= 60) {
    d.health = RecordingHealth::Poor;
    d.health_word = Tr("Poor");
    d.window_colour = kPoorColour;
    d.health_hint = ReplacePercentD(
        Tr("Recording buffer is %d percent full.  Close other apps to improve recording health."),
        d.buffer_pct);
  } else if (d.buffer_pct >= 10) {
    d.health = RecordingHealth::Fair;
    d.health_word = Tr("Fair");
    d.window_colour = kFairColour;
    d.health_hint = ReplacePercentD(
        Tr("Recording buffer is %d percent full. If the buffer fills, some audio data may be lost."),
        d.buffer_pct);
  } else {
    d.health = RecordingHealth::Good;
    d.health_word = Tr("Good");
    d.window_colour = kGoodColour;
  }
  return d;
}

uint32_t ColourRefToRgb(uint32_t colour_ref) {
  // Swaps the lowest and the third byte and drops the top byte: 0x00112233 becomes 0x332211.
  return ((colour_ref & 0xFF) << 16) | (colour_ref & 0xFF00) | ((colour_ref >> 16) & 0xFF);
}

}  // namespace dravenly
