// The link's transport: attaching over the desktop API, sending texts with
// retries, receiving and decoding them, the ping that notices a silent Skype.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/system_utils.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/text_case.h"
#include "platform/utf.h"
#include "skype/skype_handler.h"

namespace dravenly {

// Set by the constructor to the handler being built, and cleared by the destructor only while it
// still points to that handler.
TOmbrelSkypeHandler* GSkypeHandler = nullptr;
// The attached Skype's API window, or 0 for none: every text is sent there, and the hidden
// window's chunk filter accepts only chunks from it.
platform::DesktopWindow GSkypeAPIWindowHandle = 0;

namespace {

// Counts a wait of the link for as long as it runs, however it ends: the
// owner frees the link only when none is running.
class WaitCount {
 public:
  explicit WaitCount(int& depth) : depth_(depth) { ++depth_; }
  ~WaitCount() { --depth_; }
  WaitCount(const WaitCount&) = delete;
  WaitCount& operator=(const WaitCount&) = delete;

 private:
  int& depth_;
};

// The same id is passed to SetTimer and checked in the timer window's callback.
constexpr uintptr_t kPingTimerId = 1;
// The total time SendData keeps retrying a failed normal send, counted from its first try; each
// retry pumps for 2 s and then attaches again.
constexpr uint32_t kSendRetryMs = 45'000;
// How long AwaitReply waits for its reply keyword, an ERROR or its extra condition, checking every
// 10 ms.
constexpr uint32_t kReplyWaitMs = 4'000;
// Skype closes its getting-started window when asked; a window that stays
// must not hold the link forever.
constexpr uint32_t kGettingStartedCloseMs = 10'000;
// Skype answers NAME with CONNSTATUS OFFLINE until it is logged in; clients
// ask again a second later, but not for ever.
constexpr uint32_t kNameRetryMs = 1'000;
// A try repeats only when OFFLINE ended its wait early, so with the 1 s pause Skype is asked about
// thirty times before SendName gives up.
constexpr uint32_t kNameRetryForMs = 30'000;

}  // namespace

// Provides the real process functions: one says whether a process of that name runs, one gives a
// process id's image name, and one starts a program detached, logging its failure text and
// returning false.
SkypeEnvironment RealSkypeEnvironment() {
  return {[](std::string_view name) { return IsProcessRunning(name); },
          [](pid_t pid) { return platform::ProcessImageName(pid); },
          [](const std::string& path, const std::vector<std::string>& args) {
            std::string error;
            const bool started = platform::SpawnDetached(path, args, &error);
            if (!started) WriteLog(1, error);
            return started;
          }};
}

// Returns true after logging, so AttachToSkype keeps its Attached status and shows no warning.
bool InjectLibraryIntoSkype() {
  WriteLog(2, "InjectLibraryIntoSkype: the capture library is not available in this build");
  return true;
}

void UninjectLibraryFromSkype() {
  WriteLog(2, "UninjectLibraryFromSkype: nothing injected");
}

std::string DecodeSkypeText(std::string_view bytes) {
  // Bytes after the first NUL are dropped before the UTF-8 check.
  bytes = bytes.substr(0, bytes.find('\0'));
  return std::string(bytes.substr(0, platform::WellFormedUtf8Prefix(bytes)));
}

// Runs of blanks count as one separator: "OK   " gives {"OK", ""}, and a text of blanks only gives
// two empty strings.
std::pair<std::string, std::string> SplitKeyword(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = text.find(' ', start);
  if (end == std::string_view::npos) return {std::string(text.substr(start)), {}};
  const size_t rest = text.find_first_not_of(' ', end);
  return {std::string(text.substr(start, end - start)),
          rest == std::string_view::npos ? std::string() : std::string(text.substr(rest))};
}

// Registers the attach and discover messages by name and creates the hidden window, whose
// copy-data chunks are filtered to Skype's API window. It then checks the registry's program-files
// folder for FSiblingInstalled and starts the ping timer at 1 s.
TOmbrelSkypeHandler::TOmbrelSkypeHandler(platform::MessageLoop& loop, platform::DesktopWindows& desktop,
                                         SkypeHandlerOwner* owner, SkypeEnvironment environment)
    : loop_(loop), desktop_(desktop), owner_(owner), environment_(std::move(environment)) {
  WriteLog(2, "TOmbrelSkypeHandler.Create: start");
  FAttachMsg = desktop_.RegisterMessage(kAttachMessage);
  FDiscoverMsg = desktop_.RegisterMessage(kDiscoverMessage);
  FMsgWindow = desktop_.CreateWindow(
      "TOmbrelMsgProcForm_", "OmbrelMsgProcForm_",
      {[this](uint32_t message, uint32_t wparam, uint32_t lparam) {
         OnWindowMessage(message, wparam, lparam);
       },
       [this](platform::DesktopWindow sender, std::string_view bytes) { OnCopyData(sender, bytes); },
       {},
       // Cheap, per chunk; the full check runs on each whole text.
       [](platform::DesktopWindow sender) { return sender != 0 && sender == GSkypeAPIWindowHandle; }});
  // A registry failure is logged and leaves FSiblingInstalled as it was; the handler is still
  // built.
  try {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::LocalMachine,
                                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                                 platform::RegAccess::ReadOnly);
    const std::string folder = key ? key->ReadString("ProgramFilesDir").value_or("") : "";
    FSiblingInstalled = !folder.empty() && platform::Exists(folder + "/ombrel/ombrel.dll");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.Create: ") + error.what());
  }
  // Because the flag starts set, the first successful ping also asks for the credit balance.
  FCreditRefreshDue = true;
  timer_window_ = loop_.CreateWindow([this](const platform::Message& message) {
    if (message.id == platform::kWmTimer && message.wparam == kPingTimerId) OnPingTimer();
    return intptr_t{0};
  });
  ping_interval_ms_ = 1000;
  loop_.SetTimer(timer_window_, kPingTimerId, ping_interval_ms_);
  GSkypeHandler = this;
  WriteLog(2, "TOmbrelSkypeHandler.Create: finish");
}

TOmbrelSkypeHandler::~TOmbrelSkypeHandler() {
  // point records how far teardown got, so the log names the step that threw; the steps after a
  // throw are skipped.
  int point = 0;
  try {
    UninjectLibraryFromSkype();
    point = 1;
    loop_.KillTimer(timer_window_, kPingTimerId);
    loop_.DestroyWindow(timer_window_);
    point = 2;
    desktop_.DestroyWindow(FMsgWindow);
    point = 3;
  } catch (const std::exception& error) {
    WriteLog(1, "TOmbrelSkypeHandler.Destroy raised exception at point " + std::to_string(point) + ": " +
                    error.what());
  }
  // Another handler may have registered itself since, so only this handler's own registration is
  // cleared.
  if (GSkypeHandler == this) GSkypeHandler = nullptr;
}

platform::OleDate TOmbrelSkypeHandler::Now() const {
  return CoreClock().Now();
}

void TOmbrelSkypeHandler::NoteReceived() {
  FLastReceiveTime = Now();
  last_receive_tick_ = loop_.clock().TickCount();
}

void TOmbrelSkypeHandler::NoteSent() {
  FLastSendTime = Now();
  last_send_tick_ = loop_.clock().TickCount();
}

// Returns true only when done holds at the end and no shutdown began. An empty done, as Pump
// passes, waits the full time and returns false. The depth count shows the owner that a wait is
// still running further up the stack.
bool TOmbrelSkypeHandler::Wait(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t step_ms) {
  if (GShuttingDown) return false;
  const WaitCount counted(wait_depth_);
  loop_.WaitUntil([&] { return GShuttingDown || (done && done()); }, timeout_ms, step_ms);
  return !GShuttingDown && done && done();
}

void TOmbrelSkypeHandler::StepProgress(int amount) {
  Ui().StepProgress(platform::ProgressWindow::Main, amount);
}

// Messages of the hidden window.

void TOmbrelSkypeHandler::OnWindowMessage(uint32_t message, uint32_t wparam, uint32_t lparam) {
  // Once shutdown begins, no message is handled.
  if (GShuttingDown) return;
  try {
    // An answer after the attach loop gave up is ignored; the next ping
    // attaches again.
    if (message != FAttachMsg || !FAttaching) return;
    // Any client on the desktop sees our Discover and can answer it.
    if (!IsSkypeWindow(desktop_, environment_, wparam)) {
      WriteLog(1, "TOmbrelSkypeHandler.MessageHook: ignored an attach answer naming window " +
                      std::to_string(wparam) + ", which is not a window of a running Skype");
      return;
    }
    // Every attach answer from a Skype window is kept for diagnostics; only lParam 0 is taken as
    // success, with wParam naming Skype's API window.
    last_attach_answer = lparam;
    if (lparam == 0) HandleAttachSuccessMessage(wparam);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.MessageHook raised exception at point: 4: ") + error.what());
  }
}

void TOmbrelSkypeHandler::OnCopyData(platform::DesktopWindow sender, std::string_view bytes) {
  if (GShuttingDown) return;
  // Only Skype's own window speaks for Skype; any other client on the
  // desktop could otherwise make up calls. The window must still be Skype's:
  // once it is gone its id names nobody we trust.
  if (sender == 0 || sender != GSkypeAPIWindowHandle || !IsSkypeWindow(desktop_, environment_, sender)) {
    WriteLog(3, "TOmbrelSkypeHandler.MessageHook: ignored a text from window " + std::to_string(sender));
    return;
  }
  try {
    // Exceptions from the text handlers are logged here, so the next text is still handled.
    HandleText(bytes);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.MessageHook raised exception at point: 3: ") + error.what());
  }
}

void TOmbrelSkypeHandler::HandleText(std::string_view bytes) {
  std::string keyword, rest;
  ReceiveData(bytes, keyword, rest);
  // Skype answers in order, so while the attach's SEARCH ACTIVECALLS is owed, the first CALLS or
  // ERROR is its answer and settles the search.
  const bool answers_search = search_answer_owed_ && (keyword == "CALLS" || keyword == "ERROR");
  if (answers_search) search_answer_owed_ = false;
  // Any other text is handled as usual; for an ERROR this sets FLastError, which ends the current
  // wait.
  if (!answers_search || keyword != "ERROR") return ProcessNotification(keyword, rest);
  // It ends no wait: the command waited for was sent after the search.
  const std::string waited_for_error = FLastError;
  ProcessNotification(keyword, rest);
  // Example: NAME waits with FLastError empty and the search's ERROR arrives. ProcessNotification
  // sets FLastError, then exchange moves that text to search_error_ and restores the empty value,
  // so NAME keeps waiting.
  search_error_ = std::exchange(FLastError, waited_for_error);
}

// Reached only for a checked Skype window with lParam 0.
void TOmbrelSkypeHandler::HandleAttachSuccessMessage(platform::DesktopWindow api_window) {
  if (!FAttaching) return;  // an answer after the attach loop gave up
  // The first answer wins (Skype answers a repeated Discover again).
  if (FAttached) {
    if (api_window != GSkypeAPIWindowHandle)
      WriteLog(1, "TOmbrelSkypeHandler.HandleAttachSuccessMessage: ignored a further answer naming window " +
                      std::to_string(api_window) + "; attached to " + std::to_string(GSkypeAPIWindowHandle));
    return;
  }
  GSkypeAPIWindowHandle = api_window;
  WriteLog(2, "TOmbrelSkypeHandler.HandleAttachSuccessMessage: GSkypeAPIWindowHandle = " +
                  std::to_string(api_window));
  FAttached = true;
  // Receiving here balances the Discover's NoteSent, so the ping does not see an answer owed right
  // after attaching.
  NoteReceived();
}

// Sending and receiving.

bool TOmbrelSkypeHandler::SendData(const std::string& text, SendMode mode) {
  // Without a link nothing goes out; this false return is also what makes a quiet PING fail and
  // sends the ping into a reattach.
  if (text.empty() || !FAttached || GShuttingDown) return false;
  WriteLog(3, "TOmbrelSkypeHandler.SendData: AString is: " + HexDumpForLog(text));
  WriteLog(3, "TOmbrelSkypeHandler.SendData: sending data: " + HexDumpForLog(text));
  const uint32_t start = loop_.clock().TickCount();
  for (;;) {
    // A false SendCopyData means Skype's window did not take the text; a quiet send returns false
    // on the first failure and leaves the reattach to its caller.
    if (desktop_.SendCopyData(FMsgWindow, GSkypeAPIWindowHandle, text)) {
      WriteLog(2, "Sent: " + text);
      NoteSent();
      return true;
    }
    if (mode == SendMode::Quiet) return false;
    WriteLog(1, "SendMessage failed: \"" + text + "\" - attempting to reattach");
    // During the introduction a failed send is not retried; the exception ends the introduction
    // and carries the text.
    if (FIntroducing)
      throw SkypeLinkError(Tr("There was a problem sending introduction data to Skype: ") + text);
    // An attach further up this stack cannot finish while we wait for it.
    if (FAttaching || TicksSince(start) >= kSendRetryMs)
      throw SkypeLinkError(Tr("There was a problem sending data to Skype: ") + text);
    // Each retry gives Skype 2 s, then drops the link (force 1) and attaches again; retries go on
    // until 45 s have passed since the first try, after which the next failure throws.
    Pump(2000);
    if (GShuttingDown) return false;
    EnsureSkypeRunningAndAttached(1);
    // A reattach that left no link ends the send as failed rather than throwing.
    if (GShuttingDown || !FAttached) return false;
  }
}

// Every text, whatever its keyword, counts as received for the ping. Only one pending entry is
// removed per text, so two waits for the same keyword need two texts.
void TOmbrelSkypeHandler::ReceiveData(std::string_view bytes, std::string& keyword, std::string& rest) {
  WriteLog(3, "TOmbrelSkypeHandler.ReceiveData: received data: " + HexDumpForLog(bytes));
  const std::string text = DecodeSkypeText(bytes);
  WriteLog(2, "Received: " + text);
  std::tie(keyword, rest) = SplitKeyword(text);
  const auto pending = std::find(FPendingReplies.begin(), FPendingReplies.end(), keyword);
  if (pending != FPendingReplies.end()) FPendingReplies.erase(pending);
  NoteReceived();
}

void TOmbrelSkypeHandler::CloseGettingStartedWindow() {
  const platform::DesktopWindow window = desktop_.FindWindowByClass(kSkypeGettingStartedClass);
  if (!window) return;
  desktop_.Close(window);
  // Polls every 100 ms until the window is gone or the time-out ends; a window that stays does not
  // stop the caller.
  Wait([&] { return !desktop_.Exists(window); }, kGettingStartedCloseMs, 100);
}

void TOmbrelSkypeHandler::SendCommandAndWait(const std::string& command, const std::string& argument,
                                             const std::string& reply_keyword) {
  AwaitReply(command, argument, reply_keyword, {});
}

TOmbrelSkypeHandler::ReplyOutcome TOmbrelSkypeHandler::AwaitReply(const std::string& command,
                                                                  const std::string& argument,
                                                                  const std::string& reply_keyword,
                                                                  const std::function<bool()>& also_done) {
  // The getting-started window is closed first, and FLastError is cleared so that only an ERROR
  // arriving for this command ends the wait.
  CloseGettingStartedWindow();
  FLastError.clear();
  // The keyword is registered before sending, so a reply handled before the wait starts still
  // removes it.
  FPendingReplies.push_back(reply_keyword);
  auto pending = [&] {
    return std::find(FPendingReplies.begin(), FPendingReplies.end(), reply_keyword) != FPendingReplies.end();
  };
  auto forget = [&] {
    FPendingReplies.erase(std::find(FPendingReplies.begin(), FPendingReplies.end(), reply_keyword));
  };
  try {
    SendData(command + " " + argument);
  } catch (...) {
    // A failed send leaves no pending entry behind for ReceiveData to consume.
    if (pending()) forget();
    throw;
  }
  Wait([&] { return !pending() || !FLastError.empty() || (also_done && also_done()); }, kReplyWaitMs, 10);
  // answered is read before the entry is forgotten. An ERROR outranks an answer, and no answer
  // within 4 s gives TimedOut.
  const bool answered = !pending() || (also_done && also_done());
  if (pending()) forget();
  if (!FLastError.empty()) return ReplyOutcome::Error;
  if (answered) return ReplyOutcome::Replied;
  // A shutdown ends the wait early but writes no time-out text.
  if (!GShuttingDown)
    FLastError = "Timed out waiting for response from Skype to command: " + command + " " + argument;
  return ReplyOutcome::TimedOut;
}

bool TOmbrelSkypeHandler::SendName() {
  const uint32_t start = loop_.clock().TickCount();
  // Once the name is answered, the search's answer cannot come any more.
  struct SearchAnswered {
    bool& owed;
    ~SearchAnswered() { owed = false; }
  } search_answered{search_answer_owed_};
  for (;;) {
    // Cleared on each try, so the wait sees a fresh OFFLINE, which ends it early through
    // also_done.
    FConnStatus.clear();
    // Skype says "OK", not "NAME"; waiting for "NAME" would only time out.
    ReplyOutcome outcome =
        AwaitReply("NAME", GProductName, "OK", [this] { return FConnStatus == "OFFLINE"; });
    if (GShuttingDown) return false;
    if (outcome == ReplyOutcome::TimedOut && !search_error_.empty()) {
      // The only ERROR went to the search; had Skype left the search
      // unanswered, it was the name's.
      FLastError = search_error_;
      outcome = ReplyOutcome::Error;
    }
    // "OK", or no answer at all: the introduction goes on as it always did.
    if (outcome != ReplyOutcome::Error && FConnStatus != "OFFLINE") return true;
    if (outcome == ReplyOutcome::Error) {
      WriteLog(1, "TOmbrelSkypeHandler.SendName: Skype refused the link: " + FLastError);
      break;
    }
    if (TicksSince(start) >= kNameRetryForMs) {
      WriteLog(1, "TOmbrelSkypeHandler.SendName: Skype is still not logged in; giving up for now");
      break;
    }
    WriteLog(2, "TOmbrelSkypeHandler.SendName: Skype is not logged in yet; asking again");
    Pump(kNameRetryMs);
    if (GShuttingDown) return false;
  }
  // Skype keeps the window but will not talk: no link, and the ping asks
  // again later.
  FAttached = false;
  // With FHadAttached false, the next ping's reattach waits up to 60 s instead of 100 ms.
  FHadAttached = false;
  SetAppStatus(AppStatus::CannotAttach);
  return false;
}

// Attaching.

void TOmbrelSkypeHandler::BroadcastDiscover() {
  // Every window gets the Discover with the hidden window as wParam, so Skype's attach answer
  // comes back to it.
  desktop_.Broadcast(FDiscoverMsg, FMsgWindow, 0);
}

bool TOmbrelSkypeHandler::AttachToSkype(uint32_t timeout_ms) {
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: start");
  // An attach already running further up the stack is not started again; the caller gets false.
  if (FAttaching || GShuttingDown) return false;
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 1");
  if (!environment_.is_process_running("SKYPE.EXE")) {
    FHadAttached = false;
    // A link to a process that is gone is no link; on X11 a restarted Skype
    // may even get the old window's id back and swallow our texts.
    FAttached = false;
    GSkypeAPIWindowHandle = 0;
    SetAppStatus(AppStatus::SkypeNotRunning);
    return false;
  }
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 2");
  // A CannotAttach status stays as it is through the new attempt.
  if (GAppStatus != AppStatus::CannotAttach) SetAppStatus(AppStatus::Attaching);
  FAttaching = true;
  // Cleared on every way out, an exception included: left set, it would turn
  // every later attach and ping into nothing while the status reads attached.
  struct Release {
    TOmbrelSkypeHandler& link;
    ~Release() {
      link.FAttaching = false;
      link.FAttachTried = true;
    }
  } release{*this};
  // Kept so FHadAttached can be restored if Skype's window vanishes right after answering.
  const bool had_attached = FHadAttached;
  // Everything the previous Skype told or owed is forgotten before the Discover goes out.
  FConnStatus.clear();
  FAttached = false;
  search_answer_owed_ = false;
  search_error_.clear();
  WriteLog(2, "*********Attaching....");
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 3");
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: before PostMessage");
  BroadcastDiscover();
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: after PostMessage");
  // The Discover counts as a send; HandleAttachSuccessMessage's NoteReceived balances it.
  NoteSent();
  FLastDiscoverTime = FLastSendTime;
  last_discover_tick_ = last_send_tick_;
  const uint32_t start = loop_.clock().TickCount();
  if (!GShuttingDown) {
    const WaitCount counted(wait_depth_);
    // One pass of the loop lets a quick answer arrive before the first check; it is counted as a
    // wait so the owner does not free the link meanwhile.
    loop_.ProcessMessages();
  }
  StepProgress(5);
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 4");
  while (!GShuttingDown) {
    if (FAttached) {
      // The first attach date is set only once, while its days are still 0.
      if (FFirstAttachTime.days == 0) FFirstAttachTime = Now();
      WriteLog(1, "TOmbrelSkypeHandler.AttachToSkype: FOmbrelRecorder.Recording = False");
      SetAppStatus(AppStatus::Attached);
      FHadAttached = true;
      try {
        SetGaveSkypePermission();
      } catch (const std::exception& error) {
        WriteLog(1, std::string("TOmbrelSkypeHandler.AttachToSkype: ") + error.what());
      }
      UninjectLibraryFromSkype();
      if (!InjectLibraryIntoSkype()) {
        if (!FHookWarningShown) {
          FHookWarningShown = true;
          Ui().ShowMessage(
              platform::MessageBoxKind::Warning,
              Tr("WARNING: Calls will not be recorded due to problem communicating with Skype.  If this "
                 "is your first time using Dravenly, and you have configured your anti-virus with "
                 "\"real time\" or \"on access\" detection, please try again with that setting turned "
                 "off."),
              platform::MessageBoxButtons::Ok);
        }
        SetAppStatus(AppStatus::CannotAttach);
      }
      if (GShuttingDown) break;
      // Quiet: re-attaching from here would wait for this very attach. A
      // window that is gone already means Skype went away (or the answer
      // lied); keep looking until the time-out.
      if (!SendData("SEARCH ACTIVECALLS", SendMode::Quiet)) {
        WriteLog(1, "TOmbrelSkypeHandler.AttachToSkype: Skype's window " +
                        std::to_string(GSkypeAPIWindowHandle) + " went away right after attaching");
        FAttached = false;
        FHadAttached = had_attached;
        GSkypeAPIWindowHandle = 0;
        SetAppStatus(AppStatus::Attaching);
        continue;
      }
      // From here, the first CALLS or ERROR to arrive answers the search (see HandleText).
      search_answer_owed_ = true;
      WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: finish");
      return true;
    }
    // A getting-started window that appeared during the attach is closed, and the Discover is
    // repeated at once.
    if (desktop_.FindWindowByClass(kSkypeGettingStartedClass)) {
      CloseGettingStartedWindow();
      BroadcastDiscover();
    }
    // While Skype's authorisation window asks the user, it is brought forward, the status reads
    // CannotAttach and the Discover is not repeated.
    const platform::DesktopWindow acl_window = desktop_.FindWindowByClass(kSkypeAuthorisationClass);
    if (acl_window) {
      SetAppStatus(AppStatus::CannotAttach);
      desktop_.BringToForeground(acl_window);
    }
    // On time-out, a vanished Skype reads SkypeNotRunning and a running Skype that never linked
    // reads CannotAttach; otherwise the status set earlier in this attempt stays.
    if (TicksSince(start) > timeout_ms) {
      if (!environment_.is_process_running("SKYPE.EXE")) {
        FHadAttached = false;
        SetAppStatus(AppStatus::SkypeNotRunning);
      } else if (!FHadAttached) {
        SetAppStatus(AppStatus::CannotAttach);
      }
      WriteLog(2, "*********Attach timed out");
      break;
    }
    Pump(10);
    if (GShuttingDown) break;
    // The Discover is rebroadcast at most about once a second; with the 2000 ms time-out of
    // EnsureSkypeRunningAndAttached, about one more goes out before giving up.
    if (TicksSince(last_discover_tick_) > 1000 && !acl_window) {
      BroadcastDiscover();
      FLastDiscoverTime = Now();
      last_discover_tick_ = loop_.clock().TickCount();
    }
    StepProgress(5);
  }
  return false;
}

void TOmbrelSkypeHandler::EnsureSkypeRunningAndAttached(int force) {
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Start");
  if (GShuttingDown) return;
  if (FAttaching) {
    WriteLog(2, "In WaitUntilNotAttachingToSkype");
    // The attach runs further up this thread's stack and cannot end before
    // we return; only its answer can come meanwhile.
    Wait([this] { return !FAttaching || FAttached; }, 60'000, 10);
    if (GShuttingDown) return;
    if (FAttaching && !FAttached) {
      WriteLog(2,
               "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: WaitUntilNotAttachingToSkype timed out");
      throw SkypeLinkError(
          Tr("There was a problem connecting to Skype.  Please restart Skype then try again."));
    }
    WriteLog(2, "WaitUntilNotAttachingToSkype: finish");
    if (FAttaching) return;  // answered; the attach up the stack introduces us
  }
  // force 1 drops the link even while it reads attached, so a fresh attach and introduction
  // follow.
  if (force == 1) FAttached = false;
  if (FAttached) return;
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Calling AttachToSkype");
  // A short 2 s try comes first. Only if it fails is Skype started (when not running) and then
  // given 60 s.
  if (!AttachToSkype(2000)) {
    if (GShuttingDown) return;
    // A Skype that runs may still be asking the user or logging in; a second
    // copy would take the link away from the user's own.
    if (!environment_.is_process_running("SKYPE.EXE")) {
      WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Calling RunSkype");
      RunSkype();
      if (GShuttingDown) return;
      WriteLog(
          2,
          "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Just did RunSkype, now calling AttachToSkype");
    } else {
      WriteLog(
          2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Skype runs, waiting longer for its answer");
    }
    if (!AttachToSkype(60'000)) {
      if (GShuttingDown) return;
      throw SkypeLinkError(Tr("Unable to initiate communication with Skype"));
    }
  }
  if (GShuttingDown) return;
  // When the introduction leaves FAttached false, as SendName does on a refused name, this is
  // raised as an error.
  StartLink();
  if (!FAttached && !GShuttingDown) throw SkypeLinkError(Tr("Unable to initiate communication with Skype"));
}

void TOmbrelSkypeHandler::RunSkype() {
  // A Skype started here has never linked, so a ping-driven reattach uses the 60 s time-out.
  FHadAttached = false;
  const std::string path = ReadSkypePath();
  WriteLog(2, "TOmbrelSkypeHandler.RunSkype: exe = " + path);
  if (path.empty()) throw SkypeLinkError(Tr("Skype is not installed"));
  if (GShuttingDown) return;
  FWeStartedSkype = true;
  environment_.start_program(path, {"/nosplash"});
  // Waits up to 30 s, polling every 100 ms, for Skype's main window; a time-out is only logged,
  // and the caller's attach still runs.
  if (!Wait([this] { return GetSkypeMainWindowHandle() != 0; }, 30'000, 100) && !GShuttingDown)
    WriteLog(1, "TOmbrelSkypeHandler.WaitUntilSkypeIsRunning: Timed out waiting for Skype to start");
}

bool IsSkypeWindow(platform::DesktopWindows& desktop, const SkypeEnvironment& environment,
                   platform::DesktopWindow window) {
  // A window counts as Skype's only when its owner process id is positive and that process's image
  // name matches skype.exe.
  const pid_t owner = desktop.OwnerProcess(window);
  return owner > 0 && platform::ImageNamesMatch(environment.process_image_name(owner), "skype.exe");
}

platform::DesktopWindow FindSkypeMainWindow(platform::DesktopWindows& desktop,
                                            const SkypeEnvironment& environment,
                                            const std::function<void(int, const std::string&)>& log) {
  // The main-window class is tried first. Then come top-level windows of class TApplication, and
  // only after them tSkMainForm, each needing a title that starts with skype in any case and a
  // skype.exe process.
  platform::DesktopWindow result = desktop.FindWindowByClass(kSkypeMainWindowClass);
  if (result) return result;
  const auto windows = desktop.TopLevelWindows();
  for (const char* wanted : {"TApplication", "tSkMainForm"}) {
    for (const auto& info : windows) {
      if (info.class_name != wanted) continue;
      // On a title shorter than five characters, substr takes the whole title, which then cannot
      // match.
      if (!platform::EqualsIgnoreCase(info.title.substr(0, 5), "skype")) continue;
      if (!platform::ImageNamesMatch(environment.process_image_name(info.pid), "skype.exe")) continue;
      log(2, "EnumWindowsProc: setting GV4SkypeWindowHandle to " + std::to_string(info.window) +
                 "; caption = " + info.title);
      return info.window;
    }
  }
  return 0;
}

std::string ReadSkypePath() {
  // The current user's key is read before the machine's; a key that opens ends the search even
  // when SkypePath is missing, giving an empty path.
  for (const auto root : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) {
    try {
      if (const auto key =
              platform::RegistryKey::Open(root, "Software\\Skype\\Phone", platform::RegAccess::ReadOnly))
        return key->ReadString("SkypePath").value_or("");
    } catch (const platform::RegistryError& error) {
      // A registry error on one root is logged, and the next root is tried.
      WriteLog(1, std::string("ReadSkypePath: ") + error.what());
    }
  }
  return {};
}

platform::DesktopWindow TOmbrelSkypeHandler::GetSkypeMainWindowHandle() {
  const platform::DesktopWindow result = FindSkypeMainWindow(
      desktop_, environment_, [](int level, const std::string& text) { WriteLog(level, text); });
  WriteLog(2, "TOmbrelSkypeHandler.GetSkypeMainWindowHandle: Result = " + std::to_string(result));
  return result;
}

void TOmbrelSkypeHandler::MinimiseSkypeMainWindow() {
  if (const platform::DesktopWindow window = GetSkypeMainWindowHandle()) desktop_.Minimise(window);
}

void TOmbrelSkypeHandler::EnsureSkypeMainWindowIsOpen() {
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: start");
  // Only when no main window is found is Skype attached and sent CALL 0, waiting for a CALL text.
  if (!GetSkypeMainWindowHandle()) {
    WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: 1");
    EnsureSkypeRunningAndAttached(0);
    if (GShuttingDown) return;
    WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: 2");
    SendCommandAndWait("CALL", "0", "CALL");
  }
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: finish");
}

void TOmbrelSkypeHandler::EnsureSkypeIsOnline() {
  // Empty, CONNECTING or PAUSING may still turn ONLINE; any other status is treated as final.
  auto unsettled = [this] {
    return FConnStatus.empty() || FConnStatus == "CONNECTING" || FConnStatus == "PAUSING";
  };
  for (int pass = 1; pass <= 2; ++pass) {
    // Example: with FConnStatus OFFLINE the wait is skipped, the first pass reattaches with force,
    // and the second pass throws if the status is still not ONLINE.
    if (unsettled()) {
      const uint32_t start = loop_.clock().TickCount();
      while (TicksSince(start) < 30'000 && FConnStatus != "ONLINE") {
        Pump(100);
        if (GShuttingDown) return;
        StepProgress(5);
        // A status that settles on anything but ONLINE ends the wait at once with an error.
        if (!unsettled() && FConnStatus != "ONLINE")
          throw SkypeLinkError(Tr("Skype is not On-line.  Please ensure Skype is on-line then try again"));
      }
    }
    if (FConnStatus == "ONLINE") return;
    if (pass == 2) throw SkypeLinkError(Tr("Skype is not on-line."));
    EnsureSkypeRunningAndAttached(1);
    if (GShuttingDown) return;
  }
}

// The ping.

void TOmbrelSkypeHandler::OnPingTimer() {
  if (GShuttingDown) return;
  // The waits below keep the loop running, so the next tick can come while
  // this one still waits for a hung Skype; nesting them would never end.
  if (in_ping_) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(in_ping_);
  try {
    if (FPingCount < 10) {
      ++FPingCount;
      WriteLog(2, "Logging first ten ping timer events: event no: " + std::to_string(FPingCount));
    }
    // The first tick came after 1 s; from here on the ticks come every 10 s.
    if (ping_interval_ms_ != 10'000) {
      ping_interval_ms_ = 10'000;
      loop_.SetTimer(timer_window_, kPingTimerId, ping_interval_ms_);
    }
    // While an attach or the introduction holds the link, no ping is sent.
    if (FAttaching || FIntroducing) return;
    // Sent after the last receipt; signed, as the tick wraps.
    const bool answer_owed = static_cast<int32_t>(last_send_tick_ - last_receive_tick_) > 0;
    // Example: a send at tick 20 after a receipt at tick 4294967290 gives a difference of 26, so
    // an answer is owed despite the wrap. The ping fails when 11 s pass with no text, or at once
    // when the link is down.
    if (answer_owed && (TicksSince(last_receive_tick_) > 11'000 || !FAttached)) {
      WriteLog(2, "OnPingTimer: Didn't receive PONG from Skype in time - calling OnSkypePingFailed");
      if (!FAttached) {
        // Without a link the next tick comes after 1 s, and that tick sets 10 s again.
        ping_interval_ms_ = 1000;
        loop_.SetTimer(timer_window_, kPingTimerId, ping_interval_ms_);
      }
      OnSkypePingFailed();
      return;
    }
    if (FPingCount <= 10) WriteLog(2, "Calling SendPingToSkype");
    if (SendPingToSkype()) {
      // The upkeep runs only after a PING went out.
      PurgeStoredObjects();
      CheckSiblingProduct();
    } else {
      WriteLog(2, "OnPingTimer: Unable to send PING to Skype - calling OnSkypePingFailed");
      OnSkypePingFailed();
    }
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.OnPingTimer raised exception: ") + error.what());
  }
}

bool TOmbrelSkypeHandler::SendPingToSkype() {
  // Only the PING is quiet: its failure is returned, while the later sends retry and reattach as
  // normal sends.
  if (!SendData("PING", SendMode::Quiet)) return false;
  SendData("GET USERSTATUS");
  if (FCreditRefreshDue) {
    FCreditRefreshDue = false;
    SendData("GET PROFILE PSTN_BALANCE_CURRENCY");
    SendData("GET PROFILE PSTN_BALANCE");
  }
  return true;
}

void TOmbrelSkypeHandler::OnSkypePingFailed() {
  // Contacts are shown offline even when an attach is already running.
  if (owner_) owner_->ShowAllContactsOffline();
  if (FAttaching) return;
  WriteLog(2, "PING Failed - reattaching");
  // A link that was up retries quickly on every tick while Skype runs.
  if (AttachToSkype(FHadAttached ? 100 : 60'000) && !GShuttingDown) StartLink();
}

void TOmbrelSkypeHandler::StopAllTimers() {
  WriteLog(2, "TOmbrelSkypeHandler.StopAllTimers: start");
  // The timer window stays; after this no tick comes unless the timer is set again.
  loop_.KillTimer(timer_window_, kPingTimerId);
  WriteLog(2, "TOmbrelSkypeHandler.StopAllTimers: finish");
}

}  // namespace dravenly
