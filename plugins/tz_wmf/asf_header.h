#pragma once

// Where an ASF header keeps the numbers that say how much the file holds,
// and the in-place rewrites that make a file cut off mid-recording describe
// exactly the data packets it has.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tz_wmf {

// The muxer's header is a few hundred bytes; it must lie within this many.
inline constexpr size_t kAsfHeaderSearchBytes = 65536;

struct AsfHeaderLayout {
  uint64_t file_properties = 0;  // offset of the File Properties object
  uint64_t data_object = 0;      // offset of the Data object
  uint64_t first_packet = 0;     // where its packets begin
  uint32_t packet_size = 0;      // fixed size of every data packet
  uint64_t preroll_ms = 0;
};

struct AsfProgress {
  uint64_t file_end = 0;        // bytes in the file, ending on a packet boundary
  uint64_t duration_100ns = 0;  // audio wholly contained in those packets
};

struct AsfPatch {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

std::optional<AsfHeaderLayout> FindAsfHeaderLayout(std::span<const uint8_t> start_of_file);
std::vector<AsfPatch> HeaderPatches(const AsfHeaderLayout& layout, const AsfProgress& progress);

}  // namespace tz_wmf
