/*
 * Tests OleDate day numbering, the conversion to and from local date parts, second arithmetic,
 * checked construction, and ParseStampDigits.
 */
#include "platform/ole_date.h"

#include <gtest/gtest.h>

#include <optional>

namespace dravenly::platform {
namespace {

TEST(OleDate, KnownDaysAndRoundTrip) {
  // Day 0 is 1899-12-30; 1900-03-01 is day 61 (no phantom leap day here).
  EXPECT_DOUBLE_EQ(OleDate::FromLocal({1899, 12, 30, 0, 0, 0, 0}).days, 0.0);
  EXPECT_DOUBLE_EQ(OleDate::FromLocal({1900, 3, 1, 0, 0, 0, 0}).days, 61.0);
  // Noon on 2000-01-01 is day 36526 plus half a day.
  EXPECT_DOUBLE_EQ(OleDate::FromLocal({2000, 1, 1, 12, 0, 0, 0}).days, 36526.5);

  const LocalDateTime cases[] = {{2026, 12, 12, 23, 59, 59, 999},
                                 {2024, 2, 29, 0, 0, 0, 0},
                                 {1970, 1, 1, 0, 0, 0, 1},
                                 {9999, 12, 31, 23, 59, 59, 0}};
  // The cases cover 999 ms and 1 ms, a leap day, and the last day of year 9999, each of which must
  // survive the round trip unchanged.
  for (const auto& parts : cases) EXPECT_EQ(OleDate::FromLocal(parts).ToLocal(), parts);
}

TEST(OleDate, ArithmeticAndValidation) {
  const OleDate start = OleDate::FromLocal({2026, 12, 31, 23, 59, 30, 0});
  // 45 s after 23:59:30 on Dec 31 carries through minute, hour, day, month and year.
  EXPECT_EQ(start.PlusSeconds(45).ToLocal(), (LocalDateTime{2027, 1, 1, 0, 0, 15, 0}));
  EXPECT_NEAR(start.PlusSeconds(300).SecondsSince(start), 300.0, 1e-6);
  // A leap day in a non-leap year, month 13 and hour 24 are all rejected; a real leap day at its
  // last second is accepted.
  EXPECT_FALSE(OleDate::FromLocalChecked({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(OleDate::FromLocalChecked({2023, 13, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(OleDate::FromLocalChecked({2023, 1, 1, 24, 0, 0, 0}));
  EXPECT_TRUE(OleDate::FromLocalChecked({2024, 2, 29, 23, 59, 59, 0}));
}

// Only the first fourteen characters are read: trailing text after them is ignored. Thirteen
// digits followed by a letter or preceded by a sign fail, as do Feb 30 and hour 25.
TEST(StampDigits, ParsesTheFirstFourteenDigitsOfARealDate) {
  const std::optional<OleDate> when = OleDate::FromLocal({2026, 12, 12, 7, 5, 9, 0});
  const struct {
    const char* text;
    std::optional<OleDate> expected;
  } cases[] = {
      {"20261212070509", when},         {"20261212070509 rest", when},
      {"2026121207050", std::nullopt},  {"2026121207050x", std::nullopt},
      {"-2026121207050", std::nullopt}, {"20260230070509", std::nullopt},
      {"20261212250509", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStampDigits(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace dravenly::platform
