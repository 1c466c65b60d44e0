/*
 * Implements the test double for UiServices. Message boxes, the options dialog and the permission
 * guide take their answers from queues that the test fills in advance, in first-in, first-out
 * order. Every call is added to a record that the test reads afterwards. Progress calls are stored
 * as short text events, and URL and file opens are recorded and reported as opened.
 */
#include "platform/scripted_ui_services.h"

namespace dravenly::platform {

void ScriptedUiServices::Clear() {
  answers_.clear();
  messages_.clear();
  progress_events_.clear();
  opened_.clear();
  problem_dialogs_.clear();
}

MessageBoxResult ScriptedUiServices::ShowMessage(MessageBoxKind kind, std::string_view text,
                                                 MessageBoxButtons buttons) {
  messages_.push_back({kind, std::string(text), buttons});
  // Each message uses up one queued answer, taken from the front. A test therefore queues answers
  // in the order the code under test will show the boxes.
  if (!answers_.empty()) {
    const MessageBoxResult answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }
  // With the queue empty, the answer comes from AnswerThatChangesNothing for these buttons.
  return AnswerThatChangesNothing(buttons);
}

void ScriptedUiServices::OpenProgress(ProgressWindow, std::string_view message, bool show_at_once) {
  // For example, a window opened with "Saving" and show_at_once set is recorded as "open Saving
  // (shown)".
  progress_events_.push_back("open " + std::string(message) + (show_at_once ? " (shown)" : ""));
}

void ScriptedUiServices::SetProgress(ProgressWindow, std::string_view message, int position, int maximum) {
  progress_events_.push_back("set " + std::string(message) + " " + std::to_string(position) + "/" +
                             std::to_string(maximum));
}

void ScriptedUiServices::StepProgress(ProgressWindow, int amount) {
  progress_events_.push_back("step " + std::to_string(amount));
}

void ScriptedUiServices::CloseProgress(ProgressWindow) {
  progress_events_.push_back("close");
}

bool ScriptedUiServices::OpenUrl(std::string_view url) {
  opened_.emplace_back(url);
  // Always reports success, because nothing is really opened.
  return true;
}

bool ScriptedUiServices::OpenFile(std::string_view path) {
  opened_.emplace_back(path);
  return true;
}

bool ScriptedUiServices::ShowOptionsDialog(bool screen_reader, TOmbrelOptionsDlgHandler& handler,
                                           const std::function<bool()>& confirm) {
  dialogs_.push_back(screen_reader ? "options (screen reader)" : "options");
  // The hook runs before any button is pressed, so it can change the handler's state first.
  if (while_options_dialog) while_options_dialog(handler);
  while (!options_buttons_.empty()) {
    const MessageBoxResult button = options_buttons_.front();
    options_buttons_.erase(options_buttons_.begin());
    // Any button other than Ok closes the dialog as cancelled.
    if (button != MessageBoxResult::Ok) return false;
    // When confirm refuses, the dialog stays open and the next queued button is pressed.
    if (confirm()) return true;
  }
  return false;
}

}  // namespace dravenly::platform
