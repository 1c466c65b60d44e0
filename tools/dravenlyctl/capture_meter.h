#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_item.h"

namespace dravenly::ctl {

// What one side of the capture brought over a span of time: items, stream
// keys, the formats the items named, seconds of audio and its level. Items
// come from another process, so the sets stay small whatever it sends, and
// an item whose rate no sound server uses adds no seconds.
class SideMeter {
 public:
  void Add(const CaptureItem& item);
  void Merge(const SideMeter& other);

  uint64_t items() const { return items_; }
  double audio_seconds() const { return audio_seconds_; }
  // Level against a full-scale square wave; -inf for silence or no audio.
  double rms_dbfs() const;
  double peak_dbfs() const;

  // "11 items, key 1, 44100 Hz 2 ch, 1.00 s of audio, RMS -20.5 dBFS, peak -8.3 dBFS";
  // only "0 items" when nothing came.
  std::string Describe() const;

 private:
  void NoteKey(uint32_t key);
  void NoteFormat(std::pair<uint32_t, uint16_t> format);

  static constexpr size_t kShownKeys = 4;
  static constexpr size_t kKeptKeys = 64;
  static constexpr size_t kShownFormats = 4;

  uint64_t items_ = 0;
  std::set<uint32_t> keys_;
  bool more_keys_ = false;                              // keys beyond kKeptKeys were seen
  std::vector<std::pair<uint32_t, uint16_t>> formats_;  // rate, channels
  bool more_formats_ = false;
  uint64_t samples_ = 0;
  uint64_t sum_of_squares_ = 0;
  int peak_ = 0;
  double audio_seconds_ = 0;
  uint64_t unplayable_items_ = 0;  // a rate no stream has
};

}  // namespace dravenly::ctl
