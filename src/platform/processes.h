#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravenly::platform {

struct ProcessInfo {
  pid_t pid = 0;
  std::string image_name;  // base name of the program file
};

// The current user's running processes, at most `max_count` of them, in
// process-id order. Another user's copy of a program is not "running" for us:
// we cannot talk to it, record it or start one of our own beside it.
std::vector<ProcessInfo> ListProcesses(size_t max_count = 5000);
// Full path of the process's program file, without the " (deleted)" the
// kernel adds once an upgrade replaced or removed the file while it runs;
// empty when the process is gone or not ours to read.
std::string ProcessProgramPath(pid_t pid);
// A path that opens the running program's own file, even after an upgrade
// replaced it on disk (its version is the one that runs).
std::string RunningProgramImage();
// Base name of the process's program file (the kernel's short name when the
// file is not ours to read); empty when the process is gone or another user's.
std::string ProcessImageName(pid_t pid);
// Program names compare without regard to case and to a trailing ".exe" on
// either side, so "SKYPE.EXE" names the program "skype".
bool ImageNamesMatch(std::string_view a, std::string_view b);

// Starts `program` (a path, or a name looked up in PATH) with `args`, never
// through a shell. The child is reaped in the background. On failure returns
// false and says why in `error`.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   std::string* error = nullptr);
// Runs `program` and waits for it; its exit status, or nullopt when it could
// not be started or did not exit normally.
std::optional<int> RunProcess(const std::string& program, const std::vector<std::string>& args);

// Asks the desktop to open a URL, file or folder with its usual program.
bool ShellOpen(const std::string& target);

}  // namespace dravenly::platform
