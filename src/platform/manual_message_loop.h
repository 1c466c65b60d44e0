#pragma once

#include <cstdint>
#include <mutex>

#include "platform/message_loop.h"

namespace dravenly::platform {

// A clock that moves only when told to.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(OleDate start = OleDate::FromLocal({2026, 1, 5, 9, 0, 0, 0}),
                        uint32_t start_tick = 1'000'000)
      : start_(start), start_tick_(start_tick) {}
  OleDate Now() const override;
  uint32_t TickCount() const override;
  void Advance(uint64_t ms);
  // Sets the wall clock on (or back, when negative) without moving the tick,
  // as a DST change or a manual set does.
  void StepWallClock(double seconds);
  uint64_t elapsed_ms() const;

 private:
  OleDate start_;
  uint32_t start_tick_;
  mutable std::mutex mutex_;
  uint64_t elapsed_ms_ = 0;
  double wall_step_seconds_ = 0;
};

// The loop for unit tests. Waiting advances the virtual clock straight to the
// next deadline, so a 45-second retry or a 5-minute purge runs at once.
// Messages from other threads are still real: with nothing due, a wait
// blocks until one arrives.
class ManualMessageLoop final : public MessageLoop {
 public:
  ManualMessageLoop() = default;
  explicit ManualMessageLoop(OleDate start) : clock_(start) {}
  VirtualClock& clock() override { return clock_; }
  // Moves time on by `ms`, delivering every timer that falls due on the way.
  void AdvanceTime(uint64_t ms) { WaitProcessingMessages(static_cast<uint32_t>(ms)); }

 protected:
  void WaitForEvents(int timeout_ms) override;

 private:
  VirtualClock clock_;
};

}  // namespace dravenly::platform
