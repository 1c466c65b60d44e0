#pragma once

#include <optional>
#include <string_view>

namespace dravenly::platform {

// One copy per user: an exclusive lock on "<name>.lock" in the user's runtime
// folder, held for the lifetime of this object. The system drops it when the
// process dies, so a crashed copy never blocks the next start.
class SingleInstanceLock {
 public:
  // nullopt when another process holds the lock (or it cannot be taken).
  static std::optional<SingleInstanceLock> TryAcquire(std::string_view name);

  SingleInstanceLock(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  ~SingleInstanceLock();

 private:
  explicit SingleInstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace dravenly::platform
