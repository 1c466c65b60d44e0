#pragma once

#include <cstdint>

namespace dravenly::platform {

// The kernel's id of the calling thread, as log lines name it.
long CurrentThreadId();
// CPU time of this process, user and kernel, in 100-nanosecond units.
int64_t ProcessCpu100ns();

}  // namespace dravenly::platform
