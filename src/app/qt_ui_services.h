#pragma once

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "app/progress_window.h"
#include "core/progress_dialog.h"
#include "guides/hand_holding_guide.h"
#include "platform/clock.h"
#include "platform/ui_services.h"

class QDialog;

namespace dravenly::guides {
class TVCCreationDialog_;
}

namespace dravenly::app {

// The user-interface services on Qt: message boxes, the link dialog, the
// Options dialog, the two progress windows and the desktop's opener.
//
// Boxes and dialogs run modally in Qt's own loop; the program's message loop
// keeps delivering its posts and timers meanwhile (see QtMessageLoop). Every
// one of them is tracked so that shutting down can end all the waits first:
// CloseModalWindows answers each as closing it would. The dialogs live on
// the stack of the call that shows them, so nothing returns into a freed
// object however the waits unwind.
class QtUiServices final : public platform::UiServices {
 public:
  // Hands a URL to the desktop; false when it could not.
  using UrlOpener = std::function<bool(const QUrl&)>;

  // `clock` times the progress windows' rules (the loop's clock). `opener`
  // defaults to QDesktopServices.
  explicit QtUiServices(platform::Clock& clock, UrlOpener opener = {});
  ~QtUiServices() override;

  platform::MessageBoxResult ShowMessage(platform::MessageBoxKind kind, std::string_view text,
                                         platform::MessageBoxButtons buttons) override;
  void ShowProblemRecording(const platform::LinkDialogTexts& texts) override;
  // The screen-reader variant when asked; tracked like every modal window.
  bool ShowOptionsDialog(bool screen_reader, TOmbrelOptionsDlgHandler& handler,
                         const std::function<bool()>& confirm) override;
  // Over the coordinator and the settings record, when both are there.
  void ShowStartupWizard() override;
  // Timed by the program's loop clock.
  void ShowInitialAttachDialog(const std::function<bool()>& attach_finished) override;

  // The guide runs modally, tracked like every other window, on a connector
  // of its own.
  int ShowSkypePermissionGuide(platform::SkypePermissionGuide guide) override;
  using GuideConnectorMaker = std::function<std::unique_ptr<guides::GuideConnector>()>;
  void SetGuideConnectorMaker(GuideConnectorMaker maker) { guide_connector_maker_ = std::move(maker); }
  // One notice serves every call; it is created on first use and frees
  // itself when closed.
  void ShowConversationRecorded(const platform::RecordedConversation& conversation) override;
  guides::TVCCreationDialog_* ConversationNotice() const;

  void OpenProgress(platform::ProgressWindow window, std::string_view message, bool show_at_once) override;
  void SetProgress(platform::ProgressWindow window, std::string_view message, int position,
                   int maximum) override;
  void StepProgress(platform::ProgressWindow window, int amount) override;
  void CloseProgress(platform::ProgressWindow window) override;

  // "About Dravenly", tracked like every modal window.
  void ShowAboutBox() override;

  bool OpenUrl(std::string_view url) override;
  bool OpenFile(std::string_view path) override;

  bool ModalWindowOpen() const;
  // Ends every box and dialog these services have open, innermost first;
  // each returns the answer closing it gives. The waits unwind as control
  // gets back to them.
  void CloseModalWindows();
  // Runs another window's dialog modally, tracked like these services' own;
  // its result.
  int ShowModal(QDialog& dialog) { return RunModal(dialog); }

 private:
  // Runs `dialog` modally while it is tracked.
  int RunModal(QDialog& dialog);
  TOmbrelProgressDlg& Progress(platform::ProgressWindow window);

  UrlOpener opener_;
  QtProgressView main_view_{platform::ProgressWindow::Main};
  QtProgressView connector_view_{platform::ProgressWindow::Connector};
  TOmbrelProgressDlg main_progress_;
  TOmbrelProgressDlg connector_progress_;
  std::vector<QPointer<QDialog>> modal_;
  GuideConnectorMaker guide_connector_maker_;
  QPointer<QDialog> notice_;
};

}  // namespace dravenly::app
