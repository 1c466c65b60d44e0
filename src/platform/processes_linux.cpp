#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <thread>

#include "platform/processes.h"
#include "platform/text_case.h"

extern char** environ;

namespace dravenly::platform {
namespace {

std::string_view WithoutExe(std::string_view name) {
  if (name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".exe")) name.remove_suffix(4);
  return name;
}

std::optional<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args,
                           std::string* error) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // A child starts with every signal unblocked and at its default, whatever
  // this process blocked for itself (the program takes its stop signals on
  // a descriptor): Skype or a browser we start must still stop on Ctrl+C.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const bool search_path = program.find('/') == std::string::npos;
  const int result = search_path
                         ? posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ)
                         : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    if (error) *error = "cannot start " + program + ": " + std::strerror(result);
    return std::nullopt;
  }
  return pid;
}

std::optional<int> WaitForExit(pid_t pid) {
  // Waiting on the pid's handle first: a waitpid on a child that we trace
  // (injection) would take the stops that tracing reports to the tracer.
  // (glibc 2.36's pidfd_open lacks C linkage for C++ callers, hence the syscall.)
  if (const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); handle >= 0) {
    pollfd exited{handle, POLLIN, 0};
    while (poll(&exited, 1, -1) < 0 && errno == EINTR) {
    }
    close(handle);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// The real user id from /proc/<pid>/status ("Uid:\treal\teffective..."). Not
// the folder's owner: a process that made itself non-dumpable shows as
// root's there. nullopt when the process is gone.
std::optional<uid_t> RealOwner(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(line.c_str() + 4, &end, 10);
    if (end == line.c_str() + 4) return std::nullopt;
    return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

// ProcessImageName for a process already known to be the user's.
std::string OwnImageName(pid_t pid) {
  if (const std::string path = ProcessProgramPath(pid); !path.empty())
    return path.substr(path.rfind('/') + 1);
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::string ProcessProgramPath(pid_t pid) {
  std::string path(4096, '\0');
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  // A program replaced on disk while it runs reads "/path/skype (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string RunningProgramImage() {
  return "/proc/self/exe";
}

std::string ProcessImageName(pid_t pid) {
  // Another user's process is none of ours; without root its short name is
  // all we could read, and that is whatever it chose to call itself.
  if (RealOwner(pid) != getuid()) return {};
  return OwnImageName(pid);
}

std::vector<ProcessInfo> ListProcesses(size_t max_count) {
  std::vector<pid_t> pids;
  if (DIR* proc = opendir("/proc")) {
    const uid_t user = getuid();
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid > 0 && end && *end == '\0' && RealOwner(static_cast<pid_t>(pid)) == user)
        pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
  }
  std::sort(pids.begin(), pids.end());
  if (pids.size() > max_count) pids.resize(max_count);
  std::vector<ProcessInfo> processes;
  for (pid_t pid : pids) {
    std::string name = OwnImageName(pid);
    if (!name.empty()) processes.push_back({pid, std::move(name)});
  }
  return processes;
}

bool ImageNamesMatch(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(WithoutExe(a), WithoutExe(b));
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, std::string* error) {
  const auto pid = Spawn(program, args, error);
  if (!pid) return false;
  std::thread([child = *pid] { WaitForExit(child); }).detach();
  return true;
}

std::optional<int> RunProcess(const std::string& program, const std::vector<std::string>& args) {
  const auto pid = Spawn(program, args, nullptr);
  if (!pid) return std::nullopt;
  return WaitForExit(*pid);
}

bool ShellOpen(const std::string& target) {
  return SpawnDetached("xdg-open", {target});
}

}  // namespace dravenly::platform
