#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include "capture/rec_mon_channel.h"
#include "commands.h"
#include "core/stamps.h"
#include "shown_text.h"

namespace dravenly::ctl {
namespace {

// How long an onlooker waits for a writer before it reads without the lock.
constexpr uint32_t kLockWaitMs = 1000;
// The Call Details window's poll while it monitors a recording.
constexpr auto kFollowPoll = std::chrono::milliseconds(40);

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
  g_interrupted.store(true);
}

// The window's rounding: to the nearest integer, halves to the even one.
long long RoundEven(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 9e15) return 0;
  return std::llrint(value);
}

std::string Seconds(uint32_t bytes) {
  return std::to_string(RoundEven(bytes / 96000.0));
}

std::string Clock(uint32_t bytes) {
  const uint32_t seconds = bytes / 96000;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// Another process wrote the date: anything outside the years 100 to 9999
// (NaN included) is shown as the number it is.
std::string Date(platform::OleDate when) {
  if (when.days == 0) return "0";
  if (!(when.days >= -657434.0 && when.days < 2958466.0)) {
    char text[40];
    std::snprintf(text, sizeof text, "%g (not a date)", when.days);
    return text;
  }
  return FormatDateTime(when, "-", " ", ":");
}

// The sound meter's level: truncate(sqrt(mean absolute - |mean signed|) x 10), 0..9.
int MeterLevel(const RecMonSideStats& side) {
  const double level = std::sqrt(side.mean_absolute - std::fabs(side.mean_signed)) * 10;
  if (!(level > 0)) return 0;
  return level >= 9 ? 9 : static_cast<int>(level);
}

std::string Side(const RecMonSideStats& side) {
  char text[160];
  std::snprintf(text, sizeof text, "meter %d (mean absolute %.6g, mean signed %.6g, tick %u)",
                MeterLevel(side), side.mean_absolute, side.mean_signed, side.level_tick);
  return text;
}

std::string BufferPercent(const TRecMonView& record) {
  if (record.ConveyorSize() == 0) return "0%";
  const double used =
      static_cast<double>(record.ConveyorSize()) - static_cast<double>(record.ConveyorFreeBytes());
  return std::to_string(RoundEven(used / record.ConveyorSize() * 100)) + "%";
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

void Print(const TRecMonCopy& copy) {
  const TRecMonView r = copy.View();
  if (!copy.consistent) std::printf("note: the record's mutex is held elsewhere; read without it\n");
  if (r.MarkerValid())
    std::printf("marker: valid\n");
  else
    std::printf("marker: invalid (%u): the Call Details window ignores this record\n", r.Marker());
  std::printf("file: %s\n", Escaped(r.FileName()).c_str());
  std::printf("recording active: %s\n", YesNo(r.RecordingActive()));
  std::printf("start time: %s\n", Date(r.StartTime()).c_str());
  std::printf("last update: %s\n", Date(r.LastUpdateTime()).c_str());
  std::printf("time recorded: %s (%u bytes)\n", Clock(r.BytesRecorded()).c_str(), r.BytesRecorded());
  std::printf("buffer full: %s (size %u, free %u)\n", BufferPercent(r).c_str(), r.ConveyorSize(),
              r.ConveyorFreeBytes());
  std::printf("seconds dropped: %s (%s/%s)\n", Seconds(r.BytesDropped()).c_str(),
              Seconds(r.BytesDroppedFirst()).c_str(), Seconds(r.BytesDroppedSecond()).c_str());
  const RecMonSideStats local = r.SideStats(RecMonSide::Local);
  const RecMonSideStats far = r.SideStats(RecMonSide::Far);
  std::printf("this side: %s\n", Side(local).c_str());
  std::printf("other side: %s\n", Side(far).c_str());
  std::printf("scope: %d\n", r.RecordingScope());
  std::printf("pads: %d/%d\n", local.pads, far.pads);
  std::printf("trims: %d/%d\n", local.trims, far.trims);
  std::printf("peak difference: %d/%d\n", local.peak_difference, far.peak_difference);
  std::printf("stopped by user: %s\n", YesNo(r.StoppedByUser()));
  std::printf("call id: %s\n", Escaped(r.CallId()).c_str());
  std::printf("pstn: %s\n", YesNo(r.IsPstn()));
  std::printf("outgoing: %s\n", YesNo(r.IsOutgoing()));
  for (size_t party = 0; party < rec_mon::kPartyFields / 2; ++party) {
    const std::string handle = r.Party(2 * party);
    const std::string name = r.Party(2 * party + 1);
    if (handle.empty() && name.empty()) continue;
    std::printf("party %zu: %s\t%s\n", party + 1, Escaped(handle).c_str(), Escaped(name).c_str());
  }
  std::printf("status: %s\n", Escaped(r.CallStatus()).c_str());
  std::printf("status time: %s\n", Date(r.CallStatusTime()).c_str());
  std::printf("recording parent folder: %s\n", Escaped(r.RecordingParentFolder()).c_str());
  std::printf("will be recorded: %s (reason %d)\n", YesNo(r.WillBeRecorded()), r.NotRecordedReason());
  std::printf("paused: %s\n", YesNo(r.Paused()));
  std::printf("memory error: %s\n", YesNo(r.MemoryError()));
  std::fflush(stdout);
}

}  // namespace

// Prints the recording monitor record as the Call Details window reads it,
// once or each time it changes. An onlooker: it never creates the record,
// never writes a byte of it, and trusts nothing in it.
int RunMonitorCommand(Args args) {
  bool follow = false;
  for (const auto& arg : args) {
    if (arg != "--follow") throw UsageError("monitor takes only --follow");
    follow = true;
  }
  std::optional<TRecMonChannel> channel = TRecMonChannel::OpenExisting();
  if (!channel) {
    std::fprintf(stderr, "dravenlyctl: no recording monitor record (Dravenly has not opened it)\n");
    return kExitFailed;
  }
  std::optional<TRecMonCopy> shown = channel->Copy(kLockWaitMs);
  if (!shown) return kExitFailed;
  Print(*shown);
  if (!follow) return kExitOk;

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  while (!g_interrupted.load()) {
    std::this_thread::sleep_for(kFollowPoll);
    std::optional<TRecMonCopy> now = channel->Copy(kLockWaitMs);
    if (!now || now->bytes == shown->bytes) continue;
    std::printf("\n");
    Print(*now);
    shown = now;
  }
  return kExitOk;
}

}  // namespace dravenly::ctl
