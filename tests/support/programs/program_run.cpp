/*
 * Runs a shell command with standard error merged into standard output and gathers all the output.
 * The exit code is kept only when the program exits normally.
 */
#include "program_run.h"

#include <sys/wait.h>

#include <cstdio>

namespace dravenly::testing {

ProgramRun RunCommand(const std::string& command) {
  ProgramRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace dravenly::testing
