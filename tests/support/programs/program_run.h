#pragma once

#include <string>

namespace dravenly::testing {

// What a program said (standard output and error together) and how it ended.
struct ProgramRun {
  int exit_code = -1;  // -1 when it did not exit by itself
  std::string output;
};

// Runs `command` through the shell, as a user or a support script would.
ProgramRun RunCommand(const std::string& command);

}  // namespace dravenly::testing
