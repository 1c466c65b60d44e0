/*
 * Times one bracketed path per process. Start opens a bracket; Spot charges wall-clock
 * milliseconds and process CPU time since the previous mark to a numbered spot; the outermost
 * Finish charges the rest to the last spot and appends a table of the spots to a log in the
 * documents folder. All entries share one recursive mutex, so Finish can write through WriteLine
 * while holding it.
 */
#include "core/time_code_log.h"

#include <cstdio>

#include "core/diagnostic_log.h"
#include "core/folders.h"
#include "core/runtime.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/own_process.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

bool ReadEnabled() {
  try {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                                 platform::RegAccess::ReadOnly);
    // The value is read as signed, so one with its top bit set counts as off, and a missing value
    // or failed open reads as 0, also off.
    return key && static_cast<int32_t>(key->ReadDword("TimeCode").value_or(0)) > 0;
  } catch (...) {
    return false;
  }
}

// Pads on the left but never cuts: 42 at width 4 gives "  42", and 123456 stays whole.
std::string RightAligned(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

TimeCodeLog& ProcessTimeCodeLog() {
  static TimeCodeLog log;
  return log;
}

}  // namespace

void TimeCodeLog::Mark() {
  mark_tick_ = CoreClock().TickCount();
  mark_cpu_100ns_ = platform::ProcessCpu100ns();
}

void TimeCodeLog::Start() {
  std::lock_guard lock(mutex_);
  // Read once, at the first Start; Spot and Finish before that do nothing.
  if (!enabled_) enabled_ = ReadEnabled();
  if (!*enabled_) return;
  // Only the outermost Start clears the totals and sets the mark.
  if (++nesting_ != 1) return;
  spots_.fill({});
  Mark();
}

void TimeCodeLog::SpotLocked(int spot) {
  // kSpotCount also takes Finish's remainder; index 0 is never used.
  if (spot < 1 || spot > kSpotCount) return;
  const uint32_t now_tick = CoreClock().TickCount();
  const int64_t now_cpu = platform::ProcessCpu100ns();
  SpotTotals& totals = spots_[static_cast<size_t>(spot)];
  // Unsigned subtraction survives the tick's wrap: a mark of 0xFFFFFFF0 and a tick of 0x10 give 32
  // ms.
  totals.elapsed_ms += static_cast<uint32_t>(now_tick - mark_tick_);
  totals.cpu_100ns += now_cpu - mark_cpu_100ns_;
  ++totals.hits;
  mark_tick_ = now_tick;
  mark_cpu_100ns_ = now_cpu;
}

void TimeCodeLog::Spot(int spot) {
  std::lock_guard lock(mutex_);
  if (enabled_.value_or(false)) SpotLocked(spot);
}

void TimeCodeLog::Finish(std::string_view name) {
  std::lock_guard lock(mutex_);
  // An unmatched Finish leaves nesting_ at 0 rather than going negative.
  if (!enabled_.value_or(false) || nesting_ == 0) return;
  if (--nesting_ != 0) return;
  SpotLocked(kSpotCount);
  WriteLine("");
  WriteLine("CODE TIMINGS (for spot: " + std::string(name));
  WriteLine("============");
  for (int spot = 1; spot <= kSpotCount; ++spot) {
    const SpotTotals& totals = spots_[static_cast<size_t>(spot)];
    if (totals.elapsed_ms <= 0 && totals.cpu_100ns <= 0) continue;
    // CPU time in 15.625 ms units: the granularity of the scheduler's clock
    // the table was first read against.
    WriteLine(RightAligned(spot, 4) + ": " + RightAligned(totals.elapsed_ms, 10) +
              RightAligned(totals.hits, 10) + RightAligned(totals.cpu_100ns / 156250, 10));
  }
  WriteLine("============");
}

void TimeCodeLog::WriteLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  try {
    // A failure before the path is set leaves it empty, so the next line tries again.
    if (path_.empty()) {
      const std::string folder = GetDocumentsFolder();
      platform::CreateFolders(folder);
      path_ = folder + "/ombrel_tc.log";
    }
    platform::AppendToFile(path_, FormatLogTime(CoreClock().Now()) + ": " + std::string(text) + "\r\n");
  } catch (...) {
    // Lost, like any log line that cannot be written.
  }
}

void TimeCodeStart() {
  ProcessTimeCodeLog().Start();
}
void TimeCodeSpot(int spot) {
  ProcessTimeCodeLog().Spot(spot);
}
void TimeCodeFinish(std::string_view name) {
  ProcessTimeCodeLog().Finish(name);
}
void WriteTimeCodeLine(std::string_view text) {
  ProcessTimeCodeLog().WriteLine(text);
}

}  // namespace dravenly
