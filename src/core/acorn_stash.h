#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shared_memory.h"

namespace dravenly {

// The trace stash: a ring of the last 1001 log texts in named shared memory,
// for a support tool to read out of a running (or hung) program. Layout,
// little-endian: int32 index written last, int32 highest index ever written
// (both -1 when none), then 1001 entries of 256 UTF-16 code units, zero-padded
// and without a terminator when full.
class TAcornStash {
 public:
  static constexpr size_t kEntryCount = 1001;
  static constexpr size_t kEntryUnits = 256;
  static constexpr size_t kHeaderBytes = 8;
  static constexpr size_t kMappingBytes = kHeaderBytes + kEntryCount * kEntryUnits * 2;  // 512520
  static constexpr const char* kMappingName = "TazmeerAcornStashMap";

  explicit TAcornStash(std::string mapping_name = kMappingName);

  // Copies the text into the next entry. Never fails: without the mapping the
  // line is simply not stashed.
  void StashLine(std::string_view text);

 private:
  std::string mapping_name_;
  bool tried_ = false;
  std::optional<platform::SharedMemory> memory_;
};

// The process's stash (not thread-safe on its own: the log's lock guards it).
void StashLine(std::string_view text);

}  // namespace dravenly
