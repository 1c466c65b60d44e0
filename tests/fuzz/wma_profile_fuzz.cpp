// A Windows Media profile comes from the registry, where anyone may have
// put anything. Parsing must never crash, a refusal always says why, and a
// profile it accepts must write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto profile =
      tz_wmf::ParseProfileXml(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!profile) {
    if (error.empty()) std::abort();
    return 0;
  }
  const auto again = tz_wmf::ParseProfileXml(tz_wmf::ProfileToXml(*profile), error);
  if (!again || !(*again == *profile)) std::abort();
  return 0;
}
