// Registry files are read from disk where anything may have happened to them.
// Parsing any bytes must neither crash nor loop, and what parses must
// serialise to text that parses back to the same thing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dravenly::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegistryParseResult first = ParseRegistryText(text, "HKEY_CURRENT_USER");
  const std::string written = SerializeRegistry(first.hive, "HKEY_CURRENT_USER");
  const RegistryParseResult second = ParseRegistryText(written, "HKEY_CURRENT_USER");
  if (!second.problems.empty() || SerializeRegistry(second.hive, "HKEY_CURRENT_USER") != written)
    std::abort();
  return 0;
}
