#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravenly::platform {

enum class MessageBoxKind { Error, Warning, Information, Confirmation };
enum class MessageBoxButtons { Ok, OkCancel, YesNo };
enum class MessageBoxResult { Ok, Cancel, Yes, No };

// The two "Please wait..." windows: the one of the Skype link, options and
// wizard, and the one of the Skype connector and the authorisation guides.
enum class ProgressWindow { Main, Connector };

// What code below the windows may ask of the user interface. The program
// wires the real windows in at start-up; tests use ScriptedUiServices.
// Texts arrive translated.
class UiServices {
 public:
  virtual ~UiServices() = default;

  // Modal; returns the button pressed (closing the box counts as Cancel/No).
  virtual MessageBoxResult ShowMessage(MessageBoxKind kind, std::string_view text,
                                       MessageBoxButtons buttons) = 0;

  virtual void OpenProgress(ProgressWindow window, std::string_view message, bool show_at_once) = 0;
  virtual void SetProgress(ProgressWindow window, std::string_view message, int position, int maximum) = 0;
  virtual void StepProgress(ProgressWindow window, int amount) = 0;
  virtual void CloseProgress(ProgressWindow window) = 0;

  // False when the desktop could not be asked to open it.
  virtual bool OpenUrl(std::string_view url) = 0;
  virtual bool OpenFile(std::string_view path) = 0;
};

// Answers message boxes from a queue and records everything shown, for tests
// and for headless runs. With the queue empty it answers Ok, Cancel or No:
// the choice that changes nothing.
class ScriptedUiServices final : public UiServices {
 public:
  struct ShownMessage {
    MessageBoxKind kind;
    std::string text;
    MessageBoxButtons buttons;
  };

  void QueueAnswer(MessageBoxResult answer) { answers_.push_back(answer); }

  const std::vector<ShownMessage>& messages() const { return messages_; }
  // "open <message>", "set <message> <position>/<maximum>", "step <n>", "close".
  const std::vector<std::string>& progress_events() const { return progress_events_; }
  const std::vector<std::string>& opened() const { return opened_; }
  void Clear();

  MessageBoxResult ShowMessage(MessageBoxKind kind, std::string_view text,
                               MessageBoxButtons buttons) override;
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
};

}  // namespace dravenly::platform
