// The link's transport: the hidden message window, texts to Skype with
// retries, texts from Skype decoded and handed on, replies and their waits.
#include "skype/skype_link.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "skype/skype_text.h"

namespace dravenly {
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

constexpr uint32_t kSendRetryMs = 45'000;
constexpr uint32_t kReplyWaitMs = 4'000;
// Skype closes its getting-started window when asked; a window that stays
// must not hold the link forever.
constexpr uint32_t kGettingStartedCloseMs = 10'000;

}  // namespace

SkypeLink::SkypeLink(platform::MessageLoop& loop, platform::DesktopWindows& desktop,
                     SkypeEnvironment environment, AppStatusBoard& app_status, CallWindowPoster& call_window,
                     SkypeLinkHooks& hooks)
    : loop_(loop),
      desktop_(desktop),
      environment_(std::move(environment)),
      app_status_(app_status),
      call_window_(call_window),
      hooks_(hooks) {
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
       [this](platform::DesktopWindow sender) {
         return sender != 0 && sender == state_.SkypeAPIWindowHandle;
       }});
  state_.FSiblingInstalled = LoadSiblingInstalled();
}

SkypeLink::~SkypeLink() {
  try {
    desktop_.DestroyWindow(FMsgWindow);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.Destroy raised exception at point 2: ") + error.what());
  }
}

platform::OleDate SkypeLink::Now() const {
  return loop_.clock().Now();
}

void SkypeLink::NoteReceived() {
  state_.FLastReceiveTime = Now();
  state_.last_receive_tick = loop_.clock().TickCount();
}

void SkypeLink::NoteSent() {
  state_.FLastSendTime = Now();
  state_.last_send_tick = loop_.clock().TickCount();
}

bool SkypeLink::Wait(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t step_ms) {
  if (EndingProgram()) return false;
  const WaitCount counted(wait_depth_);
  loop_.WaitUntil([&] { return EndingProgram() || (done && done()); }, timeout_ms, step_ms);
  return !EndingProgram() && done && done();
}

void SkypeLink::ProcessMessagesOnce() {
  if (GShuttingDown) return;
  const WaitCount counted(wait_depth_);
  loop_.ProcessMessages();
}

void SkypeLink::StepProgress(int amount) {
  Ui().StepProgress(platform::ProgressWindow::Main, amount);
}

void SkypeLink::SetAppStatus(AppStatus status) {
  if (status == app_status_.Get()) return;
  WriteLog(2, "TOmbrelSkypeHandler.SetAppStatus: Status = " + std::to_string(AppStatusNumber(status)));
  app_status_.Set(status);
  call_window_.Post(kMsgRefreshCallWindow, 0);
}

// Messages of the hidden window.

void SkypeLink::OnWindowMessage(uint32_t message, uint32_t wparam, uint32_t lparam) {
  if (GShuttingDown) return;
  try {
    // An answer after the attach loop gave up is ignored; the next ping
    // attaches again.
    if (message != FAttachMsg || !state_.FAttaching) return;
    // Any client on the desktop sees our Discover and can answer it.
    if (!IsSkypeWindow(desktop_, environment_, wparam)) {
      WriteLog(1, "TOmbrelSkypeHandler.MessageHook: ignored an attach answer naming window " +
                      std::to_string(wparam) + ", which is not a window of a running Skype");
      return;
    }
    state_.last_attach_answer = lparam;
    if (lparam == 0) HandleAttachSuccessMessage(wparam);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.MessageHook raised exception at point: 4: ") + error.what());
  }
}

void SkypeLink::OnCopyData(platform::DesktopWindow sender, std::string_view bytes) {
  if (GShuttingDown) return;
  // Only Skype's own window speaks for Skype; any other client on the
  // desktop could otherwise make up calls. The window must still be Skype's:
  // once it is gone its id names nobody we trust.
  if (sender == 0 || sender != state_.SkypeAPIWindowHandle ||
      !IsSkypeWindow(desktop_, environment_, sender)) {
    WriteLog(3, "TOmbrelSkypeHandler.MessageHook: ignored a text from window " + std::to_string(sender));
    return;
  }
  try {
    HandleText(bytes);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.MessageHook raised exception at point: 3: ") + error.what());
  }
}

void SkypeLink::HandleText(std::string_view bytes) {
  std::string keyword, rest;
  ReceiveData(bytes, keyword, rest);
  const bool answers_search = search_answer_owed_ && (keyword == "CALLS" || keyword == "ERROR");
  if (answers_search) search_answer_owed_ = false;
  if (!answers_search || keyword != "ERROR") return hooks_.TextArrived(keyword, rest);
  // It ends no wait: the command waited for was sent after the search.
  const std::string waited_for_error = state_.FLastError;
  hooks_.TextArrived(keyword, rest);
  search_error_ = std::exchange(state_.FLastError, waited_for_error);
}

void SkypeLink::HandleAttachSuccessMessage(platform::DesktopWindow api_window) {
  if (!state_.FAttaching) return;  // an answer after the attach loop gave up
  // The first answer wins (Skype answers a repeated Discover again).
  if (state_.FAttached) {
    if (api_window != state_.SkypeAPIWindowHandle)
      WriteLog(1, "TOmbrelSkypeHandler.HandleAttachSuccessMessage: ignored a further answer naming window " +
                      std::to_string(api_window) + "; attached to " +
                      std::to_string(state_.SkypeAPIWindowHandle));
    return;
  }
  state_.SkypeAPIWindowHandle = api_window;
  WriteLog(2, "TOmbrelSkypeHandler.HandleAttachSuccessMessage: GSkypeAPIWindowHandle = " +
                  std::to_string(api_window));
  state_.FAttached = true;
  NoteReceived();
}

// Sending and receiving.

bool SkypeLink::SendData(const std::string& text, SendMode mode) {
  if (text.empty() || !state_.FAttached || GShuttingDown) return false;
  WriteLog(3, "TOmbrelSkypeHandler.SendData: AString is: " + HexDumpForLog(text));
  WriteLog(3, "TOmbrelSkypeHandler.SendData: sending data: " + HexDumpForLog(text));
  const uint32_t start = loop_.clock().TickCount();
  for (;;) {
    if (desktop_.SendCopyData(FMsgWindow, state_.SkypeAPIWindowHandle, text)) {
      WriteLog(2, "Sent: " + text);
      NoteSent();
      return true;
    }
    if (mode == SendMode::Quiet) return false;
    WriteLog(1, "SendMessage failed: \"" + text + "\" - attempting to reattach");
    if (state_.FIntroducing)
      throw SkypeLinkError(Tr("There was a problem sending introduction data to Skype: ") + text);
    // An attach further up this stack cannot finish while we wait for it.
    if (state_.FAttaching || TicksSince(start) >= kSendRetryMs)
      throw SkypeLinkError(Tr("There was a problem sending data to Skype: ") + text);
    Pump(2000);
    if (GShuttingDown) return false;
    EnsureSkypeRunningAndAttached(1);
    if (GShuttingDown || !state_.FAttached) return false;
  }
}

void SkypeLink::ReceiveData(std::string_view bytes, std::string& keyword, std::string& rest) {
  WriteLog(3, "TOmbrelSkypeHandler.ReceiveData: received data: " + HexDumpForLog(bytes));
  const std::string text = DecodeSkypeText(bytes);
  WriteLog(2, "Received: " + text);
  std::tie(keyword, rest) = SplitKeyword(text);
  if (IsPending(keyword)) ForgetPending(keyword);
  NoteReceived();
}

bool SkypeLink::IsPending(const std::string& reply_keyword) const {
  const auto& pending = state_.FPendingReplies;
  return std::find(pending.begin(), pending.end(), reply_keyword) != pending.end();
}

void SkypeLink::ForgetPending(const std::string& reply_keyword) {
  auto& pending = state_.FPendingReplies;
  pending.erase(std::find(pending.begin(), pending.end(), reply_keyword));
}

void SkypeLink::CloseGettingStartedWindow() {
  const platform::DesktopWindow window = desktop_.FindWindowByClass(kSkypeGettingStartedClass);
  if (!window) return;
  desktop_.Close(window);
  Wait([&] { return !desktop_.Exists(window); }, kGettingStartedCloseMs, 100);
}

void SkypeLink::SendCommandAndWait(const std::string& command, const std::string& argument,
                                   const std::string& reply_keyword) {
  AwaitReply(command, argument, reply_keyword, {});
}

SkypeLink::ReplyOutcome SkypeLink::AwaitReply(const std::string& command, const std::string& argument,
                                              const std::string& reply_keyword,
                                              const std::function<bool()>& also_done) {
  CloseGettingStartedWindow();
  state_.FLastError.clear();
  state_.FPendingReplies.push_back(reply_keyword);
  try {
    SendData(command + " " + argument);
  } catch (...) {
    if (IsPending(reply_keyword)) ForgetPending(reply_keyword);
    throw;
  }
  Wait([&] { return !IsPending(reply_keyword) || !state_.FLastError.empty() || (also_done && also_done()); },
       kReplyWaitMs, 10);
  const bool answered = !IsPending(reply_keyword) || (also_done && also_done());
  if (IsPending(reply_keyword)) ForgetPending(reply_keyword);
  if (!state_.FLastError.empty()) return ReplyOutcome::Error;
  if (answered) return ReplyOutcome::Replied;
  if (!GShuttingDown)
    state_.FLastError = "Timed out waiting for response from Skype to command: " + command + " " + argument;
  return ReplyOutcome::TimedOut;
}

void SkypeLink::NameRefused() {
  state_.FAttached = false;
  state_.FHadAttached = false;
  SetAppStatus(AppStatus::CannotAttach);
  hooks_.SkypeLost();
}

}  // namespace dravenly
