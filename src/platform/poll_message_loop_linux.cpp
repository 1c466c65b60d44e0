/*
 * Waits in poll() on the loop's eventfd and every watched descriptor.
 */
#include <poll.h>

#include <vector>

#include "platform/message_loop.h"

namespace dravenly::platform {

void PollMessageLoop::WaitForEvents(int timeout_ms) {
  std::vector<pollfd> fds{{wake_fd(), POLLIN, 0}};
  for (int fd : WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
  // Draining the eventfd at index 0 stops the next poll from returning at once.
  if (poll(fds.data(), fds.size(), timeout_ms) > 0 && (fds[0].revents & POLLIN)) TakeWake();
}

}  // namespace dravenly::platform
