#include <charconv>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "core/text_utils.h"
#include "platform/registry.h"

namespace dravenly::ctl {
namespace {

using platform::RegAccess;
using platform::RegistryKey;
using platform::RegRoot;
using platform::RegType;

struct KeyAddress {
  RegRoot root;
  std::string path;
};

KeyAddress ParseKeyAddress(const std::string& text) {
  const size_t slash = text.find('\\');
  const auto root = platform::ParseRegRoot(text.substr(0, slash));
  if (!root) throw UsageError("a key starts with HKCU\\ or HKLM\\, not '" + text + "'");
  const std::string path =
      slash == std::string::npos ? "" : platform::NormalizeKeyPath(text.substr(slash + 1));
  if (path.empty()) throw UsageError("no key named after the root in '" + text + "'");
  return {*root, path};
}

std::string FormatValue(const platform::RegData& data) {
  if (const auto* text = std::get_if<std::string>(&data)) return *text;
  if (const auto* number = std::get_if<uint32_t>(&data)) return std::to_string(*number);
  return HexFromBin(std::get<std::vector<uint8_t>>(data));
}

uint32_t ParseDword(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  bool negative = false;
  if (base == 10 && digits.starts_with('-')) {
    negative = true;
    digits.remove_prefix(1);
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  const uint64_t limit = negative ? 0x80000000ull : 0xFFFFFFFFull;
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > limit)
    throw UsageError("'" + text + "' is not a 32-bit number");
  return negative ? static_cast<uint32_t>(-static_cast<int64_t>(value)) : static_cast<uint32_t>(value);
}

std::vector<uint8_t> ParseBinary(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ',' && c != ' ' && c != ':') digits += c;
  if (digits.size() % 2 != 0) throw UsageError("binary data needs two hex digits a byte: '" + text + "'");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    uint8_t byte = 0;
    const auto [end, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
    if (ec != std::errc() || end != digits.data() + i + 2) throw UsageError("'" + text + "' is not hex data");
    bytes.push_back(byte);
  }
  return bytes;
}

int Get(Args args) {
  if (args.size() != 2) throw UsageError("registry get needs a key and a value name");
  const KeyAddress address = ParseKeyAddress(args[0]);
  const auto key = RegistryKey::Open(address.root, address.path, RegAccess::ReadOnly);
  const auto data = key ? key->ReadValue(args[1]) : std::nullopt;
  if (!data) {
    std::fprintf(stderr, "dravenlyctl: no value '%s' under %s\n", args[1].c_str(), args[0].c_str());
    return kExitFailed;
  }
  std::printf("%s\n", FormatValue(*data).c_str());
  return kExitOk;
}

int Set(Args args) {
  std::vector<std::string> positional;
  RegType type = RegType::Sz;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--type") {
      if (i + 1 >= args.size()) throw UsageError("--type needs dword, sz or binary");
      const std::string& name = args[++i];
      if (name == "dword")
        type = RegType::Dword;
      else if (name == "sz")
        type = RegType::Sz;
      else if (name == "binary")
        type = RegType::Binary;
      else
        throw UsageError("unknown type '" + name + "' (dword, sz or binary)");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) throw UsageError("registry set needs a key, a value name and a value");
  const KeyAddress address = ParseKeyAddress(positional[0]);
  platform::RegData data = positional[2];
  if (type == RegType::Dword) data = ParseDword(positional[2]);
  if (type == RegType::Binary) data = ParseBinary(positional[2]);
  // A write the registry could not read back is the caller's mistake, like
  // a malformed number; nothing has been written then.
  try {
    platform::RegistryTransaction transaction(address.root);
    transaction.Write(address.path, positional[1], std::move(data));
    transaction.Commit();
  } catch (const platform::RegistryRefused& error) {
    std::fprintf(stderr, "dravenlyctl: %s\n", error.what());
    return kExitUsage;
  }
  return kExitOk;
}

int Delete(Args args) {
  if (args.size() != 2) throw UsageError("registry delete needs a key and a value name");
  const KeyAddress address = ParseKeyAddress(args[0]);
  auto key = RegistryKey::Open(address.root, address.path, RegAccess::ReadOnly);
  if (!key || !key->HasValue(args[1])) {
    std::fprintf(stderr, "dravenlyctl: no value '%s' under %s\n", args[1].c_str(), args[0].c_str());
    return kExitFailed;
  }
  RegistryKey::Open(address.root, address.path, RegAccess::Create)->DeleteValue(args[1]);
  return kExitOk;
}

int List(Args args) {
  if (args.size() != 1) throw UsageError("registry list needs a key");
  const KeyAddress address = ParseKeyAddress(args[0]);
  const auto key = RegistryKey::Open(address.root, address.path, RegAccess::ReadOnly);
  if (!key) {
    std::fprintf(stderr, "dravenlyctl: no key %s\n", args[0].c_str());
    return kExitFailed;
  }
  for (const auto& sub : key->SubKeyNames()) std::printf("[%s]\n", sub.c_str());
  for (const auto& name : key->ValueNames()) {
    const auto data = key->ReadValue(name);
    if (!data) continue;  // deleted meanwhile
    std::printf("%s (%s)=%s\n", name.c_str(),
                std::string(platform::RegTypeName(platform::TypeOf(*data))).c_str(),
                FormatValue(*data).c_str());
  }
  return kExitOk;
}

}  // namespace

int RunRegistryCommand(Args args) {
  if (args.empty()) throw UsageError("registry needs get, set, delete or list");
  const Args rest = args.subspan(1);
  if (args[0] == "get") return Get(rest);
  if (args[0] == "set") return Set(rest);
  if (args[0] == "delete") return Delete(rest);
  if (args[0] == "list") return List(rest);
  throw UsageError("unknown registry command '" + args[0] + "'");
}

}  // namespace dravenly::ctl
