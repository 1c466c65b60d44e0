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

}  // namespace
}  // namespace dravenly::platform
