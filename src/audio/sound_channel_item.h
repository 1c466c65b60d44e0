#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/sound_channel_log.h"
#include "capture/capture_item.h"

namespace dravenly {

// The thread's private copy of the current conveyor item (its head and its
// 16-bit mono samples), and the work buffer that padding and trimming use.
// Both grow when an item needs more and are never shrunk, so steady
// operation allocates nothing.
class TSoundChannelItem {
 public:
  // The largest item the conveyor carries, in samples.
  static constexpr size_t kLargestItemSamples = (conveyor::kReserve - conveyor::kItemHeadSize) / 2;

  // Grows both buffers to hold `samples` (and a 10 % pad of them).
  void Reserve(size_t samples);
  size_t capacity() const { return samples_.size(); }

  // What an item must be to be taken: the table says 16-bit mono samples
  // at a rate of 8000 to 192000 Hz with at least one channel; nullopt when
  // it is, else which rule it breaks (0, 1, 2) and how.
  struct Untrusted {
    int rule;
    std::string_view why;
  };
  static std::optional<Untrusted> Check(const CaptureItem& item);

  void CopyFrom(const CaptureItem& item);

  bool local() const { return type != conveyor::kFarEndItem; }
  std::span<int16_t> Samples() { return {samples_.data(), count_}; }
  std::span<const int16_t> Samples() const { return {samples_.data(), count_}; }
  size_t SampleCount() const { return count_; }
  int64_t ByteLength() const { return static_cast<int64_t>(count_) * 2; }
  void ReplaceSamples(std::span<const int16_t> samples);

  // Lengthen or shorten the item by pct % (1..100), spreading the change
  // evenly: every P-th output sample (P = 100 / pct) is a repeated or a
  // skipped one, filled from the end backwards. They return the bytes added
  // or removed; 0 for pct ≤ 0 or on a failure (logged with its point).
  int64_t PadConvItemPtr(int pct, const SoundChannelLog& log);
  int64_t TrimConvItemPtr(int pct, const SoundChannelLog& log);

  uint32_t type = 0;
  uint32_t stream_key = 0;
  bool is_wasapi = false;
  CaptureWaveFormat format;
  uint32_t tick_ms = 0;

 private:
  std::vector<int16_t> samples_;
  size_t count_ = 0;
  std::vector<int16_t> work_;
};

}  // namespace dravenly
