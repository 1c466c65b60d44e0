// Device names: looked up whole, ignoring case in any script, and cut only
// for showing. Sinks of one sound card share a long card name, so any cut
// before the lookup would merge them.
#include <locale.h>

#include <cwctype>

#include "platform/text_case.h"
#include "platform/wave_out.h"

namespace dravenly::platform {
namespace {

constexpr size_t kShownCharacters = 32;

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The next character at `at`. A byte that starts no well-formed sequence
// stands for itself above U+10FFFF, so two different broken names never match.
char32_t NextCharacter(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
  if (length == 0 || at + length > text.size()) return 0x110000 + static_cast<unsigned char>(text[at++]);
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuationByte(text[at + i])) return 0x110000 + static_cast<unsigned char>(text[at++]);
    value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  at += length;
  return value;
}

// The C library's full Unicode case tables, whatever the process's locale.
locale_t UnicodeCaseLocale() {
  static const locale_t locale = [] {
    locale_t found = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return found ? found : newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

// Upper then lower, so that letters with several lower forms (final sigma)
// meet.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(c)));
  const locale_t locale = UnicodeCaseLocale();
  if (!locale || c > 0x10FFFF) return c;
  return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), locale), locale));
}

}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  size_t at_a = 0, at_b = 0;
  while (at_a < a.size() && at_b < b.size())
    if (FoldCase(NextCharacter(a, at_a)) != FoldCase(NextCharacter(b, at_b))) return false;
  return at_a == a.size() && at_b == b.size();
}

std::optional<int> MatchWaveOutDevice(const std::vector<WaveOutDeviceName>& devices, std::string_view name) {
  for (const auto field : {&WaveOutDeviceName::description, &WaveOutDeviceName::name})
    for (size_t i = 0; i < devices.size(); ++i)
      if (SameTextIgnoringCase(devices[i].*field, name)) return static_cast<int>(i);
  return std::nullopt;
}

std::string ShownWaveOutName(std::string_view name) {
  size_t characters = 0;
  for (size_t at = 0; at < name.size(); ++at)
    if (!IsContinuationByte(name[at]) && ++characters > kShownCharacters)
      return std::string(name.substr(0, at));
  return std::string(name);
}

std::optional<int> FindWaveOutDevice(const std::string& name) {
  return MatchWaveOutDevice(ListWaveOutDevices(), name);
}

}  // namespace dravenly::platform
