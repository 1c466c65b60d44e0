/*
 * Turns Skype's raw bytes into text and splits a text into its keyword and the rest.
 */
#include "skype/skype_text.h"

#include "platform/utf.h"

namespace dravenly {

std::string DecodeSkypeText(std::string_view bytes) {
  // Without a NUL, find gives npos and substr keeps every byte.
  bytes = bytes.substr(0, bytes.find('\0'));
  return std::string(bytes.substr(0, platform::WellFormedUtf8Prefix(bytes)));
}

// Example: "  CALL 12 STATUS" gives {"CALL", "12 STATUS"}.
std::pair<std::string, std::string> SplitKeyword(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = text.find(' ', start);
  if (end == std::string_view::npos) return {std::string(text.substr(start)), {}};
  const size_t rest = text.find_first_not_of(' ', end);
  return {std::string(text.substr(start, end - start)),
          rest == std::string_view::npos ? std::string() : std::string(text.substr(rest))};
}

}  // namespace dravenly
