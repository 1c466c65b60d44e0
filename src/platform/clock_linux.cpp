/*
 * Reads the realtime clock as local calendar time into an OleDate, and the monotonic clock as
 * milliseconds cut to 32 bits.
 */
#include <ctime>

#include "platform/clock.h"

namespace dravenly::platform {

OleDate SystemClock::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // tm counts years from 1900 and months from 0.
  LocalDateTime parts{local.tm_year + 1900,
                      local.tm_mon + 1,
                      local.tm_mday,
                      local.tm_hour,
                      local.tm_min,
                      local.tm_sec,
                      static_cast<int>(ts.tv_nsec / 1'000'000)};
  // A leap second shows as the last second of its minute.
  if (parts.second > 59) parts.second = 59;
  return OleDate::FromLocal(parts);
}

uint32_t SystemClock::TickCount() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
  // Keeping the low 32 bits wraps about every 49.7 days, which TicksBetween handles across one
  // wrap.
  return static_cast<uint32_t>(ms);
}

}  // namespace dravenly::platform
