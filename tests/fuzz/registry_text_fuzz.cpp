// Registry files are read from disk where anything may have happened to them.
// Parsing any bytes must neither crash nor loop, and what parses must
// serialise to text that parses back to the same thing. Writes are held to
// the same rule: a key path, value name and text taken from the input are
// either refused before writing or read back exactly as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_format.h"

namespace {

using namespace dravenly::platform;

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Input: a byte giving the key path's length, the path, a byte giving the
// value name's length, the name; the rest is the text.
void CheckWriteReadsBack(std::string_view input) {
  auto take = [&](std::string_view& out) {
    if (input.empty()) return false;
    const size_t length = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    if (length > input.size()) return false;
    out = input.substr(0, length);
    input.remove_prefix(length);
    return true;
  };
  std::string_view raw_path, name;
  if (!take(raw_path) || !take(name)) return;
  const std::string path = NormalizeKeyPath(raw_path);
  if (UnwritableKeyPath(path)) return;  // the registry refuses it

  RegistryHive hive;
  RegKeyData& key = hive.CreateKey(path);
  key.values[std::string(name)] = {std::string(name), std::string(input)};
  const std::string written = SerializeRegistry(hive, kRoot);
  const RegistryParseResult parsed = ParseRegistryText(written, kRoot);
  const RegKeyData* read = parsed.hive.FindKey(path);
  if (!parsed.problems.empty() || !read) std::abort();
  const auto value = read->values.find(name);
  if (value == read->values.end() || value->second.data != RegData{std::string(input)}) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegistryParseResult first = ParseRegistryText(text, kRoot);
  const std::string written = SerializeRegistry(first.hive, kRoot);
  const RegistryParseResult second = ParseRegistryText(written, kRoot);
  if (!second.problems.empty() || SerializeRegistry(second.hive, kRoot) != written) std::abort();
  CheckWriteReadsBack(text);
  return 0;
}
