#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/rec_mon_channel.h"
#include "platform/ole_date.h"

namespace dravenly {

// The statistics the window copies from the monitor record on each poll.
struct RecordingStatistics {
  bool valid = false;  // a record with the marker 5167614 was copied
  std::string file_name;
  bool recording_active = false;
  bool paused = false;
  platform::OleDate start_time;
  uint32_t bytes_recorded = 0;
  platform::OleDate last_update_time;
  uint32_t conveyor_size = 0;
  uint32_t conveyor_free = 0;
  uint32_t bytes_dropped = 0, dropped_first = 0, dropped_second = 0;
  RecMonSideStats local, far;
  int32_t scope = 0;
  bool stopped_by_user = false;
  bool memory_error = false;

  // Copies only when the marker is valid (else keeps everything); the four mean levels read 0 when
  // the recording failed (GRecordingFailed, passed in) or the record's memory error flag is set.
  void CopyFrom(const TRecMonView& record, bool recording_failed);
  void Clear();  // what "recording stopped" leaves: not valid
};

enum class RecordingHealth { NotApplicable, Good, Fair, Poor };

struct StatisticsDisplay {
  std::string recording_state;         // "Not Recording" / "Paused" / "Recording" (translated)
  bool meters_active = false;          // false: both meters reset
  int local_level = 0, far_level = 0;  // truncate(sqrt(mean_abs - |mean_signed|) * 10), when active
  std::string file_hint;               // the file name
  std::string file_size;               // round(size/1024) + " KB", empty when the file does not exist
  std::string time_elapsed;            // "hh:mm:ss"
  std::string time_recorded, seconds_dropped, seconds_behind;
  std::string pads, trims, peak_difference;  // "local/far", "(local/far)"
  std::string buffer_percent;                // "37%"; "0%" when not valid
  int buffer_pct = 0;
  RecordingHealth health = RecordingHealth::NotApplicable;
  std::string health_word;  // "N/A" / "Good" / "Fair" / "Poor" (translated)
  std::optional<uint32_t>
      window_colour;        // 0x00BBGGRR as the values of the table (13434828 ...); none when N/A
  std::string health_hint;  // empty below 10 %
};

// `file_size`: the file's size when it exists. `last_time_elapsed`: what the last update showed
// (kept while not recording). Rounding is to nearest, halves to even.
StatisticsDisplay ComputeStatisticsDisplay(const RecordingStatistics& stats, platform::OleDate now,
                                           std::optional<uint64_t> file_size,
                                           const std::string& last_time_elapsed);

// To the nearest integer, halves to the even neighbour; a value that is not
// finite reads 0 and a huge one is held at +-2^53.
int64_t RoundHalfEven(double value);

// The window's background as 0xRRGGBB for a 0x00BBGGRR value of the table.
uint32_t ColourRefToRgb(uint32_t colour_ref);

}  // namespace dravenly
