#pragma once

#include <cstdint>

#include "audio/sound_channel_log.h"

namespace dravenly {

enum class SoundSide : int { Local = 0, Far = 1 };

// The mean level of one side, as the window's sound meters show it: one
// sample per item (its first), summed over windows of a little more than
// 400 ms. Sums are 64-bit, so no call is long enough to overflow them.
class TSoundLevelWindow {
 public:
  static constexpr uint32_t kWindowMs = 400;
  static constexpr uint32_t kLogEveryMs = 5000;

  explicit TSoundLevelWindow(SoundSide side) : side_(side) {}

  // Zero sums; every tick := now.
  void Reset(uint32_t now_tick);
  // UpdateMeAvgSoundLevel / UpdateThemAvgSoundLevel with one sample.
  void Add(int16_t sample, uint32_t now_tick, const SoundChannelLog& log);

  // The record's means are in units of 8192, a quarter of full scale.
  static constexpr double kLevelUnit = 8192;
  double MeanAbsolute() const { return count_ ? static_cast<double>(sum_abs_) / count_ / kLevelUnit : 0.0; }
  double MeanSigned() const { return count_ ? static_cast<double>(sum_) / count_ / kLevelUnit : 0.0; }
  uint32_t LastUpdateTick() const { return last_update_tick_; }
  int64_t Count() const { return count_; }

 private:
  SoundSide side_;
  int64_t count_ = 0;
  int64_t sum_abs_ = 0;
  int64_t sum_ = 0;
  uint32_t window_start_tick_ = 0;
  uint32_t last_update_tick_ = 0;
  uint32_t last_log_tick_ = 0;
};

}  // namespace dravenly
