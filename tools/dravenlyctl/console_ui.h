#pragma once

#include <memory>
#include <string_view>

#include "platform/desktop_windows.h"
#include "platform/message_loop.h"
#include "platform/ui_services.h"

namespace dravenly::ctl {

// What the program would show the user in a window is printed on standard
// error; everything else is answered as a headless run would.
class ConsoleUi final : public platform::UiServices {
 public:
  platform::MessageBoxResult ShowMessage(platform::MessageBoxKind kind, std::string_view text,
                                         platform::MessageBoxButtons buttons) override;
  void ShowProblemRecording(const platform::LinkDialogTexts& texts) override {
    headless_.ShowProblemRecording(texts);
  }
  void OpenProgress(platform::ProgressWindow, std::string_view, bool) override {}
  void SetProgress(platform::ProgressWindow, std::string_view, int, int) override {}
  void StepProgress(platform::ProgressWindow, int) override {}
  void CloseProgress(platform::ProgressWindow) override {}
  bool OpenUrl(std::string_view) override { return false; }
  bool OpenFile(std::string_view) override { return false; }

 private:
  platform::HeadlessUiServices headless_;
};

// A command that runs the program's own parts: its loop and this console
// are the core's main loop and user interface while the session lasts.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  platform::PollMessageLoop& loop() { return loop_; }
  ConsoleUi& ui() { return ui_; }
  // The X desktop; nullptr after saying why there is none.
  std::unique_ptr<platform::DesktopWindows> OpenDesktop();

 private:
  platform::PollMessageLoop loop_;
  ConsoleUi ui_;
};

}  // namespace dravenly::ctl
