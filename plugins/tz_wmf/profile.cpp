#include "profile.h"

#include <algorithm>
#include <charconv>

namespace tz_wmf {

const std::vector<CatalogueFormat>& Formats() {
  static const std::vector<CatalogueFormat> formats = {
      {"32 kbps, 22 kHz, mono CBR", {32000, 22050, 1}},
      {"32 kbps, 32 kHz, mono CBR", {32000, 32000, 1}},
      {"48 kbps, 44 kHz, mono CBR", {48000, 44100, 1}},
      {"64 kbps, 44 kHz, mono CBR", {64000, 44100, 1}},
      {"64 kbps, 48 kHz, mono CBR", {64000, 48000, 1}},
      {"32 kbps, 22 kHz, stereo CBR", {32000, 22050, 2}},
      {"48 kbps, 32 kHz, stereo CBR", {48000, 32000, 2}},
      {"64 kbps, 44 kHz, stereo CBR", {64000, 44100, 2}},
      {"64 kbps, 48 kHz, stereo CBR", {64000, 48000, 2}},
      {"96 kbps, 44 kHz, stereo CBR", {96000, 44100, 2}},
      {"96 kbps, 48 kHz, stereo CBR", {96000, 48000, 2}},
      {"128 kbps, 44 kHz, stereo CBR", {128000, 44100, 2}},
      {"128 kbps, 48 kHz, stereo CBR", {128000, 48000, 2}},
  };
  return formats;
}

const CatalogueFormat* FindFormat(std::string_view name) {
  for (const auto& format : Formats())
    if (name == format.name) return &format;
  return nullptr;
}

AudioProfile StereoFormOf(const AudioProfile& profile) {
  if (profile.channels == 2) return profile;
  return {std::min(2 * profile.bit_rate, 320000), profile.sample_rate, 2};
}

std::string ProfileToXml(const AudioProfile& profile) {
  return "<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"" + std::to_string(profile.bit_rate) +
         "\" samplerate=\"" + std::to_string(profile.sample_rate) + "\" channels=\"" +
         std::to_string(profile.channels) + "\"/>";
}

namespace {

// A cursor over the text that only ever moves forward and never past the end.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipSpace() {
    while (!AtEnd() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
  }
  bool Take(std::string_view token) {
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  std::string_view Name() {
    const size_t from = pos_;
    while (!AtEnd() &&
           ((text_[pos_] >= 'a' && text_[pos_] <= 'z') || (text_[pos_] >= 'A' && text_[pos_] <= 'Z')))
      ++pos_;
    return text_.substr(from, pos_ - from);
  }
  // A quoted value without '<' or '&' (no entities are understood).
  std::optional<std::string_view> Quoted() {
    if (AtEnd() || (text_[pos_] != '"' && text_[pos_] != '\'')) return std::nullopt;
    const char quote = text_[pos_++];
    const size_t from = pos_;
    while (!AtEnd() && text_[pos_] != quote) {
      if (text_[pos_] == '<' || text_[pos_] == '&') return std::nullopt;
      ++pos_;
    }
    if (AtEnd()) return std::nullopt;
    return text_.substr(from, pos_++ - from);
  }
  // Skips to just after `token`; false when it never comes.
  bool SkipPast(std::string_view token) {
    const size_t found = text_.find(token, pos_);
    if (found == std::string_view::npos) return false;
    pos_ = found + token.size();
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  if (text.empty() || text.size() > 9) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<AudioProfile> Refuse(std::string& error, std::string reason) {
  error = "Invalid profile XML: " + std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<AudioProfile> ParseProfileXml(std::string_view xml, std::string& error) {
  if (xml.size() > kMaxProfileXmlLength) return Refuse(error, "longer than 4096 characters");
  for (const char c : xml)
    if (static_cast<unsigned char>(c) >= 0x80 ||
        (static_cast<unsigned char>(c) < 0x20 && c != ' ' && c != '\t' && c != '\r' && c != '\n'))
      return Refuse(error, "characters outside printable ASCII");
  Scanner scan(xml);
  scan.SkipSpace();
  if (scan.Take("<?xml")) {
    // The declaration's content is not needed; it only has to be closed.
    if (!scan.SkipPast("?>")) return Refuse(error, "unterminated XML declaration");
    scan.SkipSpace();
  }
  if (!scan.Take("<") || scan.Name() != "wmaprofile") return Refuse(error, "expected <wmaprofile");

  std::optional<std::string_view> version, codec, bit_rate, sample_rate, channels;
  for (;;) {
    scan.SkipSpace();
    if (scan.Take("/>")) break;
    const std::string_view name = scan.Name();
    std::optional<std::string_view>* slot = name == "version"      ? &version
                                            : name == "codec"      ? &codec
                                            : name == "bitrate"    ? &bit_rate
                                            : name == "samplerate" ? &sample_rate
                                            : name == "channels"   ? &channels
                                                                   : nullptr;
    if (!slot)
      return Refuse(error, name.empty() ? "malformed element" : "unknown attribute " + std::string(name));
    if (*slot) return Refuse(error, "attribute " + std::string(name) + " given twice");
    scan.SkipSpace();
    if (!scan.Take("=")) return Refuse(error, "expected = after " + std::string(name));
    scan.SkipSpace();
    *slot = scan.Quoted();
    if (!*slot) return Refuse(error, "bad value of " + std::string(name));
  }
  scan.SkipSpace();
  if (!scan.AtEnd()) return Refuse(error, "text after the profile element");

  if (!version || *version != "1") return Refuse(error, "version must be 1");
  if (!codec || *codec != "wmav2") return Refuse(error, "codec must be wmav2");
  const auto bits = bit_rate ? Number(*bit_rate, 24000, 320000) : std::nullopt;
  const auto rate = sample_rate ? Number(*sample_rate, 8000, 48000) : std::nullopt;
  const auto count = channels ? Number(*channels, 1, 2) : std::nullopt;
  if (!bits) return Refuse(error, "bitrate must be 24000..320000");
  if (!rate) return Refuse(error, "samplerate must be 8000..48000");
  if (!count) return Refuse(error, "channels must be 1 or 2");
  return AudioProfile{*bits, *rate, *count};
}

}  // namespace tz_wmf
