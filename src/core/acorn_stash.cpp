/*
 * Stashes log texts in a shared-memory ring. The first call opens the mapping and sets both header
 * indices to -1. Each later call advances the write index, raises the highest-written index and
 * overwrites one fixed-size entry. An exception closes the mapping for good, because tried_ stays
 * set.
 */
#include "core/acorn_stash.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/utf.h"

namespace dravenly {
namespace {

int32_t LoadInt32(const unsigned char* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void StoreInt32(unsigned char* at, int32_t value) {
  std::memcpy(at, &value, 4);
}

}  // namespace

TAcornStash::TAcornStash(std::string mapping_name) : mapping_name_(std::move(mapping_name)) {}

void TAcornStash::StashLine(std::string_view text) {
  try {
    if (!tried_) {
      tried_ = true;
      memory_ = platform::SharedMemory::OpenOrCreate(mapping_name_, kMappingBytes);
      // This process starts its ring afresh, whoever made the mapping.
      auto* header = static_cast<unsigned char*>(memory_->data());
      StoreInt32(header, -1);
      StoreInt32(header + 4, -1);
    }
    if (!memory_) return;
    auto* base = static_cast<unsigned char*>(memory_->data());
    // Header -1 gives entry 0. After entry 1000, the next index of 1001 is out of range and wraps
    // to 0, as does any negative value another process left.
    int32_t current = LoadInt32(base) + 1;
    // Another process may have written anything here; never index outside.
    if (current < 0 || current > static_cast<int32_t>(kEntryCount - 1)) current = 0;
    StoreInt32(base, current);
    if (current > LoadInt32(base + 4)) StoreInt32(base + 4, current);

    const std::u16string units = platform::Utf8ToUtf16(text);
    char16_t entry[kEntryUnits] = {};
    // Text longer than 256 units is cut there, and shorter text leaves the rest of the entry zero.
    std::memcpy(entry, units.data(), std::min(units.size(), kEntryUnits) * sizeof(char16_t));
    std::memcpy(base + kHeaderBytes + static_cast<size_t>(current) * sizeof entry, entry, sizeof entry);
  } catch (...) {
    memory_.reset();  // lost, as the log's own failures are
  }
}

void StashLine(std::string_view text) {
  static TAcornStash stash;
  stash.StashLine(text);
}

}  // namespace dravenly
