/*
 * Small string helpers for splitting at the first separator, hex output, line and bracket
 * extraction, and lenient parsing that returns 0 or false instead of failing. The parsers share
 * ParseInteger, which trims blanks and tabs and accepts one leading plus sign.
 */
#include "core/text_utils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/text_case.h"

namespace dravenly {
namespace {

// Splits at the first separator only, and with none the whole text is the first part: "a|b|c" at
// '|' gives "a" and "b|c".
std::pair<std::string, std::string> SplitAt(std::string_view text, char separator) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be a number, so "12x", an empty string and values beyond int64
  // give nullopt.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::pair<std::string, std::string> SplitAtBlank(std::string_view text) {
  return SplitAt(text, ' ');
}

std::pair<std::string, std::string> SplitAtComma(std::string_view text) {
  auto parts = SplitAt(text, ',');
  // Drops one blank after the comma: "Smith, John" gives "Smith" and "John".
  if (!parts.second.empty() && parts.second.front() == ' ') parts.second.erase(0, 1);
  return parts;
}

std::pair<std::string, std::string> SplitAtTab(std::string_view text) {
  return SplitAt(text, '\t');
}
std::pair<std::string, std::string> SplitAtBar(std::string_view text) {
  return SplitAt(text, '|');
}
std::pair<std::string, std::string> SplitAtBackslash(std::string_view text) {
  return SplitAt(text, '\\');
}

std::string HexFromBin(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
  }
  return out;
}

std::string HexFromBin(const std::vector<uint8_t>& bytes) {
  return HexFromBin(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string HexDumpForLog(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes below 16 get a single digit, and bytes below 128 are followed by the raw character in
    // brackets: 0x41 gives "41(A) ".
    if (u >= 16) out += kDigits[u >> 4];
    out += kDigits[u & 15];
    if (u < 128) {
      out += '(';
      out += c;
      out += ')';
    }
    out += ' ';
  }
  return out;
}

std::string DotsToUnderscores(std::string text) {
  for (char& c : text)
    if (c == '.') c = '_';
  return text;
}

std::string TextBeforeDoubleColon(std::string_view text) {
  return std::string(text.substr(0, text.find("::")));
}

std::string TextInLastParentheses(std::string_view text) {
  const size_t open = text.rfind('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(text.substr(open + 1, close - open - 1));
}

std::string LineOfText(std::string_view text, size_t n) {
  // Lines end at CR alone and n counts from 0: "a\rb" with n=1 gives "b", and with n=2 gives an
  // empty string.
  for (size_t line = 0; line < n; ++line) {
    const size_t cr = text.find('\r');
    if (cr == std::string_view::npos) return {};
    text.remove_prefix(cr + 1);
  }
  return std::string(text.substr(0, text.find('\r')));
}

std::string LastDigits(std::string_view number) {
  std::string digits;
  // Walks from the end, taking up to six digits and skipping anything else: "+1 (555) 123-4567"
  // gives "234567".
  for (auto it = number.rbegin(); it != number.rend() && digits.size() < 6; ++it)
    if (*it >= '0' && *it <= '9') digits.insert(digits.begin(), *it);
  return digits;
}

int StrToIntSafe(std::string_view text) {
  const auto value = ParseInteger(text);
  // Values outside the 32-bit range count as unparsable, so "3000000000" gives 0.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return 0;
  return static_cast<int>(*value);
}

bool IsInteger(std::string_view text) {
  const auto value = ParseInteger(text);
  return value && *value >= INT32_MIN && *value <= INT32_MAX;
}

bool StrToBoolSafe(std::string_view text) {
  text = Trimmed(text);
  if (platform::EqualsIgnoreCase(text, "true")) return true;
  if (platform::EqualsIgnoreCase(text, "false")) return false;
  const auto value = ParseInteger(text);
  // Matches "true" or "false" in any case first; otherwise any non-zero integer is true, and "yes"
  // gives false.
  return value && *value != 0;
}

int64_t StrToCurrencyRounded(std::string_view text) {
  const std::string copy(Trimmed(text));
  if (copy.empty()) return 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // Trailing text, infinities, NaN and magnitudes above 9.2e14 give 0. Other values round half
  // away from zero: "2.5" gives 3 and "-2.5" gives -3.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value) || std::fabs(value) > 9.2e14) return 0;
  return std::llround(value);
}

std::optional<char> AcceleratorOf(std::string_view caption) {
  const size_t amp = caption.find('&');
  // Only the first ampersand counts. A trailing one gives nullopt, and "&&Save" gives '&'.
  if (amp == std::string_view::npos || amp + 1 >= caption.size()) return std::nullopt;
  return caption[amp + 1];
}

}  // namespace dravenly
