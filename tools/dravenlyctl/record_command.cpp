// dravenlyctl record: the program's core without its windows, against the
// running Skype: every call is followed, recorded and filed in the store as
// the program does, and each event is printed, until Ctrl-C or the given
// number of seconds.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "console_ui.h"
#include "core/app_globals.h"
#include "core/application_core.h"
#include "core/entry.h"
#include "core/runtime.h"
#include "core/text_utils.h"
#include "platform/desktop_windows.h"
#include "shown_text.h"

namespace dravenly::ctl {
namespace {

constexpr int kExitProgramRunning = 3;
constexpr int kExitNoDesktop = 6;
constexpr uint32_t kStepMs = 100;
constexpr int kMostSeconds = 1'000'000;

std::atomic<bool> g_stop_requested{false};

extern "C" void RequestRecordStop(int) {
  g_stop_requested.store(true);
}

// Ending the tool must file the call in progress, so the signals that would
// end it end the run instead; the shutdown then runs once, on this thread.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestRecordStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Prints each change of a call once, and where each recording was filed.
class PrintedCalls final : public CallObserver {
 public:
  void CallChanged(const TOmbrelStoredConv& call) override {
    const std::string party = call.Members.empty() ? call.PstnNumber : call.Members;
    const std::string line = "call " + call.CallId + " " + (call.IsOutgoing() ? "to " : "from ") + party +
                             ": " + call.VoiceCallStatus + (call.Recording ? " (recording)" : "");
    if (line == last_line_) return;
    last_line_ = line;
    std::printf("%s\n", Escaped(line).c_str());
    std::fflush(stdout);
  }
  void CallFiled(const std::string& other_party, const std::string& file_name) override {
    std::printf("filed the call with %s: %s\n", Escaped(other_party).c_str(), Escaped(file_name).c_str());
    std::fflush(stdout);
  }

 private:
  std::string last_line_;
};

}  // namespace

int RunRecordCommand(Args args) {
  std::optional<uint32_t> seconds;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seconds" && i + 1 < args.size() && IsInteger(args[i + 1]) &&
        StrToIntSafe(args[i + 1]) > 0 && StrToIntSafe(args[i + 1]) <= kMostSeconds) {
      seconds = static_cast<uint32_t>(StrToIntSafe(args[++i]));
    } else {
      throw UsageError("record takes only --seconds N");
    }
  }
  ConsoleSession session;
  // One copy records: with the program running, every call would be filed twice.
  bool could_not_check = false;
  const std::optional<platform::SingleInstanceLock> lock = TakeSingleCopyLock(session.ui(), &could_not_check);
  if (!lock) return could_not_check ? kExitFailed : kExitProgramRunning;
  platform::PollMessageLoop& loop = session.loop();
  const std::unique_ptr<platform::DesktopWindows> desktop = session.OpenDesktop();
  if (!desktop) return kExitNoDesktop;
  CatchStopSignals();
  {
    PrintedCalls printed;
    ApplicationCore core(loop, *desktop, &printed);
    core.Start();
    std::printf("recording calls%s; Ctrl-C ends\n",
                seconds ? (" for " + std::to_string(*seconds) + " s").c_str() : "");
    std::fflush(stdout);
    const uint32_t start = loop.clock().TickCount();
    AppStatus shown = AppStatus::None;
    while (!g_stop_requested.load() &&
           (!seconds || platform::TicksSince(loop.clock(), start) < *seconds * 1000)) {
      loop.WaitProcessingMessages(kStepMs);
      if (core.Status() != shown) {
        shown = core.Status();
        std::printf("Skype: %s\n", std::string(AppStatusName(shown)).c_str());
        std::fflush(stdout);
      }
    }
    core.Stop();
  }
  std::printf("stopped\n");
  return kExitOk;
}

}  // namespace dravenly::ctl
