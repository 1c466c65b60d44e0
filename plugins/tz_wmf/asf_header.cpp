#include "asf_header.h"

#include <array>
#include <cstring>

namespace tz_wmf {

namespace {

using Guid = std::array<uint8_t, 16>;
constexpr Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFilePropertiesObject = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                        0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr size_t kObjectHeaderBytes = 24;  // GUID + 64-bit size
constexpr size_t kHeaderObjectBytes = 30;  // + object count and two reserved bytes
constexpr size_t kFilePropertiesBytes = 104;
constexpr size_t kDataObjectBytes = 50;  // + file ID, packet count, reserved

uint64_t Read(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

bool IsGuid(std::span<const uint8_t> bytes, size_t at, const Guid& guid) {
  return at + guid.size() <= bytes.size() && std::memcmp(bytes.data() + at, guid.data(), guid.size()) == 0;
}

AsfPatch Number(uint64_t offset, uint64_t value) {
  AsfPatch patch{offset, std::vector<uint8_t>(8)};
  for (size_t i = 0; i < 8; ++i) patch.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return patch;
}

}  // namespace

std::optional<AsfHeaderLayout> FindAsfHeaderLayout(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderObjectBytes || !IsGuid(bytes, 0, kHeaderObject)) return std::nullopt;
  const uint64_t header_size = Read(bytes, 16, 8);
  if (header_size < kHeaderObjectBytes || header_size + kDataObjectBytes > bytes.size()) return std::nullopt;
  AsfHeaderLayout layout;
  // The header's child objects, each led by its GUID and size.
  for (uint64_t at = kHeaderObjectBytes; at + kObjectHeaderBytes <= header_size;) {
    const uint64_t object_size = Read(bytes, at + 16, 8);
    if (object_size < kObjectHeaderBytes || object_size > header_size - at) return std::nullopt;
    if (IsGuid(bytes, at, kFilePropertiesObject)) {
      if (object_size < kFilePropertiesBytes) return std::nullopt;
      layout.file_properties = at;
      layout.preroll_ms = Read(bytes, at + 80, 8);
      layout.packet_size = static_cast<uint32_t>(Read(bytes, at + 92, 4));
      if (layout.packet_size != Read(bytes, at + 96, 4) || layout.packet_size == 0) return std::nullopt;
    }
    at += object_size;
  }
  if (layout.file_properties == 0 || !IsGuid(bytes, header_size, kDataObject)) return std::nullopt;
  layout.data_object = header_size;
  layout.first_packet = header_size + kDataObjectBytes;
  return layout;
}

std::vector<AsfPatch> HeaderPatches(const AsfHeaderLayout& layout, const AsfProgress& progress) {
  const uint64_t packets = progress.file_end > layout.first_packet
                               ? (progress.file_end - layout.first_packet) / layout.packet_size
                               : 0;
  const uint64_t end = layout.first_packet + packets * layout.packet_size;
  const uint64_t fp = layout.file_properties;
  return {
      Number(fp + 40, end),
      Number(fp + 56, packets),
      Number(fp + 64, progress.duration_100ns + layout.preroll_ms * 10'000),
      Number(fp + 72, progress.duration_100ns),
      Number(layout.data_object + 16, end - layout.data_object),
      Number(layout.data_object + 40, packets),
  };
}

}  // namespace tz_wmf
