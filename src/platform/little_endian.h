#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

namespace dravenly::platform {

// Fixed-width little-endian fields of records that other processes write:
// a read or write past the end of the buffer gives nothing instead of
// touching memory that is not the record's.

template <typename T>
std::optional<T> LoadLittleEndian(std::span<const uint8_t> bytes, size_t offset) {
  static_assert(std::is_unsigned_v<T>);
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(static_cast<T>(bytes[offset + i]) << (8 * i));
  return value;
}

template <typename T>
bool StoreLittleEndian(std::span<uint8_t> bytes, size_t offset, T value) {
  static_assert(std::is_unsigned_v<T>);
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

}  // namespace dravenly::platform
