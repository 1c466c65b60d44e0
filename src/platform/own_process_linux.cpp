/*
 * Linux versions of the thread id and process CPU time queries.
 */
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/own_process.h"

namespace dravenly::platform {

long CurrentThreadId() {
  return static_cast<long>(syscall(SYS_gettid));
}

int64_t ProcessCpu100ns() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto units = [](const timeval& tv) {
    // Seconds times 10,000,000 plus microseconds times 10: 1 s and 5 µs give 10,000,050.
    return static_cast<int64_t>(tv.tv_sec) * 10'000'000 + static_cast<int64_t>(tv.tv_usec) * 10;
  };
  return units(usage.ru_utime) + units(usage.ru_stime);
}

}  // namespace dravenly::platform
