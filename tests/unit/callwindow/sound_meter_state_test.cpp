#include "callwindow/sound_meter_state.h"

#include <gtest/gtest.h>

namespace dravenly {
namespace {

using Colour = SoundMeterState::BarColour;

TEST(SoundMeterStateTest, StepsOneBarPerUpdateWithinTheTenBars) {
  SoundMeterState meter;
  EXPECT_EQ(meter.Level(), -1);
  struct Step {
    int value;
    int level;
  } steps[] = {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 3}, {0, 2}, {99, 3}, {-5, 2}};
  for (const Step& s : steps) {
    meter.Update(s.value, 0);
    EXPECT_EQ(meter.Level(), s.level) << s.value;
  }
  for (int i = 0; i < 20; ++i) meter.Update(99, 0);
  EXPECT_EQ(meter.Level(), 9) << "values clamp to 0..9";
  EXPECT_FALSE(meter.Update(99, 0)) << "nothing changed: no repaint";
}

TEST(SoundMeterStateTest, PeakHoldsThenFallsButNeverBelowTheLevel) {
  SoundMeterState meter;
  for (int i = 0; i < 10; ++i) meter.Update(9, 1000);
  ASSERT_EQ(meter.Level(), 9);
  ASSERT_EQ(meter.Peak(), 9);
  // Falling from the hold at 1000 ms: round(t² × 0.000005).
  struct Step {
    uint64_t now_ms;
    int level, peak;
    bool changed;
  } steps[] = {
      {1300, 8, 9, true},  // 0.45 -> 0: held
      {1400, 7, 8, true},  // 0.8 -> 1
      {1600, 6, 7, true},  // 1.8 -> 2
      {1800, 5, 6, true},  // 3.2 -> 3
      {2000, 4, 4, true},  // 5 -> 4, the level
      {2100, 3, 3, true},  // held up by the level alone
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now_ms);
    EXPECT_EQ(meter.Update(0, s.now_ms), s.changed);
    EXPECT_EQ(meter.Level(), s.level);
    EXPECT_EQ(meter.Peak(), s.peak);
  }
  // Rising again takes the peak along and holds it from then.
  meter.Update(9, 5000);
  EXPECT_EQ(meter.Level(), 4);
  EXPECT_EQ(meter.Peak(), 4);
  meter.Update(0, 5300);
  EXPECT_EQ(meter.Peak(), 4) << "a fresh hold";
  EXPECT_EQ(meter.Level(), 3);
}

TEST(SoundMeterStateTest, BarColoursAndReset) {
  SoundMeterState meter;
  for (int bar = 0; bar < SoundMeterState::kBars; ++bar) EXPECT_EQ(meter.ColourOf(bar), Colour::Unlit);
  for (int i = 0; i < 8; ++i) meter.Update(7, 0);
  for (int i = 0; i < 4; ++i) meter.Update(0, 1);  // level 3, peak held at 7
  ASSERT_EQ(meter.Level(), 3);
  ASSERT_EQ(meter.Peak(), 7);
  const Colour expected[] = {Colour::Lit,   Colour::Lit,   Colour::Lit,  Colour::Lit,   Colour::Unlit,
                             Colour::Unlit, Colour::Unlit, Colour::Peak, Colour::Unlit, Colour::Unlit};
  for (int bar = 0; bar < SoundMeterState::kBars; ++bar) EXPECT_EQ(meter.ColourOf(bar), expected[bar]) << bar;

  EXPECT_EQ(meter.ColourOf(-1), Colour::Unlit);
  EXPECT_EQ(meter.ColourOf(10), Colour::Unlit);

  EXPECT_TRUE(meter.Reset());
  EXPECT_EQ(meter.Level(), -1);
  EXPECT_EQ(meter.Peak(), -1);
  EXPECT_FALSE(meter.Reset()) << "already reset: no repaint";
  for (int bar = 0; bar < SoundMeterState::kBars; ++bar) EXPECT_EQ(meter.ColourOf(bar), Colour::Unlit);
  EXPECT_TRUE(meter.Update(0, 0));
  EXPECT_EQ(meter.ColourOf(0), Colour::Lit);
}

}  // namespace
}  // namespace dravenly
