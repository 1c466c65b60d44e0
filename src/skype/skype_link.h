#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_globals.h"
#include "platform/desktop_windows.h"
#include "platform/message_loop.h"
#include "platform/ole_date.h"
#include "skype/skype_environment.h"

namespace dravenly {

enum class SendMode { Normal, Quiet };

// What the link asks of the parts above it. Every call may come from inside
// one of the link's waits.
class SkypeLinkHooks {
 public:
  virtual ~SkypeLinkHooks() = default;
  // An attach begins: what the previous Skype told holds no more.
  virtual void AttachStarting() = 0;
  // One text from Skype, split into its keyword and the rest.
  virtual void TextArrived(const std::string& keyword, const std::string& rest) = 0;
  // Attached (again): the program introduces itself.
  virtual void Introduce() = 0;
  // A ping went out: the upkeep that runs with it.
  virtual void Pinged() = 0;
  // The ping found Skype silent or gone.
  virtual void PingFailed() = 0;
  // Skype went away or refused the link: what it had in progress has ended.
  virtual void SkypeLost() {}
};

// The link's state, for reading; the link alone changes it.
struct LinkState {
  bool FAttached = false;
  bool FAttaching = false;
  bool FIntroducing = false;
  bool FHadAttached = false;
  bool FWeStartedSkype = false;
  bool FHookWarningShown = false;
  bool FAttachTried = false;
  bool FSiblingInstalled = false;
  std::vector<std::string> FPendingReplies;
  std::string FLastError;
  // Skype's API window: where every text goes, and the only window whose
  // texts count.
  platform::DesktopWindow SkypeAPIWindowHandle = 0;
  // Dates for showing; the rules measure on the ticks beside them.
  platform::OleDate FLastReceiveTime;
  platform::OleDate FLastSendTime;
  platform::OleDate FLastDiscoverTime;
  platform::OleDate FFirstAttachTime;
  uint32_t last_receive_tick = 0;
  uint32_t last_send_tick = 0;
  uint32_t last_discover_tick = 0;
  // The last attach answer Skype gave (lParam), for diagnostics; -1 for none.
  int64_t last_attach_answer = -1;
};

// The transport and the attach: the hidden message window, texts in and
// out, replies and their waits, finding, starting and attaching to Skype.
// Main thread only; every wait keeps the message loop running, so texts are
// handed to the hooks inside waits.
//
// Shutting down (GShuttingDown) ends every wait at once without handling
// another message, and the operations that waited stop: no Skype is started
// and no further command is sent.
class SkypeLink {
 public:
  enum class ReplyOutcome { Replied, Error, TimedOut };

  SkypeLink(platform::MessageLoop& loop, platform::DesktopWindows& desktop, SkypeEnvironment environment,
            AppStatusBoard& app_status, CallWindowPoster& call_window, SkypeLinkHooks& hooks);
  ~SkypeLink();
  SkypeLink(const SkypeLink&) = delete;
  SkypeLink& operator=(const SkypeLink&) = delete;

  const LinkState& State() const { return state_; }
  const SkypeEnvironment& Environment() const { return environment_; }
  uint32_t attach_message() const { return FAttachMsg; }
  uint32_t discover_message() const { return FDiscoverMsg; }
  platform::DesktopWindow message_window() const { return FMsgWindow; }

  // Transport.
  // True while one of the link's waits runs further up the stack.
  bool Waiting() const { return wait_depth_ > 0; }
  bool SendData(const std::string& text, SendMode mode = SendMode::Normal);
  void SendCommandAndWait(const std::string& command, const std::string& argument,
                          const std::string& reply_keyword);
  // SendCommandAndWait, whose wait also ends when `also_done` holds.
  ReplyOutcome AwaitReply(const std::string& command, const std::string& argument,
                          const std::string& reply_keyword, const std::function<bool()>& also_done);
  // One text from Skype, as it arrived: decoded, split and handed on.
  void HandleText(std::string_view bytes);
  // Skype's ERROR: it ends the wait for a reply.
  void NoteError(const std::string& text) { state_.FLastError = text; }
  // Handles messages until `done` holds (true), `timeout_ms` passes or the
  // program shuts down (false).
  bool Wait(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t step_ms);
  void Pump(uint32_t ms) { Wait({}, ms, ms); }
  void StepProgress(int amount);
  uint32_t TickCount() const { return loop_.clock().TickCount(); }
  uint32_t TicksSince(uint32_t start_tick) const { return platform::TicksSince(loop_.clock(), start_tick); }
  platform::OleDate Now() const;
  platform::Clock& clock() const { return loop_.clock(); }

  // The introduction's hold on the link.
  void SetIntroducing(bool introducing) { state_.FIntroducing = introducing; }
  // The ERROR that answered the attach's SEARCH ACTIVECALLS, if any.
  const std::string& SearchError() const { return search_error_; }
  // Once the name is answered, the search's answer cannot come any more.
  void SearchSettled() { search_answer_owed_ = false; }
  // Skype keeps the window but will not talk: no link, and the ping asks
  // again later.
  void NameRefused();

  // Attach.
  bool AttachToSkype(uint32_t timeout_ms);
  // Throws SkypeLinkError when Skype cannot be reached.
  void EnsureSkypeRunningAndAttached(int force);
  void RunSkype();
  void ForgetWeStartedSkype() { state_.FWeStartedSkype = false; }
  platform::DesktopWindow GetSkypeMainWindowHandle();
  void EnsureSkypeMainWindowIsOpen();
  void MinimiseSkypeMainWindow();
  void CheckSiblingProduct();
  // The capture library in the process of Skype's API window, and out again.
  bool InjectCaptureLibrary();
  void UninjectCaptureLibrary();
  // The capture library is in the Skype we are attached to.
  bool CaptureInjected() const { return capture_injected_; }

  // The application status: set here, told to the Call Details window.
  AppStatus CurrentAppStatus() const { return app_status_.Get(); }
  void SetAppStatus(AppStatus status);

 private:
  void OnWindowMessage(uint32_t message, uint32_t wparam, uint32_t lparam);
  void OnCopyData(platform::DesktopWindow sender, std::string_view bytes);
  void HandleAttachSuccessMessage(platform::DesktopWindow api_window);
  void ReceiveData(std::string_view bytes, std::string& keyword, std::string& rest);
  bool IsPending(const std::string& reply_keyword) const;
  void ForgetPending(const std::string& reply_keyword);
  void NoteReceived();
  void NoteSent();
  void BroadcastDiscover();
  // Forgets the previous link and asks every window for Skype.
  void StartDiscovery();
  void CloseGettingStartedWindow();
  // Attached: the status, the permission flag, the capture library and the
  // search for active calls. False when Skype's window went away at once.
  bool FinishAttach(bool had_attached);
  void InjectOrWarn();
  // The process of Skype's API window; 0 when there is none.
  pid_t SkypeProcess();
  // Not attached yet: closes Skype's windows that stand in the way.
  // True while Skype asks the user.
  bool ClearTheWay();
  void AttachTimedOut();
  // An attach runs further up the stack: waits for its answer. False when
  // the caller has nothing left to do.
  bool WaitUntilNotAttachingToSkype();
  // The second try: starts Skype when it is not running and waits a minute.
  bool AttachAtLength();
  void ProcessMessagesOnce();
  void LinkGone();
  bool LoadSiblingInstalled();

  platform::MessageLoop& loop_;
  platform::DesktopWindows& desktop_;
  SkypeEnvironment environment_;
  AppStatusBoard& app_status_;
  CallWindowPoster& call_window_;
  SkypeLinkHooks& hooks_;
  LinkState state_;
  uint32_t FAttachMsg = 0;
  uint32_t FDiscoverMsg = 0;
  platform::DesktopWindow FMsgWindow = 0;
  int wait_depth_ = 0;
  bool capture_injected_ = false;
  // Skype answers in order: until the attach's SEARCH ACTIVECALLS has its
  // answer (CALLS or ERROR), an ERROR answers that search, not a command
  // sent after it such as NAME.
  bool search_answer_owed_ = false;
  std::string search_error_;  // the search's ERROR, when it got one
};

}  // namespace dravenly
