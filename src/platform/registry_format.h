#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text_case.h"

namespace dravenly::platform {

enum class RegType { Sz, Binary, Dword };

using RegData = std::variant<std::string, std::vector<uint8_t>, uint32_t>;

inline RegType TypeOf(const RegData& data) {
  return static_cast<RegType>(data.index());  // variant order matches RegType
}

struct RegNamedValue {
  std::string name;  // as first written; lookups ignore case
  RegData data;
};

struct RegKeyData {
  std::string path;  // "Software\Tazmeer", as first created
  std::map<std::string, RegNamedValue, LessIgnoreCase> values;
};

// One registry root (HKCU or HKLM) in memory. Keys are kept by their full
// path below the root; creating a key creates its ancestors.
struct RegistryHive {
  std::map<std::string, RegKeyData, LessIgnoreCase> keys;

  RegKeyData* FindKey(std::string_view path);
  const RegKeyData* FindKey(std::string_view path) const;
  RegKeyData& CreateKey(std::string_view path);
  // Removes the key and everything below it; false when it did not exist.
  bool DeleteKeyTree(std::string_view path);
  std::vector<std::string> SubKeyNames(std::string_view path) const;
};

// "a\\b\" -> "a\b": separators collapsed, no leading or trailing one.
std::string NormalizeKeyPath(std::string_view path);

// Why values cannot be kept under this (normalised) key path in the text
// form, or nullopt when they can: the root of a hive holds no values, and a
// control character would break the key's line.
std::optional<std::string> UnwritableKeyPath(std::string_view path);

struct RegistryParseResult {
  RegistryHive hive;
  std::vector<std::string> problems;  // "line N: what was wrong"; the line is skipped
};

// Text form: a REGEDIT4 header, "[<root>\<key>]" sections and one
// "name"=value line per value (dword:8 hex digits, "escaped string", hex:aa,bb).
// Never throws: what cannot be read is reported and skipped so that the rest
// of a damaged file stays usable.
RegistryParseResult ParseRegistryText(std::string_view text, std::string_view root_name);
std::string SerializeRegistry(const RegistryHive& hive, std::string_view root_name);

}  // namespace dravenly::platform
