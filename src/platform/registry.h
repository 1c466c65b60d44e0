#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_format.h"

namespace dravenly::platform {

enum class RegRoot { CurrentUser, LocalMachine };
enum class RegAccess { ReadOnly, Create };

// Any registry failure: a value of the wrong type, a write that could not be
// made durable, a write through a read-only key.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write refused before anything was written, because the file could not
// hold it so that it reads back: a key path with a control character, a value
// at the root of a hive, a file grown past what the reader accepts.
class RegistryRefused : public RegistryError {
 public:
  using RegistryError::RegistryError;
};

// An open registry key. Values are read from and written to the backing file
// on every call, so other processes' writes are seen at once and every write
// is durable when the call returns. Names of keys and values ignore case.
class RegistryKey {
 public:
  // nullopt when a read-only key does not exist; Create makes the key and its
  // ancestors. Throws RegistryError when a created key cannot be written
  // (RegistryRefused for a path the file cannot hold).
  static std::optional<RegistryKey> Open(RegRoot root, std::string_view path, RegAccess access);

  const std::string& path() const { return path_; }

  bool HasValue(std::string_view name) const;
  std::optional<RegType> ValueType(std::string_view name) const;

  // nullopt when the value is missing; RegistryError when it has another type.
  std::optional<uint32_t> ReadDword(std::string_view name) const;
  std::optional<std::string> ReadString(std::string_view name) const;
  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view name) const;
  // Any type; nullopt when missing.
  std::optional<RegData> ReadValue(std::string_view name) const;

  void WriteDword(std::string_view name, uint32_t value);
  void WriteString(std::string_view name, std::string_view value);
  void WriteBinary(std::string_view name, const std::vector<uint8_t>& value);
  // False when there was no such value (or it could not be deleted).
  bool DeleteValue(std::string_view name);

  std::vector<std::string> ValueNames() const;
  std::vector<std::string> SubKeyNames() const;

 private:
  RegistryKey(RegRoot root, std::string path, RegAccess access)
      : root_(root), path_(std::move(path)), access_(access) {}
  void Write(std::string_view name, RegData data);

  RegRoot root_;
  std::string path_;
  RegAccess access_;
};

// Several changes to one root made as one: a single read-modify-write of the
// file under the write lock and one atomic replace. A whole save of the
// settings costs one rewrite instead of one per value, and values that other
// writers changed meanwhile are kept.
class RegistryTransaction {
 public:
  explicit RegistryTransaction(RegRoot root) : root_(root) {}

  // Create the key when missing. Throws RegistryRefused at once for what the
  // file could not hold.
  void Write(std::string_view key_path, std::string_view name, RegData data);
  // Nothing happens when the key or the value is missing.
  void DeleteValue(std::string_view key_path, std::string_view name);
  // Applies the changes in order; the file is not touched when they change
  // nothing. Throws RegistryError and leaves the file as it was.
  void Commit();

 private:
  struct Change {
    std::string key_path;  // normalised
    std::string name;
    std::optional<RegData> data;  // nullopt deletes
  };
  RegRoot root_;
  std::vector<Change> changes_;
};

// Deletes a key with all its subkeys and values; false when it did not exist.
bool DeleteRegistryKey(RegRoot root, std::string_view path);

// "HKCU" / "HKEY_CURRENT_USER" and the same for HKLM; nullopt otherwise.
std::optional<RegRoot> ParseRegRoot(std::string_view name);
std::string_view RegRootName(RegRoot root);
std::string_view RegTypeName(RegType type);

// Where a root is kept on this machine (for support and tests).
std::string RegistryFilePath(RegRoot root);

// The backing store: a snapshot of a root as it is on disk, and changes made
// under the cross-process write lock to the file as it is on disk then
// (`change` returns whether it changed anything; only then is the file
// rewritten). Modify throws RegistryRefused when the rewritten file would be
// larger than a reader accepts.
namespace registry_store {
std::shared_ptr<const RegistryHive> Snapshot(RegRoot root);
void Modify(RegRoot root, const std::function<bool(RegistryHive&)>& change);
}  // namespace registry_store

}  // namespace dravenly::platform
