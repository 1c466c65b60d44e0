#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravenly::platform {

struct SingleInstanceAttempt;

// One copy per user: an exclusive lock on "<name>.lock" in the user's runtime
// folder, held for the lifetime of this object. The system drops it when the
// process dies, so a crashed copy never blocks the next start.
class SingleInstanceLock {
 public:
  // Tells apart "another copy holds it" from a lock that cannot be taken at
  // all (no usable runtime folder), which says why.
  static SingleInstanceAttempt TryAcquire(std::string_view name);

  SingleInstanceLock(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  ~SingleInstanceLock();

 private:
  explicit SingleInstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct SingleInstanceAttempt {
  enum class Outcome { Acquired, HeldElsewhere, Failed };
  Outcome outcome = Outcome::Failed;
  std::optional<SingleInstanceLock> lock;  // set when Acquired
  std::string error;                       // set when Failed: the path and the system's reason
};

}  // namespace dravenly::platform
