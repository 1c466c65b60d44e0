/*
 * Runs the options dialog over a TOmbrelOptionsDlgHandler that holds the edited copy of the
 * settings. Each user action goes through Change, which applies it to the handler, reloads every
 * control from the handler's copy and recomputes which controls are enabled, so the handler alone
 * decides what the dialog shows. The loading_ flag keeps signals raised during loading from
 * feeding back into the handler. OK runs CheckValidity and then the confirm callback, and closes
 * only if both pass. The two subclass constructors differ only in object name and Variant.
 */
#include "options/forms/options_dlg_form.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>

#include "core/runtime.h"
#include "core/system_utils.h"
#include "core/translate.h"
#include "forms/form_helpers.h"
#include "options/forms/options_dlg_form_parts.h"
#include "options/options_dlg_handler.h"
#include "platform/files.h"

namespace dravenly {

using forms::Q;

// Wraps a directory-only QFileDialog; run_modal, when given, runs it in place of exec(). Cancel or
// an empty selection gives nullopt.
FolderChooser SystemFolderChooser(std::function<int(QDialog&)> run_modal) {
  return [run_modal](QWidget* parent, const std::string& start) -> std::optional<std::string> {
    QFileDialog chooser(parent, QString(), Q(start));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    const int result = run_modal ? run_modal(chooser) : chooser.exec();
    if (result != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    return chooser.selectedFiles().front().toStdString();
  };
}

TOmbrelOptionsDlgBase_::TOmbrelOptionsDlgBase_(Variant variant, TOmbrelOptionsDlgHandler& handler,
                                               std::function<bool()> confirm, FolderChooser choose_folder,
                                               QWidget* parent)
    : QDialog(parent),
      variant_(variant),
      handler_(handler),
      confirm_(std::move(confirm)),
      choose_folder_(std::move(choose_folder)),
      c_(std::make_unique<Controls>()) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // The controls must exist before Connect wires their signals.
  BuildControls();
  Connect();
}

TOmbrelOptionsDlgBase_::~TOmbrelOptionsDlgBase_() = default;

TOmbrelOptionsDlg_::TOmbrelOptionsDlg_(TOmbrelOptionsDlgHandler& handler, std::function<bool()> confirm,
                                       FolderChooser choose_folder, QWidget* parent)
    : TOmbrelOptionsDlgBase_(Variant::Styled, handler, std::move(confirm), std::move(choose_folder), parent) {
  setObjectName("OmbrelOptionsDlg");
}

TOmbrelOptionsDlg_VI_::TOmbrelOptionsDlg_VI_(TOmbrelOptionsDlgHandler& handler, std::function<bool()> confirm,
                                             FolderChooser choose_folder, QWidget* parent)
    : TOmbrelOptionsDlgBase_(Variant::ScreenReader, handler, std::move(confirm), std::move(choose_folder),
                             parent) {
  setObjectName("OmbrelOptionsDlgVI");
}

void TOmbrelOptionsDlgBase_::Connect() {
  // on_click binds a checkbox's clicked signal to a handler setter through a member pointer; for
  // example, start_minimized calls SetStartMinimized(checked).
  const auto on_click = [this](QAbstractButton* button, void (TOmbrelOptionsDlgHandler::*setter)(bool)) {
    // clicked: the user's doing only, never the loading of the controls.
    connect(button, &QAbstractButton::clicked, this, [this, setter](bool checked) {
      Change([&](TOmbrelOptionsDlgHandler& h) { (h.*setter)(checked); });
    });
  };
  on_click(c_->start_with_windows, &TOmbrelOptionsDlgHandler::SetStartWithWindows);
  on_click(c_->start_minimized, &TOmbrelOptionsDlgHandler::SetStartMinimized);
  on_click(c_->auto_show, &TOmbrelOptionsDlgHandler::SetCallWindowAutoShow);
  on_click(c_->auto_hide, &TOmbrelOptionsDlgHandler::SetCallWindowAutoHide);
  on_click(c_->start_recording, &TOmbrelOptionsDlgHandler::SetStartRecordingAutomatically);
  on_click(c_->tone, &TOmbrelOptionsDlgHandler::SetRecSignal);
  // The pulse box may not exist, so it is wired only when present.
  if (c_->pulse) on_click(c_->pulse, &TOmbrelOptionsDlgHandler::SetRecPulse);
  on_click(c_->stereo, &TOmbrelOptionsDlgHandler::SetRecordSidesInStereo);
  on_click(c_->raw, &TOmbrelOptionsDlgHandler::SetStoreRawAudio);

  connect(c_->sts_me, &QAbstractButton::clicked, this,
          [this] { Change([](auto& h) { h.SetSkypeToSkypeScope(RecordScope::MyVoiceOnly); }); });
  connect(c_->pstn_me, &QAbstractButton::clicked, this,
          [this] { Change([](auto& h) { h.SetPstnScope(RecordScope::MyVoiceOnly); }); });
  // The all-voices radios go through ChooseAllVoices, which may ask for the legal notice first.
  connect(c_->sts_all, &QAbstractButton::clicked, this, [this] { ChooseAllVoices(c_->sts_all, true); });
  connect(c_->pstn_all, &QAbstractButton::clicked, this, [this] { ChooseAllVoices(c_->pstn_all, false); });
  connect(c_->acm, &QAbstractButton::clicked, this, [this] { Change([](auto& h) { h.ChooseAcm(); }); });
  connect(c_->wma, &QAbstractButton::clicked, this, [this] { Change([](auto& h) { h.ChooseWma(); }); });
  connect(c_->change, &QAbstractButton::clicked, this,
          [this] { Change([](auto& h) { h.ChangeAudioFormat(); }); });

  // textEdited fires on typing only, never on the setText in LoadControls, so a reload does not
  // loop back into the handler.
  connect(c_->folder_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
    Change([&](auto& h) { h.SetRecordingsFolder(text.toStdString()); });
  });
  connect(c_->raw_edit, &QLineEdit::textEdited, this,
          [this](const QString& text) { Change([&](auto& h) { h.SetRawAudioFolder(text.toStdString()); }); });
  connect(c_->browse, &QAbstractButton::clicked, this, [this] { BrowseFolder(c_->folder_edit, false); });
  connect(c_->raw_browse, &QAbstractButton::clicked, this, [this] { BrowseFolder(c_->raw_edit, true); });
}

// A left-button release inside a watched caption focuses and clicks that caption's checkbox, then
// consumes the event. A release on a disabled box, outside the caption, or on an unwatched object
// goes to QDialog.
bool TOmbrelOptionsDlgBase_::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto found = c_->caption_boxes.find(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (found != c_->caption_boxes.end() && mouse->button() == Qt::LeftButton && found->second->isEnabled() &&
        static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
      found->second->setFocus(Qt::MouseFocusReason);
      found->second->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TOmbrelOptionsDlgBase_::showEvent(QShowEvent* event) {
  // Every show starts on the General tab with the controls freshly loaded, and the frame is
  // centred on the primary screen's work area before the base showEvent runs.
  c_->tabs->setCurrentWidget(c_->general_page);
  LoadControls();
  UpdateEnabling();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect bounds = frameGeometry();
    bounds.moveCenter(screen->availableGeometry().center());
    move(bounds.topLeft());
  }
  QDialog::showEvent(event);
}

void TOmbrelOptionsDlgBase_::Change(const std::function<void(TOmbrelOptionsDlgHandler&)>& change) {
  if (loading_) return;
  change(handler_);
  // Everything is reloaded after each change, since one setting can alter others the handler
  // derives.
  LoadControls();
  UpdateEnabling();
}

void TOmbrelOptionsDlgBase_::LoadControls() {
  loading_ = true;
  // The handler decides which of a pair is on, and with recording off
  // neither is: only loading may clear both.
  for (QButtonGroup* group : c_->choice_groups) group->setExclusive(false);
  const TOmbrelOptionsCopy& copy = handler_.Copy();
  const auto check = [](QAbstractButton* button, bool on) {
    if (button) button->setChecked(on);
  };
  const auto text = [](QLineEdit* edit, const std::string& value) {
    // Only a real change: setting the same text would move the cursor of
    // the edit being typed in.
    if (edit->text() == Q(value)) return;
    edit->setText(Q(value));
    // A long path shows from its start, as it is read.
    edit->setCursorPosition(0);
  };
  check(c_->start_with_windows, copy.StartWithWindows);
  check(c_->start_minimized, copy.StartMinimized);
  check(c_->auto_show, copy.CallWindowAutoShow);
  check(c_->auto_hide, copy.CallWindowAutoHide);
  check(c_->start_recording, copy.StartRecordingAutomatically);
  check(c_->sts_me, copy.STSMyVoiceOnly);
  check(c_->sts_all, copy.STSAllVoices);
  check(c_->pstn_me, copy.PSTNMyVoiceOnly);
  check(c_->pstn_all, copy.PSTNAllVoices);
  text(c_->folder_edit, copy.RecordingsFolder);
  check(c_->tone, copy.RecSignal);
  check(c_->pulse, copy.RecPulse);
  check(c_->stereo, copy.RecordSidesInStereo);
  check(c_->acm, copy.EncodingIsACM);
  check(c_->wma, copy.EncodingIsWMA);
  text(c_->format_edit, handler_.FormatText());
  check(c_->raw, copy.StoreRawAudio);
  text(c_->raw_edit, copy.RawAudioFolder);
  // The groups become exclusive again once the handler's choices are in.
  for (QButtonGroup* group : c_->choice_groups) group->setExclusive(true);
  loading_ = false;
}

void TOmbrelOptionsDlgBase_::UpdateEnabling() {
  // Enabling a checkbox also enables or disables the caption labels recorded for it in captions.
  const auto enable = [this](QWidget* control, bool enabled) {
    if (!control) return;
    forms::EnableControl(control, enabled);
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      const auto labels = c_->captions.find(box);
      if (labels != c_->captions.end())
        for (QLabel* label : labels->second) label->setEnabled(enabled);
    }
  };
  const TOmbrelOptionsDlgHandler& h = handler_;
  for (QWidget* radio : {c_->sts_me, c_->sts_all, c_->pstn_me, c_->pstn_all})
    enable(radio, h.ScopeChoicesEnabled());
  enable(c_->folder_label, h.RecordingsFolderEnabled());
  enable(c_->folder_edit, h.RecordingsFolderEnabled());
  enable(c_->browse, h.RecordingsFolderEnabled());
  enable(c_->change, h.ChangeFormatEnabled());
  enable(c_->raw, h.RawAudioCheckEnabled());
  enable(c_->start_recording, h.StartRecordingCheckEnabled());
  // The screen-reader variant leaves both tone boxes to the user always.
  enable(c_->tone, variant_ == Variant::ScreenReader || h.ToneCheckEnabled());
  enable(c_->stereo, h.StereoCheckEnabled());
  enable(c_->raw_label, h.RawAudioFolderEnabled());
  enable(c_->raw_edit, h.RawAudioFolderEnabled());
  enable(c_->raw_browse, h.RawAudioFolderEnabled());
  // Never typed in: the format changes through its chooser only.
  enable(c_->format_edit, false);
}

// Switching a scope to all voices first needs ConfirmLegalNotice to answer Yes; a scope already on
// all voices skips the question.
void TOmbrelOptionsDlgBase_::ChooseAllVoices(QRadioButton* button, bool skype_to_skype) {
  if (loading_) return;
  const TOmbrelOptionsCopy& copy = handler_.Copy();
  const bool already = skype_to_skype ? copy.STSAllVoices : copy.PSTNAllVoices;
  if (!already && ConfirmLegalNotice() != platform::MessageBoxResult::Yes) {
    // No: the choice stays where it was.
    LoadControls();
    button->setFocus();
    return;
  }
  Change([skype_to_skype](TOmbrelOptionsDlgHandler& h) {
    if (skype_to_skype)
      h.SetSkypeToSkypeScope(RecordScope::AllVoices);
    else
      h.SetPstnScope(RecordScope::AllVoices);
  });
}

void TOmbrelOptionsDlgBase_::BrowseFolder(QLineEdit* edit, bool raw) {
  if (!choose_folder_) return;
  // The chooser starts at the folder shown in the edit. A chosen folder then goes through Change
  // like a typed one, and the reload shows it.
  const std::optional<std::string> chosen = choose_folder_(this, edit->text().toStdString());
  if (!chosen) return;
  Change([&](TOmbrelOptionsDlgHandler& h) {
    if (raw)
      h.SetRawAudioFolder(*chosen);
    else
      h.SetRecordingsFolder(*chosen);
  });
}

void TOmbrelOptionsDlgBase_::FocusOnRecordingPage(QWidget* control) {
  c_->tabs->setCurrentWidget(c_->recording_page);
  // When the recording page is a scroll area, the control is also scrolled into view.
  if (auto* scroll = qobject_cast<QScrollArea*>(c_->recording_page)) scroll->ensureWidgetVisible(control);
  control->setFocus(Qt::OtherFocusReason);
}

std::string TOmbrelOptionsDlgBase_::CheckValidity() {
  const TOmbrelOptionsCopy& copy = handler_.Copy();
  // A folder the user cannot edit (its controls are off with recording)
  // never stops OK: the dialog would have no way out but Cancel.
  if (handler_.RecordingsFolderEnabled()) {
    if (copy.RecordingsFolder.empty()) {
      FocusOnRecordingPage(c_->folder_edit);
      return Tr("You must specify a folder in which to store recorded calls");
    }
    if (!platform::IsUsableFolder(copy.RecordingsFolder)) {
      FocusOnRecordingPage(c_->folder_edit);
      return Tr("The folder specified does not exist or is inaccessible");
    }
  }
  // Raw audio is checked only when storing it is on and its folder is editable.
  if (copy.StoreRawAudio && handler_.RawAudioFolderEnabled()) {
    if (copy.RawAudioFolder.empty()) {
      FocusOnRecordingPage(c_->raw_edit);
      return Tr("You must specify a folder in which to store raw audio");
    }
    if (!platform::IsUsableFolder(copy.RawAudioFolder)) {
      FocusOnRecordingPage(c_->raw_edit);
      return Tr("The folder specified does not exist or is inaccessible");
    }
  }
  if (handler_.FormatChanged() && !handler_.CanConvertPCMToAudioFormat()) {
    // With recording off "C&hange..." cannot take the focus; the encoding
    // is then the way to another format.
    QWidget* way_out = c_->change->isEnabled() ? static_cast<QWidget*>(c_->change)
                       : c_->wma->isChecked()  ? static_cast<QWidget*>(c_->wma)
                                               : static_cast<QWidget*>(c_->acm);
    FocusOnRecordingPage(way_out);
    return Tr(
        "The chosen audio format is not compatible with call recording.  Please choose a different audio "
        "format.");
  }
  // An empty string means every check passed; otherwise the first failure wins and has already
  // focused its control.
  return {};
}

void TOmbrelOptionsDlgBase_::accept() {
  // Validity is checked before confirm_, so invalid choices never reach it.
  const std::string problem = CheckValidity();
  if (!problem.empty()) {
    Ui().ShowMessage(platform::MessageBoxKind::Error, problem, platform::MessageBoxButtons::Ok);
    return;
  }
  // A failed save has told the user why; the choices stay for another try.
  if (confirm_ && !confirm_()) return;
  QDialog::accept();
}

}  // namespace dravenly
