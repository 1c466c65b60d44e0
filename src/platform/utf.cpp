/*
 * Converts between UTF-8 and UTF-16 through DecodeOne, which reads one code point at a time.
 * Invalid input becomes U+FFFD. The same decoder also finds where a text stops being well-formed.
 */
#include "platform/utf.h"

#include <cstdint>
#include <optional>

namespace dravenly::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`, advancing it. A malformed sequence (no
// lead byte, cut short, bad continuation, an overlong form, a surrogate or a
// value past U+10FFFF) gives nothing and consumes one byte, so decoding
// resynchronises.
std::optional<char32_t> DecodeOne(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length;
  char32_t cp;
  char32_t minimum;
  // The lead byte's top bits give the sequence length and its payload bits; minimum is the
  // smallest value that length may encode.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  // A sequence cut off by the end of the text; only the lead byte is consumed.
  if (pos + static_cast<size_t>(length) > text.size()) {
    ++pos;
    return std::nullopt;
  }
  // Each continuation byte must be 10xxxxxx and adds six bits to the value.
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong forms: C0 80 decodes to 0, below the 0x80 minimum for two bytes. Also rejects
  // surrogates and values past U+10FFFF.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += static_cast<size_t>(length);
  return cp;
}

// Expects a code point of at most U+10FFFF; Utf16ToUtf8 passes it no lone surrogate.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // One UTF-8 byte never yields more than one UTF-16 unit, so this reserve is never exceeded.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = DecodeOne(text, pos).value_or(kReplacement);
    if (cp >= 0x10000) {
      // Split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate counts as a pair only when a low one follows it; otherwise both fall to the
    // lone-surrogate case below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  return WellFormedUtf8Prefix(text) == text.size();
}

size_t WellFormedUtf8Prefix(std::string_view text) {
  size_t pos = 0;
  // next runs ahead one sequence at a time while pos stays at the start of the current one, so a
  // failure leaves pos at the malformed sequence.
  for (size_t next = 0; pos < text.size(); pos = next)
    if (!DecodeOne(text, next)) break;
  return pos;
}

}  // namespace dravenly::platform
