#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/message_loop.h"

namespace dravenly::platform {

PollMessageLoop::PollMessageLoop() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "cannot create the loop's eventfd");
}

PollMessageLoop::~PollMessageLoop() {
  close(wake_fd_);
}

void PollMessageLoop::WaitForEvents(int timeout_ms) {
  std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
  for (int fd : WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeout_ms) > 0 && (fds[0].revents & POLLIN)) {
    uint64_t count;
    [[maybe_unused]] const ssize_t ignored = read(wake_fd_, &count, sizeof count);
  }
}

void PollMessageLoop::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_fd_, &one, sizeof one);
}

}  // namespace dravenly::platform
