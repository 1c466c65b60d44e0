#include "callwindow/sound_meter_state.h"

#include <algorithm>

#include "callwindow/recording_statistics.h"

namespace dravenly {

bool SoundMeterState::Update(int value, uint64_t now_ms) {
  const int target = std::clamp(value, 0, kBars - 1);
  const int old_level = level_;
  const int old_peak = peak_;
  // One step per update: the meter glides rather than jumps.
  if (level_ < target) {
    ++level_;
  } else if (level_ > target) {
    --level_;
  }
  if (level_ >= peak_) {
    peak_ = level_;
    peak_at_hold_ = level_;
    hold_ms_ = now_ms;
  } else {
    // A tick that went backwards counts as no time since the hold.
    const double t = now_ms > hold_ms_ ? static_cast<double>(now_ms - hold_ms_) : 0.0;
    const int64_t fall = RoundHalfEven(t * t * 0.000005);
    peak_ = static_cast<int>(std::max<int64_t>(level_, peak_at_hold_ - std::min<int64_t>(fall, kBars)));
  }
  return level_ != old_level || peak_ != old_peak;
}

bool SoundMeterState::Reset() {
  const bool changed = level_ != -1 || peak_ != -1;
  level_ = -1;
  peak_ = -1;
  peak_at_hold_ = -1;
  hold_ms_ = 0;
  return changed;
}

SoundMeterState::BarColour SoundMeterState::ColourOf(int bar) const {
  if (bar < 0 || bar >= kBars) return BarColour::Unlit;
  if (bar <= level_) return BarColour::Lit;
  if (bar == peak_) return BarColour::Peak;
  return BarColour::Unlit;
}

}  // namespace dravenly
