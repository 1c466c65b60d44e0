/*
 * Converts between the UTF-16 strings at the plugin's interface and UTF-8 inside. Decode joins
 * surrogate pairs and writes each code point with AppendUtf8. ToUtf16 checks every UTF-8 sequence,
 * writes U+FFFD for each bad one, and re-encodes the rest. FromUtf16 and FileNameFromUtf16 differ
 * only in how Decode treats a lone U+DC80..U+DCFF.
 */
#include "utf16.h"

namespace tz_wmf {

namespace {

// Writes the 1- to 4-byte UTF-8 form of c; e.g. U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

enum class LoneSurrogates { Replace, AreEscapedBytes };

std::string Decode(const char16_t* text, size_t max_units, LoneSurrogates lone) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; i < max_units && text[i] != 0; ++i) {
    char32_t c = text[i];
    // A high surrogate is paired only when the next unit is inside max_units and is a low
    // surrogate; e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < max_units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (lone == LoneSurrogates::AreEscapedBytes && c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

std::string FromUtf16(const char16_t* text, size_t max_units) {
  return Decode(text, max_units, LoneSurrogates::Replace);
}

std::string FileNameFromUtf16(const char16_t* text) {
  return Decode(text, std::numeric_limits<size_t>::max(), LoneSurrogates::AreEscapedBytes);
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte (0x80..0xBF) or a byte 0xF8..0xFF gets length 0 and is invalid.
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (e.g. 0xC0 0x80 decodes to 0, below kLeast[2]), values above U+10FFFF
    // and encoded surrogates.
    if (valid && (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    // One U+FFFD per bad lead byte, then decoding resumes at the next byte.
    if (!valid) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

}  // namespace tz_wmf
