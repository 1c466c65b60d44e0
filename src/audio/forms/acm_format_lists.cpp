/*
 * Turns the drivers' flat list of formats into per-tag groups for the chooser, and finds where a
 * given format sits in them. BuildAcmFormatLists keeps tags in the order they first appear and
 * formats in input order within each tag. FindAcmFormat searches the groups by tag, then by
 * whole-format equality, and returns the row indices the dialog uses directly.
 */
#include "audio/forms/acm_format_lists.h"

#include <algorithm>
#include <cstdio>

#include "audio/acm_errors.h"

namespace dravenly {
namespace {

// The audio manager's "no driver offers formats" code.
constexpr int kNoDriver = 6;

// Tags and formats no driver names still need a line the user can tell
// apart from the others.
std::string TagName(uint16_t tag) {
  std::string name = platform::AcmFormatTagName(tag);
  if (!name.empty()) return name;
  char text[16];
  // For example, tag 85 with no driver name shows as 0x0055.
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(tag));
  return text;
}

std::string Details(const platform::WaveFormatInfo& format) {
  std::string details = platform::AcmFormatDetails(format);
  if (!details.empty()) return details;
  // For example, a format with no driver text reads "44100 Hz, 16 Bit, 2", with the channel count
  // printed bare.
  return std::to_string(format.samples_per_sec) + " Hz, " + std::to_string(format.bits_per_sample) +
         " Bit, " + std::to_string(format.channels);
}

}  // namespace

std::vector<AcmFormatTagEntry> BuildAcmFormatLists(const std::vector<platform::WaveFormatInfo>& formats) {
  if (formats.empty()) throw EACMError(AcmErrorText(kNoDriver));
  std::vector<AcmFormatTagEntry> tags;
  for (const platform::WaveFormatInfo& format : formats) {
    // A tag seen again joins its existing entry, so tags stay in first-appearance order even when
    // the drivers interleave them.
    auto it = std::find_if(tags.begin(), tags.end(),
                           [&](const AcmFormatTagEntry& entry) { return entry.tag == format.tag; });
    if (it == tags.end())
      it = tags.insert(tags.end(), AcmFormatTagEntry{format.tag, TagName(format.tag), {}});
    it->formats.push_back({Details(format), format});
  }
  return tags;
}

AcmListPosition FindAcmFormat(const std::vector<AcmFormatTagEntry>& tags,
                              const platform::WaveFormatInfo& current) {
  AcmListPosition position;
  for (size_t t = 0; t < tags.size(); ++t) {
    if (tags[t].tag != current.tag) continue;
    position.tag = static_cast<int>(t);
    const auto& formats = tags[t].formats;
    const auto found = std::find_if(formats.begin(), formats.end(),
                                    [&](const AcmFormatEntry& entry) { return entry.format == current; });
    if (found != formats.end()) position.format = static_cast<int>(found - formats.begin());
    // The search stops at the first matching tag; with tags from BuildAcmFormatLists there is only
    // one. When the tag matches but no format equals current, tag is set while format stays -1.
    break;
  }
  return position;
}

}  // namespace dravenly
