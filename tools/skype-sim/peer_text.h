#pragma once

// Small text helpers of the peer's command and control grammar.
#include <cctype>
#include <string>
#include <utility>

namespace skype_sim {

inline std::pair<std::string, std::string> Split(const std::string& text) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return {text, {}};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

// "\xNN" in control lines stands for any byte, so tests can send what no
// well-behaved Skype would.
inline std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

inline bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Ids, seconds and amounts: digits that fit an int.
inline bool IsNumber(const std::string& text) {
  return IsDigits(text) && text.size() < 9;
}

}  // namespace skype_sim
