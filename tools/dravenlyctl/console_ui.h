#pragma once

#include <string_view>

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

}  // namespace dravenly::ctl
