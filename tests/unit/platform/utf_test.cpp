#include "platform/utf.h"

#include <gtest/gtest.h>

namespace dravenly::platform {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
  const std::string text = "Grüße — 日本語 😀 \x7f";
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units, u"Grüße — 日本語 😀 \x7f");
  EXPECT_EQ(Utf16ToUtf8(units), text);
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_TRUE(IsValidUtf8("\xef\xbf\xbd"));  // a real U+FFFD
}

TEST(Utf, BadInputBecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {"a\xff"
       "b",
       u"a\uFFFDb"},                                      // never a lead byte
      {"\xc3", u"\uFFFD"},                                // cut short
      {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate in UTF-8
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xe2\x82"
       "x",
       u"\uFFFD\uFFFDx"},  // bad continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected) << c.bytes;
    EXPECT_FALSE(IsValidUtf8(c.bytes)) << c.bytes;
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xd800') + u"x"), "\xef\xbf\xbdx");  // lone surrogate
}

// Where a text is cut: before the first malformed sequence, whatever makes
// it malformed; the edges of every range are the cases that go wrong.
TEST(Utf, WellFormedPrefixStopsAtTheFirstMalformedSequence) {
  const std::pair<std::string, size_t> cases[] = {
      {"plain", 5},
      {"ab\xc2\x80", 4},              // U+0080, the smallest two-byte value
      {"ab\xc1\xbf", 2},              // overlong U+007F
      {"ab\xc0\x80", 2},              // overlong NUL
      {"ab\xe0\xa0\x80", 5},          // U+0800
      {"ab\xe0\x9f\xbf", 2},          // overlong U+07FF
      {"ab\xed\x9f\xbf", 5},          // U+D7FF, just below the surrogates
      {"ab\xed\xa0\x80", 2},          // U+D800
      {"ab\xed\xbf\xbf", 2},          // U+DFFF
      {"ab\xee\x80\x80", 5},          // U+E000, just above them
      {"ab\xef\xbf\xbd", 5},          // a real U+FFFD
      {"ab\xf0\x90\x80\x80", 6},      // U+10000
      {"ab\xf0\x8f\xbf\xbf", 2},      // overlong U+FFFF
      {"ab\xf4\x8f\xbf\xbf", 6},      // U+10FFFF
      {"ab\xf4\x90\x80\x80", 2},      // U+110000
      {"ab\xf7\xbf\xbf\xbf", 2},      // U+1FFFFF
      {"ab\xf8\x88\x80\x80\x80", 2},  // a five-byte form
      {"ab\xe2\x82", 2},              // cut short
      {"ab\x80zz", 2},                // a continuation without a lead
  };
  for (const auto& [bytes, length] : cases) {
    EXPECT_EQ(WellFormedUtf8Prefix(bytes), length) << testing::PrintToString(bytes);
    EXPECT_EQ(IsValidUtf8(bytes), length == bytes.size()) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace dravenly::platform
