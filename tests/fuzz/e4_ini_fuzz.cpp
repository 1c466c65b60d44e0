// Record files may have been edited by hand, cut short by a full disk, or
// be anything at all. Reading must never crash, and what it reads must write
// and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/e4_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dravenly;
  const platform::OleDate now = platform::OleDate::FromLocal({2026, 1, 5, 9, 0, 0, 0});
  const E4Fields first = ParseE4Ini(std::string_view(reinterpret_cast<const char*>(data), size), now);
  const std::string written = FormatE4Ini(first);
  if (FormatE4Ini(ParseE4Ini(written, now)) != written) std::abort();
  return 0;
}
