#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dravenly {

// Decodes Skype's bytes: up to the first NUL, and up to the first byte that
// does not continue valid UTF-8.
std::string DecodeSkypeText(std::string_view bytes);
// "KEYWORD rest": the first word and what follows the blanks after it.
std::pair<std::string, std::string> SplitKeyword(std::string_view text);
inline std::string FirstWord(std::string_view text) {
  return SplitKeyword(text).first;
}

}  // namespace dravenly
