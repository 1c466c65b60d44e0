#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/acm.h"

namespace dravenly {

// What the audio format chooser offers, without the toolkit: the drivers'
// formats grouped by format tag, in the order the drivers list them, each
// with the texts the chooser shows.
struct AcmFormatEntry {
  std::string details;  // "24.000 kHz, Mono, 32 kBit/s"
  platform::WaveFormatInfo format;
};

struct AcmFormatTagEntry {
  uint16_t tag = 0;
  std::string name;  // "MPEG Layer-3"
  std::vector<AcmFormatEntry> formats;
};

// Groups `formats` by tag. Throws EACMError (no suitable driver) when there
// is nothing to offer.
std::vector<AcmFormatTagEntry> BuildAcmFormatLists(const std::vector<platform::WaveFormatInfo>& formats);

// Where the chooser opens for `current`: its tag's row, and the format's row
// when the drivers offer exactly that format (else -1). A tag no driver
// offers gives -1 for both.
struct AcmListPosition {
  int tag = -1;
  int format = -1;
  friend bool operator==(const AcmListPosition&, const AcmListPosition&) = default;
};
AcmListPosition FindAcmFormat(const std::vector<AcmFormatTagEntry>& tags,
                              const platform::WaveFormatInfo& current);

}  // namespace dravenly
