/*
 * Implements RegistryKey, RegistryTransaction and the root helpers on top of registry_store. Reads
 * take a fresh Snapshot of the root's hive and look up the normalised key path. Every change goes
 * through registry_store::Modify with a callback that edits a copy of the hive and returns whether
 * anything changed. A key's single write is sent through a one-change RegistryTransaction, so path
 * refusal and the apply logic live in one place. Typed reads pass through Expect, which turns a
 * type mismatch into RegistryError instead of nullopt.
 */
#include "platform/registry.h"

namespace dravenly::platform {
namespace {

// The switch has no default, so this return is reached only for a value outside the three
// enumerators.
const char* TypeNoun(RegType type) {
  switch (type) {
    case RegType::Sz:
      return "string";
    case RegType::Binary:
      return "binary";
    case RegType::Dword:
      return "integer";
  }
  return "unknown";
}

// A missing value stays nullopt, but a present one of another type throws. For example, ReadDword
// on a value holding a string reports "string found where integer was expected". Callers pair T
// with the matching RegType, so std::get finds the held alternative.
template <typename T>
std::optional<T> Expect(std::optional<RegData> data, std::string_view name, RegType wanted) {
  if (!data) return std::nullopt;
  if (TypeOf(*data) != wanted)
    throw RegistryError("Invalid data type for '" + std::string(name) + "': " + TypeNoun(TypeOf(*data)) +
                        " found where " + TypeNoun(wanted) + " was expected");
  return std::get<T>(std::move(*data));
}

// Runs before anything is queued or the store is touched, so a refused path leaves the file as it
// was.
void RefuseUnwritablePath(std::string_view path, std::string_view what) {
  if (const auto problem = UnwritableKeyPath(path))
    throw RegistryRefused(std::string(what) + ": " + *problem);
}

// Whether the hive changed.
bool Apply(RegistryHive& hive, const std::string& path, const std::string& name,
           const std::optional<RegData>& data) {
  // A delete never creates a key. It reports no change when the key or value is missing, so Commit
  // does not rewrite the file for it.
  if (!data) {
    RegKeyData* key = hive.FindKey(path);
    return key && key->values.erase(name) > 0;
  }
  // CreateKey also creates missing ancestors. A new value records its name as spelled now; an
  // existing one keeps its first spelling, since the map ignores case.
  RegKeyData& key = hive.CreateKey(path);
  auto [it, inserted] = key.values.try_emplace(name);
  if (inserted) it->second.name = name;
  // Rewriting identical data counts as no change, so saving unchanged settings leaves the file
  // untouched.
  if (!inserted && it->second.data == *data) return false;
  it->second.data = *data;
  return true;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::Open(RegRoot root, std::string_view path, RegAccess access) {
  std::string normalized = NormalizeKeyPath(path);
  // The callback returns false for an existing key, so opening one with Create does not rewrite
  // the file. An empty path is refused first, because the hive root holds no values.
  if (access == RegAccess::Create) {
    RefuseUnwritablePath(normalized, "Cannot create key");
    registry_store::Modify(root, [&](RegistryHive& hive) {
      if (hive.FindKey(normalized)) return false;
      hive.CreateKey(normalized);
      return true;
    });
  } else if (!registry_store::Snapshot(root)->FindKey(normalized)) {
    return std::nullopt;
  }
  return RegistryKey(root, std::move(normalized), access);
}

std::optional<RegData> RegistryKey::ReadValue(std::string_view name) const {
  const auto hive = registry_store::Snapshot(root_);
  const RegKeyData* key = hive->FindKey(path_);
  if (!key) return std::nullopt;
  const auto it = key->values.find(name);
  if (it == key->values.end()) return std::nullopt;
  return it->second.data;
}

// Path refusals from transaction.Write propagate unchanged with their own "Failed to set data"
// prefix. Only a refusal from Commit, such as the size limit, is rewrapped with the value name.
// Other RegistryErrors pass through as thrown.
void RegistryKey::Write(std::string_view name, RegData data) {
  if (access_ == RegAccess::ReadOnly)
    throw RegistryError("Failed to set data for '" + std::string(name) + "': key opened read-only");
  RegistryTransaction transaction(root_);
  transaction.Write(path_, name, std::move(data));
  try {
    transaction.Commit();
  } catch (const RegistryRefused& error) {
    throw RegistryRefused("Failed to set data for '" + std::string(name) + "': " + error.what());
  }
}

bool RegistryKey::HasValue(std::string_view name) const {
  return ReadValue(name).has_value();
}

std::optional<RegType> RegistryKey::ValueType(std::string_view name) const {
  const auto data = ReadValue(name);
  if (!data) return std::nullopt;
  return TypeOf(*data);
}

std::optional<uint32_t> RegistryKey::ReadDword(std::string_view name) const {
  return Expect<uint32_t>(ReadValue(name), name, RegType::Dword);
}

std::optional<std::string> RegistryKey::ReadString(std::string_view name) const {
  return Expect<std::string>(ReadValue(name), name, RegType::Sz);
}

std::optional<std::vector<uint8_t>> RegistryKey::ReadBinary(std::string_view name) const {
  return Expect<std::vector<uint8_t>>(ReadValue(name), name, RegType::Binary);
}

void RegistryKey::WriteDword(std::string_view name, uint32_t value) {
  Write(name, value);
}

void RegistryKey::WriteString(std::string_view name, std::string_view value) {
  Write(name, std::string(value));
}

void RegistryKey::WriteBinary(std::string_view name, const std::vector<uint8_t>& value) {
  Write(name, value);
}

// Unlike writes, a read-only key and any store failure give false rather than an exception. If the
// rewrite throws after the value was found, the result is still false.
bool RegistryKey::DeleteValue(std::string_view name) {
  if (access_ == RegAccess::ReadOnly) return false;
  bool deleted = false;
  try {
    registry_store::Modify(root_, [&](RegistryHive& hive) {
      RegKeyData* key = hive.FindKey(path_);
      if (!key) return false;
      const auto it = key->values.find(name);
      deleted = it != key->values.end();
      if (deleted) key->values.erase(it);
      return deleted;
    });
  } catch (const RegistryError&) {
    return false;
  }
  return deleted;
}

// Returns the names as first spelled, not the case-folded lookup keys, in the map's
// case-insensitive order; empty when the key is gone.
std::vector<std::string> RegistryKey::ValueNames() const {
  std::vector<std::string> names;
  const auto hive = registry_store::Snapshot(root_);
  if (const RegKeyData* key = hive->FindKey(path_))
    for (const auto& [lookup, value] : key->values) names.push_back(value.name);
  return names;
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
  return registry_store::Snapshot(root_)->SubKeyNames(path_);
}

// Validated now, so a bad path throws at the call that queued it and Commit never meets it.
void RegistryTransaction::Write(std::string_view key_path, std::string_view name, RegData data) {
  std::string path = NormalizeKeyPath(key_path);
  RefuseUnwritablePath(path, "Failed to set data for '" + std::string(name) + "'");
  changes_.push_back({std::move(path), std::string(name), std::move(data)});
}

// Not checked against UnwritableKeyPath: a delete creates nothing and only looks the key up.
void RegistryTransaction::DeleteValue(std::string_view key_path, std::string_view name) {
  changes_.push_back({NormalizeKeyPath(key_path), std::string(name), std::nullopt});
}

void RegistryTransaction::Commit() {
  if (changes_.empty()) return;
  // All changes apply to one hive copy in order, so a later change to the same value wins. `|=`
  // does not short-circuit, so every change is applied.
  registry_store::Modify(root_, [&](RegistryHive& hive) {
    bool changed = false;
    for (const Change& change : changes_) changed |= Apply(hive, change.key_path, change.name, change.data);
    return changed;
  });
  // Cleared only after Modify returns. If it throws, the changes stay queued and a second Commit
  // applies them again.
  changes_.clear();
}

bool DeleteRegistryKey(RegRoot root, std::string_view path) {
  const std::string normalized = NormalizeKeyPath(path);
  // The root itself cannot be deleted: "" or a path of separators only normalises to empty and
  // returns false without touching the store.
  if (normalized.empty()) return false;
  bool deleted = false;
  registry_store::Modify(root, [&](RegistryHive& hive) {
    deleted = hive.DeleteKeyTree(normalized);
    return deleted;
  });
  return deleted;
}

std::optional<RegRoot> ParseRegRoot(std::string_view name) {
  // Case-insensitive, so "hkcu" and "Hkey_Current_User" both give CurrentUser.
  if (EqualsIgnoreCase(name, "HKCU") || EqualsIgnoreCase(name, "HKEY_CURRENT_USER"))
    return RegRoot::CurrentUser;
  if (EqualsIgnoreCase(name, "HKLM") || EqualsIgnoreCase(name, "HKEY_LOCAL_MACHINE"))
    return RegRoot::LocalMachine;
  return std::nullopt;
}

std::string_view RegRootName(RegRoot root) {
  // These names are also the section prefixes in the text file, since the store parses and
  // serialises with RegRootName.
  return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string_view RegTypeName(RegType type) {
  switch (type) {
    case RegType::Sz:
      return "REG_SZ";
    case RegType::Binary:
      return "REG_BINARY";
    case RegType::Dword:
      return "REG_DWORD";
  }
  return "REG_NONE";
}

}  // namespace dravenly::platform
