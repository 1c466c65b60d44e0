#pragma once

#include <string>
#include <string_view>

namespace dravenly::platform {

// Text is UTF-8 everywhere inside the program; UTF-16 only where a binary
// layout holds it. Invalid input becomes U+FFFD, never an error.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
bool IsValidUtf8(std::string_view text);
// The length of the longest start of `text` made only of well-formed
// sequences: where a text is cut at its first malformed sequence.
size_t WellFormedUtf8Prefix(std::string_view text);

}  // namespace dravenly::platform
