/*
 * Appends timestamped lines to log files in the Documents folder; each DiagnosticLog fixes its
 * path and registry threshold on first use, under its own mutex. Write guards against re-entry on
 * one thread: a line produced while a Write is already running is queued in a thread-local list
 * and replayed once the outer line is done. The free functions wrap three function-local static
 * logs, the main one, the call-window log and the transport log. Diagnostic mode, read from
 * TestMode, makes the main log also copy its texts to the stash.
 */
#include "core/diagnostic_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/acorn_stash.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace dravenly {
namespace {

// The log reads the registry, and the registry reports its troubles to the
// log: a line that arrives while this thread is already inside a log (the
// first line reads the threshold, and a damaged registry says so) waits
// here and is written as soon as the outer line is done.
thread_local int t_log_depth = 0;

// Keeps the target log with the text, so a nested Write aimed at a different log is replayed into
// that one.
struct PendingLine {
  DiagnosticLog* log;
  int level;
  std::string text;
};
thread_local std::vector<PendingLine> t_pending_lines;

// Counts this thread's nesting; the destructor undoes the count even when the body throws.
struct DepthGuard {
  DepthGuard() { ++t_log_depth; }
  ~DepthGuard() { --t_log_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// A missing key, a missing LogLevel or any exception gives 0, which still lets levels 1 and below
// through.
int ReadThreshold(const LogSpec& spec) {
  try {
    const auto key =
        platform::RegistryKey::Open(spec.threshold_root, spec.threshold_key, platform::RegAccess::ReadOnly);
    if (!key) return 0;
    return static_cast<int>(key->ReadDword("LogLevel").value_or(0));
  } catch (...) {
    return 0;
  }
}

DiagnosticLog& MainLog() {
  // The empty file name makes InitialiseOnce derive it from GProductLowerName; stashes_lines is
  // true here but false for the other two logs.
  static DiagnosticLog log({"", platform::RegRoot::CurrentUser, "Software\\Tazmeer", true});
  return log;
}

}  // namespace

std::string FormatLogTime(platform::OleDate when) {
  const platform::LocalDateTime parts = when.ToLocal();
  tm broken{};
  // tm_year counts from 1900 and tm_mon from 0, hence the subtractions.
  broken.tm_year = parts.year - 1900;
  broken.tm_mon = parts.month - 1;
  broken.tm_mday = parts.day;
  broken.tm_hour = parts.hour;
  broken.tm_min = parts.minute;
  broken.tm_sec = parts.second;
  char text[64];
  // strftime returns 0 when the result would not fit in 64 bytes, which gives an empty string;
  // this format is far shorter.
  const size_t length = std::strftime(text, sizeof text, "%b %d %H:%M:%S", &broken);
  return std::string(text, length);
}

std::string FormatLogLine(platform::OleDate when, int level, long thread_id, std::string_view text) {
  std::string line = FormatLogTime(when);
  // Level 2 on thread 4120 appends " (2): Thread 4120: " before the text.
  line += " (" + std::to_string(level) + "): Thread " + std::to_string(thread_id) + ": ";
  line += text;
  return line;
}

std::string DiagnosticLog::path() {
  std::lock_guard lock(mutex_);
  return path_;
}

void DiagnosticLog::InitialiseOnce() {
  // The flag is set before the work, so an exception part way is not retried and leaves path_ or
  // threshold_ as they were.
  if (initialised_) return;
  initialised_ = true;
  const std::string name = spec_.file_name.empty()
                               ? (GProductLowerName.empty() ? "dravenly" : GProductLowerName) + ".log"
                               : spec_.file_name;
  const std::string folder = GetDocumentsFolder();
  platform::CreateFolders(folder);  // a fresh desktop account may have no Documents yet
  path_ = folder + "/" + name;
  threshold_ = ReadThreshold(spec_);
}

// Takes the lock and initialises if needed, so calling it before any Write also fixes the path;
// any exception gives 0.
int DiagnosticLog::Threshold() {
  try {
    std::lock_guard lock(mutex_);
    InitialiseOnce();
    return threshold_;
  } catch (...) {
    return 0;
  }
}

void DiagnosticLog::AppendLine(const std::string& line) {
  // The line is lost either way; say so once rather than never.
  if (!platform::AppendToFile(path_, line) && !reported_failure_) {
    reported_failure_ = true;
    std::fprintf(stderr, "dravenly: cannot write the log file %s: %s; log lines are lost\n", path_.c_str(),
                 std::strerror(errno));
  }
}

void DiagnosticLog::Write(int level, std::string_view text) {
  // On a nested call it queues the line and returns without taking mutex_, which the outer Write
  // may hold on this same log; std::mutex is not recursive. A failed push drops the line.
  if (t_log_depth > 0) {
    try {
      t_pending_lines.push_back({this, level, std::string(text)});
    } catch (...) {
    }
    return;
  }
  {
    DepthGuard depth;
    try {
      std::lock_guard lock(mutex_);
      // Stashing comes before the level check, so diagnostic mode copies even texts that the
      // threshold drops.
      if (spec_.stashes_lines && diagnostic_mode_) StashLine(text);
      InitialiseOnce();
      // Level 1 and below always pass; with a threshold of 3, levels 2 and 3 are written and level
      // 4 is dropped.
      if (level <= 1 || level <= threshold_) {
        std::string line = FormatLogLine(CoreClock().Now(), level, CurrentThreadId(), text);
        line += "\r\n";
        AppendLine(line);
      }
    } catch (...) {
      // Logging never takes the caller down.
    }
  }
  // Runs after the guard has brought the depth back to zero, so each replayed Write takes its
  // log's lock normally; lines queued during a replay are drained by a loop before control
  // returns.
  while (!t_pending_lines.empty()) {
    PendingLine next = std::move(t_pending_lines.front());
    t_pending_lines.erase(t_pending_lines.begin());
    next.log->Write(next.level, next.text);
  }
}

void WriteLog(int level, std::string_view text) {
  MainLog().Write(level, text);
}

int WriteLogThreshold() {
  return MainLog().Threshold();
}

std::string WriteLogPath() {
  return MainLog().path();
}

void SetDiagnosticMode(bool on) {
  MainLog().SetDiagnosticMode(on);
}

// A nonzero TestMode turns diagnostic mode on; a registry error is logged and leaves it off;
// either way the result is applied to the main log.
bool ReadDiagnosticMode() {
  bool on = false;
  try {
    if (const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                                     platform::RegAccess::ReadOnly))
      on = key->ReadDword("TestMode").value_or(0) != 0;
  } catch (const std::exception& error) {
    WriteLog(1, std::string("ReadDiagnosticMode: ") + error.what());
  }
  SetDiagnosticMode(on);
  return on;
}

void WriteCallWindowLog(int level, std::string_view text) {
  // Has its own file but the same LogLevel key as the main log, and never stashes.
  static DiagnosticLog log({"ombrel_cw.log", platform::RegRoot::CurrentUser, "Software\\Tazmeer", false});
  log.Write(level, text);
}

void WriteTransportLog(int level, std::string_view text) {
  // Its threshold comes from the add-in's registry key, not from Software\Tazmeer.
  static DiagnosticLog log({"ombrelexe.log", platform::RegRoot::CurrentUser,
                            "Software\\Microsoft\\Office\\Outlook\\Addins\\ombrel.OmbrelAddin", false});
  log.Write(level, text);
}

void LogPlatformWarnings() {
  // Level 1 lines are written whatever the threshold, so every platform warning reaches the file.
  platform::SetWarningSink([](std::string_view text) { WriteLog(1, text); });
}

}  // namespace dravenly
