/*
 * Opens a ring's named mutex and mapping and hands out its header, data area and lock. When
 * opening fails, both optionals stay empty, so the spans come back empty and Lock returns false.
 */
#include "capture/shared_ring.h"

#include <exception>

#include "core/diagnostic_log.h"

namespace dravenly {

SharedRing::SharedRing(const Names& names) : header_size_(names.header_size) {
  try {
    mutex_.emplace(platform::NamedMutex::OpenOrCreate(names.mutex));
    memory_.emplace(platform::SharedMemory::OpenOrCreate(names.map, names.map_size));
  } catch (const std::exception& error) {
    WriteLog(1, std::string(names.owner) + ": cannot open the shared memory: " + error.what());
    // Both are reset so that a mutex opened before a failed mapping is not kept, and is_open never
    // reports half a ring.
    mutex_.reset();
    memory_.reset();
  }
}

std::span<uint8_t> SharedRing::header() const {
  if (!memory_) return {};
  return {static_cast<uint8_t*>(memory_->data()), header_size_};
}

std::span<uint8_t> SharedRing::data() const {
  if (!memory_) return {};
  return std::span<uint8_t>(static_cast<uint8_t*>(memory_->data()), memory_->size()).subspan(header_size_);
}

bool SharedRing::Lock() {
  if (!mutex_) return false;
  const platform::LockResult result = mutex_->Lock();
  // An abandoned mutex counts as held, so the ring's bytes are used as the dead owner left them.
  return result == platform::LockResult::Acquired || result == platform::LockResult::AcquiredAbandoned;
}

void SharedRing::Unlock() {
  if (mutex_) mutex_->Unlock();
}

}  // namespace dravenly
