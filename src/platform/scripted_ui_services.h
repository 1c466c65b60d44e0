#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_services.h"

namespace dravenly::platform {

// Answers message boxes from a queue and records everything shown, for tests.
// With the queue empty it answers like HeadlessUiServices.
class ScriptedUiServices final : public UiServices {
 public:
  struct ShownMessage {
    MessageBoxKind kind;
    std::string text;
    MessageBoxButtons buttons;
  };

  void QueueAnswer(MessageBoxResult answer) { answers_.push_back(answer); }

  const std::vector<ShownMessage>& messages() const { return messages_; }
  // "open <message>" (" (shown)" added when shown at once), "set <message>
  // <position>/<maximum>", "step <n>", "close".
  const std::vector<std::string>& progress_events() const { return progress_events_; }
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<LinkDialogTexts>& problem_dialogs() const { return problem_dialogs_; }
  void Clear();

  MessageBoxResult ShowMessage(MessageBoxKind kind, std::string_view text,
                               MessageBoxButtons buttons) override;
  void ShowProblemRecording(const LinkDialogTexts& texts) override { problem_dialogs_.push_back(texts); }
  // The guide's result is the next queued one, else 0 (nothing to guide).
  int ShowSkypePermissionGuide(SkypePermissionGuide guide) override {
    guides_.push_back(guide);
    if (guide_results_.empty()) return 0;
    const int result = guide_results_.front();
    guide_results_.erase(guide_results_.begin());
    return result;
  }
  void QueueGuideResult(int result) { guide_results_.push_back(result); }
  const std::vector<SkypePermissionGuide>& guides() const { return guides_; }
  void ShowStartupWizard() override { ++wizards_; }
  void ShowInitialAttachDialog(const std::function<bool()>& attach_finished) override {
    dialogs_.push_back("initial attach");
    if (while_attach_dialog) while_attach_dialog(attach_finished);
  }
  // Runs while the initial attach dialog is open, with its closing test.
  std::function<void(const std::function<bool()>&)> while_attach_dialog;
  // The options dialog runs `while_options_dialog` on the handler, then
  // presses the queued buttons in turn: Cancel closes it, OK closes it when
  // the save succeeds and otherwise leaves it open for the next button. With
  // no button left it is cancelled.
  bool ShowOptionsDialog(bool screen_reader, TOmbrelOptionsDlgHandler& handler,
                         const std::function<bool()>& confirm) override;
  void QueueOptionsButton(MessageBoxResult button) { options_buttons_.push_back(button); }
  std::function<void(TOmbrelOptionsDlgHandler&)> while_options_dialog;
  void ShowAboutBox() override { dialogs_.push_back("about"); }
  const std::vector<std::string>& dialogs() const { return dialogs_; }
  int wizards() const { return wizards_; }
  void ShowConversationRecorded(const RecordedConversation& conversation) override {
    recorded_windows_.push_back(conversation);
  }
  const std::vector<RecordedConversation>& recorded_windows() const { return recorded_windows_; }
  void OpenProgress(ProgressWindow window, std::string_view message, bool show_at_once) override;
  void SetProgress(ProgressWindow window, std::string_view message, int position, int maximum) override;
  void StepProgress(ProgressWindow window, int amount) override;
  void CloseProgress(ProgressWindow window) override;
  bool OpenUrl(std::string_view url) override;
  bool OpenFile(std::string_view path) override;

 private:
  std::vector<MessageBoxResult> answers_;
  std::vector<ShownMessage> messages_;
  std::vector<std::string> progress_events_;
  std::vector<std::string> opened_;
  std::vector<LinkDialogTexts> problem_dialogs_;
  std::vector<RecordedConversation> recorded_windows_;
  std::vector<SkypePermissionGuide> guides_;
  std::vector<int> guide_results_;
  int wizards_ = 0;
  std::vector<std::string> dialogs_;
  std::vector<MessageBoxResult> options_buttons_;
};

}  // namespace dravenly::platform
