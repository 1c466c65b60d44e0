#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravenly {

// First part and rest of a text at the first separator; without the
// separator the first part is the whole text and the rest is empty.
std::pair<std::string, std::string> SplitAtBlank(std::string_view text);
// A single blank after the comma is dropped from the rest ("a, b" -> "a", "b").
std::pair<std::string, std::string> SplitAtComma(std::string_view text);
std::pair<std::string, std::string> SplitAtTab(std::string_view text);
std::pair<std::string, std::string> SplitAtBar(std::string_view text);
std::pair<std::string, std::string> SplitAtBackslash(std::string_view text);

// Two upper-case hexadecimal digits per byte.
std::string HexFromBin(const std::vector<uint8_t>& bytes);
std::string HexFromBin(std::string_view bytes);
// For logs: each byte in lower-case hex without leading zeros, then the
// character in parentheses when below 128, then a blank.
std::string HexDumpForLog(std::string_view bytes);

std::string DotsToUnderscores(std::string text);
// The text before "::", or all of it.
std::string TextBeforeDoubleColon(std::string_view text);
// The text between the last "(" and the last ")", empty unless both exist in
// that order.
std::string TextInLastParentheses(std::string_view text);
// Line `n` (from 0) of a text whose lines end in CR; empty past the end.
std::string LineOfText(std::string_view text, size_t n);
// Up to 6 digits from the end of a telephone number, in their order.
std::string LastDigits(std::string_view number);

inline const char* YesNo(bool value) {
  return value ? "Y" : "N";
}
inline const char* OnOff(bool value) {
  return value ? "ON" : "OFF";
}

// Conversions that never fail: 0, false or 0 on bad input.
int StrToIntSafe(std::string_view text);
bool StrToBoolSafe(std::string_view text);
int64_t StrToCurrencyRounded(std::string_view text);
bool IsInteger(std::string_view text);

// The character after the first "&" of a caption ("&Record" -> 'R').
std::optional<char> AcceleratorOf(std::string_view caption);

}  // namespace dravenly
