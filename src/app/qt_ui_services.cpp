/*
 * Implements the user-interface services on Qt. Boxes and dialogs shown modally go through
 * RunModal, which records each one in `modal_` while its `exec()` runs, so ModalWindowOpen can
 * report open ones and CloseModalWindows can reject them, innermost first. The progress calls are
 * routed by window kind to one of two TOmbrelProgressDlg objects, each driving its own
 * QtProgressView. URLs and files both end in `opener_`, which defaults to QDesktopServices. The
 * conversation notice is the one window created with `new`; it is held through a QPointer and is
 * not tracked as modal.
 */
#include "app/qt_ui_services.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <algorithm>
#include <memory>

#include "app/link_dialog.h"
#include "core/diagnostic_log.h"
#include "core/ombrel_handler.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "guides/forms/guide_window.h"
#include "guides/forms/vc_creation_dialog.h"
#include "guides/skype_guide_connector.h"
#include "options/forms/options_dlg_form.h"
#include "updates/forms/about_box.h"
#include "wizard/forms/initial_attach_dialog.h"
#include "wizard/forms/startup_wizard_form.h"

namespace dravenly::app {

using platform::MessageBoxButtons;
using platform::MessageBoxKind;
using platform::MessageBoxResult;
using platform::ProgressWindow;

namespace {

// A value outside the four enumerators falls through the switch and gets no icon.
QMessageBox::Icon IconOf(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Error:
      return QMessageBox::Critical;
    case MessageBoxKind::Warning:
      return QMessageBox::Warning;
    case MessageBoxKind::Information:
      return QMessageBox::Information;
    case MessageBoxKind::Confirmation:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// A value outside the three enumerators falls through and gets a lone Ok button.
QMessageBox::StandardButtons ButtonsOf(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::Ok:
      return QMessageBox::Ok;
    case MessageBoxButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageBoxButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
  }
  return QMessageBox::Ok;
}

// The button clicked; no button (the box ended by CloseModalWindows) counts
// as closing it.
MessageBoxResult ResultOf(QMessageBox::StandardButton clicked, MessageBoxButtons buttons) {
  // A box rejected without a click arrives here as NoButton and takes the default branch.
  switch (clicked) {
    case QMessageBox::Ok:
      return MessageBoxResult::Ok;
    case QMessageBox::Cancel:
      return MessageBoxResult::Cancel;
    case QMessageBox::Yes:
      return MessageBoxResult::Yes;
    case QMessageBox::No:
      return MessageBoxResult::No;
    default:
      return platform::AnswerThatChangesNothing(buttons);
  }
}

// The default opener; it passes on QDesktopServices' success flag.
bool OpenWithDesktop(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

}  // namespace

// An empty `opener` is replaced, so `opener_` is never empty. The progress objects bind to the
// views, which are declared before them in the class and so are constructed first.
QtUiServices::QtUiServices(platform::Clock& clock, UrlOpener opener)
    : opener_(opener ? std::move(opener) : UrlOpener(OpenWithDesktop)),
      main_progress_(ProgressWindow::Main, clock, main_view_),
      connector_progress_(ProgressWindow::Connector, clock, connector_view_) {}

// `data()` is null once the notice has freed itself, and deleting null does nothing.
QtUiServices::~QtUiServices() {
  delete notice_.data();
}

// The dialog is recorded before `exec()`, so CloseModalWindows can reach it while it runs. Nested
// calls push on top, which keeps `modal_` ordered from outermost to innermost. Afterwards the call
// removes this dialog and any entry whose dialog has since been destroyed.
int QtUiServices::RunModal(QDialog& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  modal_.emplace_back(&dialog);
  const int code = dialog.exec();
  std::erase_if(modal_, [&](const QPointer<QDialog>& open) { return open == &dialog || open.isNull(); });
  return code;
}

MessageBoxResult QtUiServices::ShowMessage(MessageBoxKind kind, std::string_view text,
                                           MessageBoxButtons buttons) {
  QMessageBox box;
  box.setIcon(IconOf(kind));
  box.setWindowTitle(QGuiApplication::applicationDisplayName());
  // Qt guesses markup from the text otherwise, and the texts carry names and
  // paths from outside.
  box.setTextFormat(Qt::PlainText);
  // The length is passed explicitly because the string_view need not end in a null character.
  box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  box.setStandardButtons(ButtonsOf(buttons));
  // The exec code is ignored; the answer is read from the button that was clicked.
  RunModal(box);
  QAbstractButton* clicked = box.clickedButton();
  // A null `clickedButton` (a reject from CloseModalWindows) becomes NoButton.
  return ResultOf(clicked ? box.standardButton(clicked) : QMessageBox::NoButton, buttons);
}

void QtUiServices::ShowProblemRecording(const platform::LinkDialogTexts& texts) {
  LinkDialog dialog(texts, [this, url = texts.url] { OpenUrl(url); });
  RunModal(dialog);
}

bool QtUiServices::ShowOptionsDialog(bool screen_reader, TOmbrelOptionsDlgHandler& handler,
                                     const std::function<bool()>& confirm) {
  // The dialog is held on the heap, through the base type, because the variant is chosen at run
  // time.
  std::unique_ptr<QDialog> dialog;
  // The folder chooser is tracked too: Quit must never wait for its answer.
  FolderChooser choose_folder = SystemFolderChooser([this](QDialog& chooser) { return RunModal(chooser); });
  if (screen_reader)
    dialog = std::make_unique<TOmbrelOptionsDlg_VI_>(handler, confirm, std::move(choose_folder));
  else
    dialog = std::make_unique<TOmbrelOptionsDlg_>(handler, confirm, std::move(choose_folder));
  // Only Accepted counts as true, so a dialog ended by CloseModalWindows returns false.
  return RunModal(*dialog) == QDialog::Accepted;
}

void QtUiServices::ShowStartupWizard() {
  // The wizard is skipped entirely when either global is missing.
  if (!GOmbrelHandler || !GOmbrelHelper) return;
  TOmbrelStartupWizard_ wizard(StartupWizardServicesFor(*GOmbrelHandler, *GOmbrelHelper));
  RunModal(wizard);
}

void QtUiServices::ShowInitialAttachDialog(const std::function<bool()>& attach_finished) {
  TInitialSkypeAttachDialog_ dialog(attach_finished, CoreClock());
  RunModal(dialog);
}

void QtUiServices::ShowAboutBox() {
  TOmbrelAboutBox_ box;
  RunModal(box);
}

// The objects are destroyed in reverse order of declaration: the window goes first, then the
// guide, then the connector. Each therefore outlives whatever refers to it.
int QtUiServices::ShowSkypePermissionGuide(platform::SkypePermissionGuide kind) {
  const std::unique_ptr<guides::GuideConnector> connector =
      guide_connector_maker_ ? guide_connector_maker_() : guides::OpenSkypeGuideConnector();
  // Without a connector nothing is shown, and the guide's no-result value is returned.
  if (!connector) return guides::kNoResult;
  guides::THandHoldingGuide guide(kind, *connector);
  // When the guide cannot be prepared, its result is returned without opening a window.
  if (!guide.PrepareToShow()) return guide.result();
  const std::unique_ptr<guides::TGuideWindow> window = guides::MakeGuideWindow(guide);
  RunModal(*window);
  return guide.result();
}

guides::TVCCreationDialog_* QtUiServices::ConversationNotice() const {
  // The cast holds because `notice_` is only ever assigned a TVCCreationDialog_. It yields null
  // before the first notice is created and after the notice has freed itself.
  return static_cast<guides::TVCCreationDialog_*>(notice_.data());
}

void QtUiServices::ShowConversationRecorded(const platform::RecordedConversation& conversation) {
  guides::TVCCreationDialog_* notice = ConversationNotice();
  // Once a notice has freed itself, the QPointer is null again, so the next call builds a fresh
  // notice.
  if (!notice) {
    notice_ = notice =
        new guides::TVCCreationDialog_([this](const std::string& folder) { return OpenFile(folder); },
                                       [] {
                                         // The second callback sets the suppress flag and saves
                                         // it.
                                         if (!GOmbrelHelper) return;
                                         GOmbrelHelper->FSuppressVcCreationDialog = true;
                                         try {
                                           GOmbrelHelper->SaveToRegistry();
                                         } catch (const std::exception& error) {
                                           // A failed save is logged at level 1 rather than
                                           // thrown, so the flag stays set for the rest of the run
                                           // anyway.
                                           WriteLog(1, std::string("TVCCreationDialog: the settings "
                                                                   "could not be saved: ") +
                                                           error.what());
                                         }
                                       });
  }
  // The notice is shown without RunModal, so CloseModalWindows never ends it.
  notice->Update(conversation);
}

bool QtUiServices::ModalWindowOpen() const {
  // Entries whose dialogs were destroyed count as closed. A rejected dialog whose `exec()` has not
  // yet returned still counts as open.
  return std::any_of(modal_.begin(), modal_.end(),
                     [](const QPointer<QDialog>& open) { return !open.isNull(); });
}

void QtUiServices::CloseModalWindows() {
  // A copy: ending a dialog may run code that opens or ends others.
  const std::vector<QPointer<QDialog>> open = modal_;
  // The copy is walked from its end, so the innermost dialog is rejected first. Null QPointers are
  // skipped.
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (QDialog* dialog = *it) dialog->reject();
}

TOmbrelProgressDlg& QtUiServices::Progress(ProgressWindow window) {
  // Any value other than Main selects the connector window.
  return window == ProgressWindow::Main ? main_progress_ : connector_progress_;
}

void QtUiServices::OpenProgress(ProgressWindow window, std::string_view message, bool show_at_once) {
  Progress(window).Open(message, show_at_once);
}

void QtUiServices::SetProgress(ProgressWindow window, std::string_view message, int position, int maximum) {
  Progress(window).Set(message, position, maximum);
}

void QtUiServices::StepProgress(ProgressWindow window, int amount) {
  Progress(window).Step(amount);
}

void QtUiServices::CloseProgress(ProgressWindow window) {
  Progress(window).Close();
}

bool QtUiServices::OpenUrl(std::string_view url) {
  // StrictMode rejects malformed input rather than repairing it.
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  // An empty URL is refused before the opener is asked.
  if (url.empty() || !parsed.isValid()) return false;
  return opener_(parsed);
}

bool QtUiServices::OpenFile(std::string_view path) {
  if (path.empty()) return false;
  const QString local = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  return opener_(QUrl::fromLocalFile(QFileInfo(local).absoluteFilePath()));
}

}  // namespace dravenly::app
