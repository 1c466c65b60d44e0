#pragma once

#include <cstdint>

namespace dravenly {

// The meter's ten bars: the shown level steps one toward the new value per update; the peak holds and
// falls as peak_at_hold - round(t*t*0.000005) (t ms since the hold), never below the level.
class SoundMeterState {
 public:
  static constexpr int kBars = 10;

  // True when level or peak changed (the control repaints only then).
  bool Update(int value, uint64_t now_ms);
  bool Reset();  // both to -1; true when that changed anything
  int Level() const { return level_; }
  int Peak() const { return peak_; }

  enum class BarColour { Lit, Peak, Unlit };  // clBlue, clRed, 16768709
  // Bars outside 0..9 read Unlit.
  BarColour ColourOf(int bar) const;
  // The three colours as 0x00BBGGRR (ColourRefToRgb gives 0xRRGGBB).
  static constexpr uint32_t kLitColourRef = 0xFF0000;   // clBlue
  static constexpr uint32_t kPeakColourRef = 0x0000FF;  // clRed
  static constexpr uint32_t kUnlitColourRef = 16768709;

 private:
  int level_ = -1;
  int peak_ = -1;
  int peak_at_hold_ = -1;
  uint64_t hold_ms_ = 0;
};

}  // namespace dravenly
