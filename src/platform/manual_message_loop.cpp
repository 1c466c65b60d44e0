#include "platform/manual_message_loop.h"

#include <poll.h>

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
  {
    std::lock_guard lock(wake_mutex_);
    if (wake_pending_) {
      wake_pending_ = false;
      return;
    }
  }
  if (timeout_ms >= 0) {
    clock_.Advance(static_cast<uint64_t>(timeout_ms));
    return;
  }
  // Nothing is due in virtual time: only another thread or a descriptor can
  // bring work, so wait for them in real time.
  std::unique_lock lock(wake_mutex_);
  while (!wake_pending_) {
    const auto fds = WatchedDescriptors();
    if (fds.empty()) {
      woken_.wait(lock);
      continue;
    }
    lock.unlock();
    std::vector<pollfd> entries;
    for (int fd : fds) entries.push_back({fd, POLLIN, 0});
    const bool ready = poll(entries.data(), entries.size(), 10) > 0;
    lock.lock();
    if (ready) return;
  }
  wake_pending_ = false;
}

void ManualMessageLoop::Wake() {
  std::lock_guard lock(wake_mutex_);
  wake_pending_ = true;
  woken_.notify_one();
}

}  // namespace dravenly::platform
