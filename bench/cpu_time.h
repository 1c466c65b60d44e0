#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dravenly::bench {

// CPU time, not wall time: the machine may be busy with other work, and the
// comparisons are about what each way costs.

// This process's threads together, in seconds.
double ProcessCpuSeconds();

// The ids of this process's threads.
std::set<pid_t> ThreadIds();
// One thread of this process, in seconds at nanosecond resolution; nullopt
// when the kernel does not tell.
std::optional<double> ThreadCpuSeconds(pid_t thread_id);

// A peer tool run to its end, found on PATH, its standard output dropped.
struct PeerRun {
  bool ok = false;
  double cpu_seconds = 0;  // user and system time of the tool and its threads
  std::string error;
};
PeerRun RunPeer(const std::vector<std::string>& argv);

}  // namespace dravenly::bench
