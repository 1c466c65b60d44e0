#pragma once

// UTF-16 at the plugin's interface, UTF-8 inside. Unpaired surrogates and
// malformed sequences become U+FFFD (but see FileNameFromUtf16).

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace tz_wmf {

// Reads a NUL-terminated UTF-16 text, at most `max_units` of it.
std::string FromUtf16(const char16_t* text, size_t max_units = std::numeric_limits<size_t>::max());
// A file name: as FromUtf16, but a lone U+DC80..U+DCFF stands for the byte
// 0x80..0xFF of a name that is not UTF-8 (tz_wmf.h), so every name a Linux
// folder can hold arrives as it was.
std::string FileNameFromUtf16(const char16_t* text);
std::u16string ToUtf16(std::string_view text);

}  // namespace tz_wmf
