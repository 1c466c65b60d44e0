#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shared_memory.h"

namespace dravenly {

// A named mapping and the named mutex that guards it, opened by the rings'
// common rule: the mutex is created not owned or, when it exists, opened; the
// mapping is created or, when the library made it first, opened, and mapped
// whole. When either cannot be opened the ring stays closed and says why in
// the log once; its users then do nothing.
class SharedRing {
 public:
  struct Names {
    std::string_view owner;  // the class name that logs
    std::string_view map;
    std::string_view mutex;
    uint32_t map_size;
    uint32_t header_size;
  };
  explicit SharedRing(const Names& names);

  bool is_open() const { return memory_.has_value(); }
  std::span<uint8_t> header() const;
  std::span<uint8_t> data() const;

  // Waits without time-out. False when the ring is closed or the mutex failed.
  // A mutex whose owner died is taken over (the platform logs it).
  bool Lock();
  void Unlock();

 private:
  uint32_t header_size_;
  std::optional<platform::NamedMutex> mutex_;
  std::optional<platform::SharedMemory> memory_;
};

// Holds a ring's lock for a scope.
class RingLock {
 public:
  explicit RingLock(SharedRing& ring) : ring_(ring), held_(ring.Lock()) {}
  ~RingLock() {
    if (held_) ring_.Unlock();
  }
  RingLock(const RingLock&) = delete;
  RingLock& operator=(const RingLock&) = delete;
  bool held() const { return held_; }

 private:
  SharedRing& ring_;
  bool held_;
};

}  // namespace dravenly
