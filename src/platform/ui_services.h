#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dravenly {
// The options' working copy (src/options); the dialog that edits it lives
// with the windows.
class TOmbrelOptionsDlgHandler;
}  // namespace dravenly

namespace dravenly::platform {

enum class MessageBoxKind { Error, Warning, Information, Confirmation };
enum class MessageBoxButtons { Ok, OkCancel, YesNo };
enum class MessageBoxResult { Ok, Cancel, Yes, No };

// The two "Please wait..." windows: the one of the Skype link, options and
// wizard, and the one of the Skype connector and the authorisation guides.
enum class ProgressWindow { Main, Connector };

// A small modal dialog with a heading and one link that opens `url` with the
// shell when clicked (the one shown when a recording cannot be started).
struct LinkDialogTexts {
  std::string caption;
  std::string heading;
  std::string link;
  std::string url;
};

// What code below the windows may ask of the user interface. The program
// wires the real windows in at start-up; tests use ScriptedUiServices
// (scripted_ui_services.h).
// Texts arrive translated.
enum class SkypePermissionGuide { OldSkype, Skype38, Skype40 };

// What the "recorded for you" window says of a call just filed.
struct RecordedConversation {
  std::string other_party_name;
  std::string other_party_address;
  std::string file_name;
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Modal; returns the button pressed (closing the box counts as Cancel/No).
  virtual MessageBoxResult ShowMessage(MessageBoxKind kind, std::string_view text,
                                       MessageBoxButtons buttons) = 0;

  // Modal "How to get recording going" dialog; returns when it is closed.
  virtual void ShowProblemRecording(const LinkDialogTexts& texts) = 0;

  // The guide through allowing the program in Skype, for Skype's version;
  // its result: 1 granted, 2 granted but a restart is needed, 3 a restart is
  // needed for Skype's window to appear, anything else nothing to do. Where
  // there are no windows nothing is shown (0).
  virtual int ShowSkypePermissionGuide(SkypePermissionGuide /*guide*/) { return 0; }
  // The modal "Please wait..." window shown while the first attach to Skype
  // runs: it closes once `attach_finished` holds, 30 s at the latest.
  // Nothing where there are no windows.
  virtual void ShowInitialAttachDialog(const std::function<bool()>& /*attach_finished*/) {}
  // The modal start-up wizard; nothing where there are no windows.
  virtual void ShowStartupWizard() {}
  // The modal options dialog (its screen-reader variant when asked) over
  // the handler's working copy. OK runs `confirm`, which saves: when it
  // returns false the dialog stays open with the user's choices. True when
  // the dialog closed confirmed; false, and nothing shown, where there are
  // no windows.
  virtual bool ShowOptionsDialog(bool /*screen_reader*/, TOmbrelOptionsDlgHandler& /*handler*/,
                                 const std::function<bool()>& /*confirm*/) {
    return false;
  }
  // The About box; nothing where there are no windows.
  virtual void ShowAboutBox() {}

  virtual void OpenProgress(ProgressWindow window, std::string_view message, bool show_at_once) = 0;
  virtual void SetProgress(ProgressWindow window, std::string_view message, int position, int maximum) = 0;
  virtual void StepProgress(ProgressWindow window, int amount) = 0;
  virtual void CloseProgress(ProgressWindow window) = 0;

  // False when the desktop could not be asked to open it.
  virtual bool OpenUrl(std::string_view url) = 0;
  virtual bool OpenFile(std::string_view path) = 0;

  // Modeless "The conversation was recorded for you"; shows nothing where
  // there are no windows.
  virtual void ShowConversationRecorded(const RecordedConversation& /*conversation*/) {}

  // The modeless "Voice Mail Playback" dialog, shown while Skype plays one
  // of its voice mails for the user.
  class VoiceMailDialog {
   public:
    // What the dialog asks of the Skype link.
    class Link {
     public:
      // False once no voice mail is being played any more.
      virtual bool IsPlayingVoiceMail() const = 0;
      // The dialog closes (its button, or Close()): the playback stops. The
      // dialog is gone once this returns.
      virtual void VoiceMailDialogClosed() = 0;

     protected:
      ~Link() = default;
    };
    virtual void SetDuration(int seconds) = 0;
    // The first call starts the progress clock.
    virtual void PlaybackStarted() = 0;
    virtual void PlaybackFailed(std::string_view status) = 0;
    // Closes and frees the dialog; Link::VoiceMailDialogClosed runs before
    // it returns, never later.
    virtual void Close() = 0;

   protected:
    ~VoiceMailDialog() = default;
  };
  // Shows the dialog, which frees itself when it closes; null where there
  // are no windows.
  virtual VoiceMailDialog* ShowVoiceMailDialog(VoiceMailDialog::Link& /*link*/) { return nullptr; }
};

// Answers every message box with the choice that changes nothing (Ok,
// Cancel or No) and shows nothing: the user interface of headless runs.
class HeadlessUiServices final : public UiServices {
 public:
  MessageBoxResult ShowMessage(MessageBoxKind kind, std::string_view text,
                               MessageBoxButtons buttons) override;
  void ShowProblemRecording(const LinkDialogTexts&) override {}
  void OpenProgress(ProgressWindow, std::string_view, bool) override {}
  void SetProgress(ProgressWindow, std::string_view, int, int) override {}
  void StepProgress(ProgressWindow, int) override {}
  void CloseProgress(ProgressWindow) override {}
  bool OpenUrl(std::string_view) override { return true; }
  bool OpenFile(std::string_view) override { return true; }
};

// The button of `buttons` that leaves everything as it is.
MessageBoxResult AnswerThatChangesNothing(MessageBoxButtons buttons);

}  // namespace dravenly::platform
