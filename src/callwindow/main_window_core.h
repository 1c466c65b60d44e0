#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "callwindow/call_window_handler.h"
#include "callwindow/call_window_view.h"
#include "capture/rec_mon_channel.h"
#include "core/application_core.h"
#include "platform/desktop_windows.h"
#include "platform/message_loop.h"

namespace dravenly {

inline constexpr uint32_t kMsgHideTrayIcon = 1030;

// What the main window's form does for MainWindowCore, beyond what the call
// window handler asks of every view.
class MainWindowView : public CallWindowView {
 public:
  // Message 1030: hides the tray icon unless a call is shown.
  virtual void HideTrayIconUnlessCallShown() = 0;
  // The poll timer fired (every 1000 ms, every 40 ms while a recording is
  // monitored): the statistics update, or a whole refresh when due.
  virtual void Poll() = 0;
  // Quit: stops a playback and closes the program's other windows (the
  // explorer, dialogs, message boxes). True once none is open any more and
  // none of their waits is still on the stack.
  virtual bool CloseOtherWindows() = 0;
};

// What the main window is made with: the program's loop and desktop, and
// how its core is made (tests give a scripted Skype environment).
struct MainWindowServices {
  platform::MessageLoop& loop;
  platform::DesktopWindows& desktop;
  SkypeEnvironment environment = RealSkypeEnvironment();
  UpdatePrompt* update_prompt = nullptr;
  CallObserver* observer = nullptr;
  // The options' format windows; null: the audio format cannot be changed.
  FormatChooser* format_chooser = nullptr;
};

// The main window's side of start-up and shutdown, without the toolkit: both
// the Call Details window and its screen-reader twin own one. It makes the
// core, the call window handler and the window's message target (published
// as GCallWindowFormHandle), starts the core from a 10 ms timer once the loop
// runs, polls the monitor record through the view, and ends the program
// either by Quit (refused during a call) or, once, when the session ends
// without Quit (log-out, a stop signal).
class MainWindowCore {
 public:
  static constexpr uint32_t kStartupDelayMs = 10;
  static constexpr uint32_t kPollMs = 1000;
  static constexpr uint32_t kMonitorPollMs = 40;

  MainWindowCore(MainWindowServices services, MainWindowView& view);
  // FormDestroy: the shutdown when the program ended without Quit.
  ~MainWindowCore();
  MainWindowCore(const MainWindowCore&) = delete;
  MainWindowCore& operator=(const MainWindowCore&) = delete;

  // The window's creation: settings, handler, message target, the 10 ms
  // start-up timer. A settings error is shown as "Exception Occurred in
  // FormCreate: " + message and the window goes on.
  void FormCreate();
  // The window was shown: the poll timer runs from now on.
  void EnablePolling();

  // The user's Quit. False when refused (a call in progress). Otherwise the
  // other windows close first; the shutdown follows once their waits have
  // returned, then the loop ends.
  bool Quit();
  // The session ends without Quit (log-out, SIGTERM): files an active call
  // and ends the loop. Runs once; later calls do nothing.
  void EndedWithoutQuit();
  // Runs the core's shutdown once.
  void ShutdownApplication();

  TCallWindowHandler& Handler() { return *handler_; }
  TOmbrelHelper& Settings() { return core_.Settings(); }
  ApplicationCore& Core() { return core_; }
  // A copy of the monitor record; nothing when it cannot be read in time.
  std::optional<TRecMonCopy> ReadChannel();
  // False while the capture library is not in Skype.
  bool CaptureInjected() const;
  bool Monitoring() const { return monitoring_; }
  bool Started() const { return started_; }

 private:
  intptr_t OnMessage(const platform::Message& message);
  void OnStartupTimer();
  void OnPollTimer();
  void SetPollInterval(uint32_t interval_ms);
  void BeginEnding();
  void FinishEndingWhenWindowsClosed();

  MainWindowServices services_;
  MainWindowView& view_;
  ApplicationCore core_;
  GlobalAppStatus app_status_;
  AddinCallWindowCore handler_core_;
  std::unique_ptr<TCallWindowHandler> handler_;
  platform::WindowHandle window_;
  bool polling_ = false;
  bool monitoring_ = false;
  bool started_ = false;
  bool ending_ = false;
};

}  // namespace dravenly
