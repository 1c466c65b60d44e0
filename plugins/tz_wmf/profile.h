#pragma once

// The plugin's codec/format catalogue and its profile XML (tz_wmf.h
// documents both). Pure text handling, so that the parser can be fuzzed
// without the codecs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tz_wmf {

struct AudioProfile {
  int bit_rate = 0;  // bit/s
  int sample_rate = 0;
  int channels = 0;
  friend bool operator==(const AudioProfile&, const AudioProfile&) = default;
};

struct CatalogueFormat {
  const char* name;
  AudioProfile profile;
};

inline constexpr std::string_view kCodecName = "Windows Media Audio 2";
inline constexpr std::string_view kDefaultFormatName = "48 kbps, 44 kHz, mono CBR";
// Longer profile texts are refused before any parsing.
inline constexpr size_t kMaxProfileXmlLength = 4096;

const std::vector<CatalogueFormat>& Formats();
const CatalogueFormat* FindFormat(std::string_view name);

// The profile for a recording of the two sides (one channel each): a mono
// profile becomes stereo at the same rate and per-channel bit rate (twice
// the bit rate, at most 320000); a stereo one stays.
AudioProfile StereoFormOf(const AudioProfile& profile);

std::string ProfileToXml(const AudioProfile& profile);
// The profile, or nullopt with `error` set to why the text was refused.
std::optional<AudioProfile> ParseProfileXml(std::string_view xml, std::string& error);

}  // namespace tz_wmf
