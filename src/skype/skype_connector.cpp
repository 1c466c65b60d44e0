/*
 * Finds, starts and attaches to Skype through window messages. The constructor creates a hidden
 * message window and registers the discover and attach messages. Attach broadcasts discover and
 * waits while MessageHook turns each reply into a status. StartSkype launches the program and
 * waits for its main window. The free functions drive the global handler through starting,
 * attaching and going online behind a progress window, and report its state flags; shutting down
 * cuts each wait short.
 */
#include "skype/skype_connector.h"

#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "core/translate.h"
#include "platform/clock.h"

namespace dravenly {
namespace {

// How long Attach waits for a closed getting-started window to disappear before it goes on.
constexpr uint32_t kCloseWaitMs = 10'000;

void ConnectorLog(int level, const std::string& text) {
  WriteTransportLog(level, text);
}

}  // namespace

TSkypeConnector::TSkypeConnector(platform::MessageLoop& loop, platform::DesktopWindows& desktop,
                                 SkypeEnvironment environment)
    : loop_(loop), desktop_(desktop), environment_(std::move(environment)) {
  window_ =
      desktop_.CreateWindow("TMsgProcForm_", "MsgProcForm_",
                            {[this](uint32_t m, uint32_t w, uint32_t l) { MessageHook(m, w, l); }, {}, {}});
  discover_message_ = desktop_.RegisterMessage(kDiscoverMessage);
  attach_message_ = desktop_.RegisterMessage(kAttachMessage);
}

TSkypeConnector::~TSkypeConnector() {
  desktop_.DestroyWindow(window_);
}

bool TSkypeConnector::Pump(uint32_t ms) {
  // Waits up to `ms`, returning early once the program is ending; a false result tells callers to
  // give up.
  loop_.WaitUntil([] { return EndingProgram(); }, ms, ms);
  return !EndingProgram();
}

void TSkypeConnector::MessageHook(uint32_t message, uint32_t wparam, uint32_t lparam) {
  if (GShuttingDown) return;
  try {
    // Only the attach reply is handled: wparam names the answering window and lparam carries its
    // answer.
    if (message != attach_message_) return;
    // Any client on the desktop can answer Discover.
    if (!IsSkypeWindow(desktop_, environment_, wparam)) {
      ConnectorLog(1, "TSkypeConnector.MessageHook: ignored an answer naming window " +
                          std::to_string(wparam) + ", which is not a window of a running Skype");
      return;
    }
    // Answers 0 to 3 map to attached, pending, refused and not available; any other value counts
    // as no answer.
    switch (lparam) {
      case 0:
        status_ = kAttached;
        break;
      case 1:
        status_ = kPending;
        break;
      case 2:
        status_ = kRefused;
        break;
      case 3:
        status_ = kNotAvailable;
        break;
      default:
        status_ = kNoAnswer;
        break;
    }
  } catch (const std::exception& error) {
    // Errors are logged and swallowed so that none escapes the message hook.
    ConnectorLog(1, std::string("TSkypeConnector.MessageHook raised exception: ") + error.what());
  }
}

platform::DesktopWindow TSkypeConnector::GetSkypeMainWindowHandle() {
  const platform::DesktopWindow result = FindSkypeMainWindow(desktop_, environment_, ConnectorLog);
  ConnectorLog(2, "TSkypeConnector.GetSkypeMainWindowHandle: Result = " + std::to_string(result));
  return result;
}

bool TSkypeConnector::StartSkype() {
  // A running Skype process counts as success, without checking for its main window.
  if (environment_.is_process_running("Skype.exe")) return true;
  const std::string path = ReadSkypePath();
  // Without a stored path Skype cannot be started.
  if (path.empty() || GShuttingDown) return false;
  platform::UiServices& ui = Ui();
  ui.SetProgress(platform::ProgressWindow::Connector, Tr("Starting Skype..."), 5, 15);
  environment_.start_program(path, {"/nosplash"});
  ui.StepProgress(platform::ProgressWindow::Connector, 5);
  // Polls every 20 ms, for up to 20 s, until Skype's main window appears or the program ends.
  loop_.WaitUntil([this] { return EndingProgram() || GetSkypeMainWindowHandle() != 0; }, 20'000, 20);
  return !GShuttingDown && GetSkypeMainWindowHandle() != 0;
}

bool TSkypeConnector::Attach() {
  // The busy flag refuses a nested Attach started while this one pumps messages; Release clears
  // the flag on every return path.
  if (busy_) return false;
  busy_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{busy_};
  platform::UiServices& ui = Ui();

  if (const platform::DesktopWindow welcome = desktop_.FindWindowByClass(kSkypeGettingStartedClass)) {
    desktop_.Close(welcome);
    loop_.WaitUntil([&] { return EndingProgram() || !desktop_.Exists(welcome); }, kCloseWaitMs, 20);
    if (GShuttingDown) return false;
  }
  auto broadcast = [this] {
    desktop_.Broadcast(discover_message_, window_, 0);
    last_discover_ = loop_.clock().TickCount();
  };
  if (GShuttingDown) return false;
  // While the authorisation window is showing, no discover is sent. Otherwise the status is reset
  // first, so an earlier answer is not taken for this one.
  if (!desktop_.FindWindowByClass(kSkypeAuthorisationClass)) {
    status_ = kNoAnswer;
    broadcast();
  }
  loop_.ProcessMessages();
  ui.StepProgress(platform::ProgressWindow::Connector, 5);
  const uint32_t start = loop_.clock().TickCount();
  // Ends on attached or refused. While the authorisation window shows, it is brought to the front
  // and the limit is 60 s; without it the limit is 10 s and discover is re-sent after each second
  // without a broadcast. With no reply at all, that means about ten broadcasts and then false.
  for (;;) {
    if (status_ == kAttached) return true;
    if (status_ == kRefused) return false;
    if (const platform::DesktopWindow acl = desktop_.FindWindowByClass(kSkypeAuthorisationClass)) {
      desktop_.BringToForeground(acl);
      if (platform::TicksSince(loop_.clock(), start) > 60'000) return false;
    } else {
      if (platform::TicksSince(loop_.clock(), start) > 10'000) return false;
      if (platform::TicksSince(loop_.clock(), last_discover_) > 1000) broadcast();
    }
    if (!Pump(100)) return false;
    ui.StepProgress(platform::ProgressWindow::Connector, 1);
  }
}

// Returns true only when no exception was raised and shutdown did not begin. Mode 1 minimises
// Skype only if the link started it.
bool StartSkypeIfNotRunning(int mode) {
  platform::UiServices& ui = Ui();
  const std::string message = Tr("Preparing Skype...");
  ui.OpenProgress(platform::ProgressWindow::Main, message, true);
  bool ok = false;
  try {
    ui.SetProgress(platform::ProgressWindow::Main, message, 10, 100);
    TOmbrelSkypeHandler* link = GSkypeHandler;
    if (!link) throw SkypeLinkError(Tr("Unable to initiate communication with Skype"));
    link->ForgetWeStartedSkype();
    link->EnsureSkypeRunningAndAttached(0);
    // Shutting down ends the link's waits early; what is left undone stays so.
    if (!GShuttingDown) {
      ui.SetProgress(platform::ProgressWindow::Main, message, 80, 100);
      link->EnsureSkypeIsOnline();
    }
    if (!GShuttingDown) {
      if (mode == 1 && link->State().FWeStartedSkype) link->MinimiseSkypeMainWindow();
      ok = true;
    }
  } catch (const std::exception& error) {
    WriteLog(1, std::string("Exception occurred in StartSkypeIfNotRunning: ") + error.what());
  }
  // The progress window closes on every path, including after an exception.
  ui.CloseProgress(platform::ProgressWindow::Main);
  return ok;
}

// Each query is false while there is no global handler.
bool IsSkypeAttached() {
  return GSkypeHandler && GSkypeHandler->State().FAttached;
}
bool IsSkypeAttaching() {
  return GSkypeHandler && GSkypeHandler->State().FAttaching;
}
bool IsSkypeIntroducing() {
  return GSkypeHandler && GSkypeHandler->State().FIntroducing;
}

}  // namespace dravenly
