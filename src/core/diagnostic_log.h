#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ole_date.h"
#include "platform/own_process.h"
#include "platform/registry.h"

namespace dravenly {

// Where a log writes and which registry value sets how much it writes.
struct LogSpec {
  std::string file_name;  // in the Documents folder; empty: GProductLowerName + ".log"
  platform::RegRoot threshold_root = platform::RegRoot::CurrentUser;
  std::string threshold_key = "Software\\Tazmeer";  // its LogLevel value
  bool stashes_lines = false;                       // diagnostic mode copies lines to the trace stash
};

// A plain-text log file in the Documents folder. Each line is appended with an
// open-write-close, so a crash loses nothing already logged. Level 1 and
// below is always written, higher levels up to the registry threshold (read
// once, on the first line; 0 when missing). Never throws.
class DiagnosticLog {
 public:
  explicit DiagnosticLog(LogSpec spec) : spec_(std::move(spec)) {}

  void Write(int level, std::string_view text);
  void SetDiagnosticMode(bool on) { diagnostic_mode_ = on; }
  // The level up to which lines are written (read on first use).
  int Threshold();
  // The file's path, fixed on the first Write (empty before it).
  std::string path();

 private:
  void InitialiseOnce();
  void AppendLine(const std::string& line);

  LogSpec spec_;
  std::mutex mutex_;
  bool initialised_ = false;
  std::string path_;
  int threshold_ = 0;
  bool reported_failure_ = false;
  std::atomic<bool> diagnostic_mode_{false};
};

// "MMM DD hh:mm:ss" in the user's locale.
std::string FormatLogTime(platform::OleDate when);
// One log line without its CR LF.
std::string FormatLogLine(platform::OleDate when, int level, long thread_id, std::string_view text);
using platform::CurrentThreadId;

// The program's log, dravenly.log.
void WriteLog(int level, std::string_view text);
// Its threshold, for a real-time caller that must not even build a line
// the log would drop.
int WriteLogThreshold();
// Its file (empty before the first line).
std::string WriteLogPath();
// Diagnostic mode (TestMode): every WriteLog text also goes to the stash.
void SetDiagnosticMode(bool on);
// Reads TestMode during start-up and applies it; what it read.
bool ReadDiagnosticMode();
// The window-geometry log, ombrel_cw.log.
void WriteCallWindowLog(int level, std::string_view text);
// The Skype transport's log, ombrelexe.log, with a threshold of its own.
void WriteTransportLog(int level, std::string_view text);

// Routes the platform layer's warnings (damaged registry, abandoned mutex)
// into WriteLog at level 1, those reported before the call included. The
// program's first step calls it (TakeSingleCopyLock).
void LogPlatformWarnings();

}  // namespace dravenly
