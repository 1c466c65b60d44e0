#pragma once

#include <cstdint>

#include "platform/ole_date.h"

namespace dravenly::platform {

// Every time source of the program goes through a Clock, so tests can run
// minutes of timers in microseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time.
  virtual OleDate Now() const = 0;
  // Milliseconds of a monotonic clock; wraps at 2^32 like the system's.
  virtual uint32_t TickCount() const = 0;
};

// The machine's clocks.
class SystemClock final : public Clock {
 public:
  OleDate Now() const override;
  uint32_t TickCount() const override;
};

// Milliseconds from `earlier` to `later`, correct across one wrap.
inline uint32_t TicksBetween(uint32_t earlier, uint32_t later) {
  return later - earlier;
}

// Milliseconds on `clock`'s monotonic tick since `start_tick`: what every
// wait and elapsed-time rule measures, so a step of the wall clock (a DST
// change, a manual set) neither stretches nor cuts it.
inline uint32_t TicksSince(Clock& clock, uint32_t start_tick) {
  return TicksBetween(start_tick, clock.TickCount());
}

}  // namespace dravenly::platform
