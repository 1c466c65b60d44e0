#include "platform/manual_message_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace dravenly::platform {

OleDate VirtualClock::Now() const {
  std::lock_guard lock(mutex_);
  return start_.PlusSeconds(static_cast<double>(elapsed_ms_) / 1000.0 + wall_step_seconds_);
}

uint32_t VirtualClock::TickCount() const {
  std::lock_guard lock(mutex_);
  return start_tick_ + static_cast<uint32_t>(elapsed_ms_);
}

void VirtualClock::Advance(uint64_t ms) {
  std::lock_guard lock(mutex_);
  elapsed_ms_ += ms;
}

void VirtualClock::StepWallClock(double seconds) {
  std::lock_guard lock(mutex_);
  wall_step_seconds_ += seconds;
}

uint64_t VirtualClock::elapsed_ms() const {
  std::lock_guard lock(mutex_);
  return elapsed_ms_;
}

void ManualMessageLoop::WaitForEvents(int timeout_ms) {
  if (TakeWake()) return;
  if (timeout_ms >= 0) {
    clock_.Advance(static_cast<uint64_t>(timeout_ms));
    return;
  }
  // Nothing is due in virtual time: only another thread or a descriptor can
  // bring work, so wait for them in real time.
  std::vector<pollfd> entries{{wake_fd(), POLLIN, 0}};
  for (int fd : WatchedDescriptors()) entries.push_back({fd, POLLIN, 0});
  while (poll(entries.data(), entries.size(), -1) < 0 && errno == EINTR) {
  }
  TakeWake();
}

}  // namespace dravenly::platform
