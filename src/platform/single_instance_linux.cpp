/*
 * Implements SingleInstanceLock with a non-blocking exclusive flock on a file in the runtime
 * folder. The open descriptor is itself the lock: the object owns it, and closing it on
 * move-assignment or destruction releases the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/known_folders.h"
#include "platform/single_instance.h"

namespace dravenly::platform {

SingleInstanceAttempt SingleInstanceLock::TryAcquire(std::string_view name) {
  using Outcome = SingleInstanceAttempt::Outcome;
  const std::string folder = RuntimeFolder();
  // Without a runtime folder there is no per-user place for the lock file, so the attempt fails
  // with a reason instead of falling back to some other folder.
  if (folder.empty()) return {Outcome::Failed, std::nullopt, "no runtime folder (XDG_RUNTIME_DIR) is known"};
  const std::string path = folder + "/" + std::string(name) + ".lock";
  // Never follow a link somebody planted where our lock file goes.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {Outcome::Failed, std::nullopt, "cannot open " + path + ": " + std::strerror(errno)};
  // LOCK_NB makes a lock held by another copy fail immediately with EWOULDBLOCK, instead of
  // waiting until that copy exits.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    // Another copy holds the lock, which is an expected outcome, so no error text is set.
    if (error == EWOULDBLOCK) return {Outcome::HeldElsewhere, std::nullopt, {}};
    return {Outcome::Failed, std::nullopt, "cannot lock " + path + ": " + std::strerror(error)};
  }
  return {Outcome::Acquired, SingleInstanceLock(fd), {}};
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
  if (this != &other) {
    // Closing the previous descriptor drops the lock it held before this object takes over the
    // other's.
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace dravenly::platform
