/*
 * Table checks for small text helpers: splitting a string at the first of a separator, hex
 * renderings of bytes, short text extractions, and lenient number parsing that returns 0 or false
 * for anything it cannot read.
 */
#include "core/text_utils.h"

#include <gtest/gtest.h>

namespace dravenly {
namespace {

using Parts = std::pair<std::string, std::string>;

TEST(TextUtils, SplitsAtTheFirstSeparator) {
  EXPECT_EQ(SplitAtBlank("CALL 12 STATUS RINGING"), (Parts{"CALL", "12 STATUS RINGING"}));
  EXPECT_EQ(SplitAtBlank("PONG"), (Parts{"PONG", ""}));
  EXPECT_EQ(SplitAtComma("alice, bob, carol"), (Parts{"alice", "bob, carol"}));
  // After the comma only a single blank is dropped, so the second blank stays at the front of the
  // rest.
  EXPECT_EQ(SplitAtComma("alice,  bob"), (Parts{"alice", " bob"}));  // one blank only
  EXPECT_EQ(SplitAtComma(""), (Parts{"", ""}));
  // Only the first tab splits the string; the double blank inside the first part is kept.
  EXPECT_EQ(SplitAtTab("Andorra  (376)\tAD"), (Parts{"Andorra  (376)", "AD"}));
  EXPECT_EQ(SplitAtBar("a|b|c"), (Parts{"a", "b|c"}));
  EXPECT_EQ(SplitAtBackslash("Software\\Tazmeer"), (Parts{"Software", "Tazmeer"}));
}

TEST(TextUtils, HexForms) {
  EXPECT_EQ(HexFromBin(std::vector<uint8_t>{0x00, 0x55, 0xab, 0xff}), "0055ABFF");
  EXPECT_EQ(HexFromBin(std::vector<uint8_t>{}), "");
  // Each byte appears as unpadded lowercase hex followed by a blank; the bytes A and 0x05 also
  // carry the raw character in parentheses, 0xff does not.
  EXPECT_EQ(HexDumpForLog(std::string("A\x05\xff", 3)), "41(A) 5(\x05) ff ");
}

TEST(TextUtils, SmallTextHelpers) {
  EXPECT_EQ(DotsToUnderscores("1.2.3"), "1_2_3");
  EXPECT_EQ(TextBeforeDoubleColon("TOmbrelAddin::HangUp"), "TOmbrelAddin");
  EXPECT_EQ(TextBeforeDoubleColon("plain"), "plain");
  EXPECT_EQ(TextInLastParentheses("Andorra (a) (376)"), "376");
  EXPECT_EQ(TextInLastParentheses("no close ("), "");
  EXPECT_EQ(TextInLastParentheses(") wrong order ("), "");
  EXPECT_EQ(LineOfText("zero\rone\rtwo", 1), "one");
  EXPECT_EQ(LineOfText("zero\rone", 5), "");
  // Keeps the last six digits once punctuation is dropped; "+1 23" has only three digits, so all
  // of them come back.
  EXPECT_EQ(LastDigits("+49 (30) 1234-5678"), "345678");
  EXPECT_EQ(LastDigits("+1 23"), "123");
  EXPECT_STREQ(YesNo(true), "Y");
  EXPECT_STREQ(OnOff(false), "OFF");
  EXPECT_EQ(AcceleratorOf("&Record"), 'R');
  EXPECT_EQ(AcceleratorOf("Stop"), std::nullopt);
}

TEST(TextUtils, SafeConversions) {
  EXPECT_EQ(StrToIntSafe("42"), 42);
  EXPECT_EQ(StrToIntSafe(" -7 "), -7);
  // Trailing text, fractions and values beyond int range all give 0, as does the empty string.
  for (const char* bad : {"", "x", "12x", "99999999999", "1.5"}) EXPECT_EQ(StrToIntSafe(bad), 0) << bad;
  EXPECT_TRUE(IsInteger("-2147483648"));
  // The accepted range stops at the 32-bit limits: -2147483648 passes, 2147483648 does not.
  EXPECT_FALSE(IsInteger("2147483648"));
  EXPECT_TRUE(StrToBoolSafe("True"));
  EXPECT_TRUE(StrToBoolSafe("1"));
  EXPECT_FALSE(StrToBoolSafe("maybe"));
  // Rounds to the nearest whole unit, so 1234.56 gives 1235 and -0.4 gives 0. Unreadable text, nan
  // and values too large give 0.
  EXPECT_EQ(StrToCurrencyRounded("1234.56"), 1235);
  EXPECT_EQ(StrToCurrencyRounded("-0.4"), 0);
  for (const char* bad : {"", "EUR", "nan", "1e300"}) EXPECT_EQ(StrToCurrencyRounded(bad), 0) << bad;
}

}  // namespace
}  // namespace dravenly
