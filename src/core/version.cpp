/*
 * Reads the version resource of a program file and formats it, logging each step at level 2 so a
 * stall can be located.
 */
#include "core/version.h"

#include "core/diagnostic_log.h"
#include "platform/file_version.h"
#include "platform/processes.h"

namespace dravenly {

std::string GetCurrentVersion(const std::string& program_file) {
  WriteLog(2, "GetCurrentVersion: start");
  std::string result;
  WriteLog(2, "GetCurrentVersion: 1");
  const auto version = platform::ReadFileVersion(program_file);
  // Without a version the result stays empty, and that empty text is what is logged and returned.
  if (version) {
    WriteLog(2, "GetCurrentVersion: 2");
    result = platform::FormatFileVersion(*version);
    WriteLog(2, "GetCurrentVersion: 3");
  }
  WriteLog(2, "GetCurrentVersion: Result = <" + result + ">");
  WriteLog(2, "GetCurrentVersion: finish");
  return result;
}

std::string GetCurrentVersion() {
  // The version that runs, not the one an upgrade put in its place.
  return GetCurrentVersion(platform::RunningProgramImage());
}

}  // namespace dravenly
