/*
 * Measures CPU time on Linux in three ways. The whole process is timed through its CPU-time clock,
 * and single threads through their /proc task entries. A child tool is timed through the resource
 * usage that wait4 returns when it ends. Thread ids come from listing /proc/self/task, so a caller
 * can diff two listings to find a newly started thread and then sample its time.
 */
#include "cpu_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

namespace dravenly::bench {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::set<pid_t> ThreadIds() {
  std::set<pid_t> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::atol(entry->d_name)));
    closedir(tasks);
  }
  return ids;
}

std::optional<double> ThreadCpuSeconds(pid_t thread_id) {
  // The first field of schedstat is the time on a CPU in nanoseconds; the
  // tick-based times of stat are too coarse for a thread that mostly sleeps.
  std::ifstream schedstat("/proc/self/task/" + std::to_string(thread_id) + "/schedstat");
  unsigned long long ns = 0;
  // A missing or unreadable file, as for a thread that has already ended, leaves nothing to parse
  // and gives nullopt.
  if (!(schedstat >> ns)) return std::nullopt;
  return static_cast<double>(ns) * 1e-9;
}

PeerRun RunPeer(const std::vector<std::string>& argv) {
  PeerRun run;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input and output go to /dev/null, while standard error is left as it is, so the tool's own
  // error messages still show.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.error = argv[0] + ": " + std::strerror(spawned);
    return run;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      run.error = argv[0] + ": " + std::strerror(errno);
      return run;
    }
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  // User plus system time of the waited child, summed from seconds and microseconds.
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!run.ok) run.error = argv[0] + " failed (status " + std::to_string(status) + ")";
  return run;
}

}  // namespace dravenly::bench
