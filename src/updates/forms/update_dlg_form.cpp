/*
 * Builds the update dialog from a TUpdateOmbrelDlgHandler and sends each user action back to it.
 * The reminder combo writes the choice into the handler, the two links open the handler's URLs
 * through Ui(), and "&Close" or Escape accepts the dialog. The handler is held by reference, so
 * the choice outlives the form and the caller reads it after the dialog ends. Each slot holds a
 * HandlerLog, so its start and finish both reach the diagnostic log even when it throws.
 */
#include "updates/forms/update_dlg_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "core/translate.h"
#include "forms/banner.h"
#include "forms/form_helpers.h"
#include "updates/forms/link_label.h"
#include "updates/update_dlg_handler.h"

namespace dravenly {

namespace {

using forms::Q;

// Logs a handler's start and end at level 2, also when it throws.
class HandlerLog {
 public:
  // The name gets the form's prefix, so "FormShow" logs as "TUpdateOmbrelDlg_.FormShow: start".
  explicit HandlerLog(const char* name) : name_(std::string("TUpdateOmbrelDlg_.") + name) {
    WriteLog(2, name_ + ": start");
  }
  // Runs on every exit from the scope, stack unwinding included, so each start has a matching
  // finish.
  ~HandlerLog() { WriteLog(2, name_ + ": finish"); }
  HandlerLog(const HandlerLog&) = delete;
  HandlerLog& operator=(const HandlerLog&) = delete;

 private:
  std::string name_;
};

// The dialog's fixed width in pixels; the height is worked out from the contents.
constexpr int kWidth = 460;

}  // namespace

TUpdateOmbrelDlg_::TUpdateOmbrelDlg_(TUpdateOmbrelDlgHandler& handler, QWidget* parent)
    : QDialog(parent), handler_(handler) {
  setObjectName("UpdateOmbrelDlg");
  setWindowTitle(Q(Tr("Newer Version of Dravenly Available")));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* heading = forms::PlainLabel(this, "HeadingLabel", Tr("There is a newer version available!"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  // The versions come from the vendor's reply: shown literally.
  auto* current = forms::PlainLabel(this, "CurrentVersionLabel",
                                    Tr("You are currently running version ") + handler.CurrentVersion());
  auto* latest_caption = forms::PlainLabel(this, "LatestCaptionLabel", Tr("The latest version is"));
  auto* latest = forms::PlainLabel(this, "LatestVersionLabel", handler.LatestVersion());
  latest->setFont(bold);
  auto* download =
      MakeLinkLabel(this, "DownloadNowLink", Q(Tr("Download Now")), [this] { lblDownloadNowClick(); });
  auto* features =
      MakeLinkLabel(this, "SeeWhatsNewLink", Q(Tr("See what's in version ") + handler.LatestVersion()),
                    [this] { lblSeeWhatsNewClick(); });

  auto* remind_caption = new QLabel(Q(Tr("&Remind me later")), this);
  remind_caption->setObjectName("RemindMeLaterLabel");
  remind_caption->setTextFormat(Qt::PlainText);
  remind_ = new QComboBox(this);
  remind_->setObjectName("RemindMeLaterCombo");
  remind_->setEditable(false);
  for (const std::string& choice : handler.ReminderChoices()) remind_->addItem(Q(choice));
  // Shows the handler's kept choice rather than the first item, so a reused handler reopens on the
  // user's last pick.
  forms::SelectComboText(remind_, handler.ChosenReminder());
  remind_caption->setBuddy(remind_);
  // The accessible name drops the & that marks the caption's Alt shortcut.
  remind_->setAccessibleName(Q(forms::WithoutAccelerator(Tr("&Remind me later"))));
  // Connected once filled: filling selects the first item, which is not the
  // user's choice.
  connect(remind_, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { cbRemindMeLaterChange(text); });

  close_ = new QPushButton(Q(Tr("&Close")), this);
  close_->setObjectName("CloseButton");
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, [this] { btnCloseClick(); });

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 12);
  // Set here: a nested layout takes its parent's spacing, and the outer one
  // has none so that the banner meets the edges.
  body->setSpacing(6);
  body->addWidget(heading);
  body->addSpacing(8);
  body->addWidget(current);
  auto* latest_row = new QHBoxLayout;
  latest_row->addWidget(latest_caption);
  latest_row->addWidget(latest);
  latest_row->addStretch();
  body->addLayout(latest_row);
  body->addSpacing(8);
  body->addWidget(download);
  body->addWidget(features);
  body->addSpacing(12);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(remind_caption);
  bottom->addWidget(remind_);
  bottom->addStretch();
  bottom->addWidget(close_);
  body->addLayout(bottom);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The banner sits in the outer layout, which has no margins, so it reaches both edges; body adds
  // the padding around everything else.
  layout->addWidget(new TBanner(this));
  // heightForWidth gives the layout's height at kWidth when its items wrap; when it reports
  // nothing (zero or less), the size hint's height is used.
  layout->addLayout(body);
  // A fixed dialog, as high as its contents need.
  setFixedSize(kWidth,
               layout->heightForWidth(kWidth) > 0 ? layout->heightForWidth(kWidth) : sizeHint().height());
}

void TUpdateOmbrelDlg_::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TUpdateOmbrelDlg_::keyPressEvent(QKeyEvent* event) {
  // "&Close" is the cancel button: Escape presses it, and so stores the
  // choice; only the close box leaves without storing.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Going through click() runs btnCloseClick, so Escape logs and accepts exactly as the button
    // does.
    close_->click();
    return;
  }
  // Other keys, and Escape with any modifier held, keep QDialog's handling.
  QDialog::keyPressEvent(event);
}

void TUpdateOmbrelDlg_::FormShow() {
  HandlerLog log("FormShow");
  // Done on every show as well as in the constructor; the signal is already connected, so at most
  // this writes the same choice back to the handler.
  forms::SelectComboText(remind_, handler_.ChosenReminder());
  forms::CentreOnScreen(this);
}

void TUpdateOmbrelDlg_::cbRemindMeLaterChange(const QString& text) {
  HandlerLog log("cbRemindMeLaterChange");
  // The combo cannot be edited and was filled from the handler's choices, so its text is one that
  // ChooseReminder accepts.
  handler_.ChooseReminder(text.toStdString());
}

void TUpdateOmbrelDlg_::lblDownloadNowClick() {
  HandlerLog log("lblDownloadNowClick");
  Ui().OpenUrl(handler_.DownloadUrl());
}

void TUpdateOmbrelDlg_::lblSeeWhatsNewClick() {
  HandlerLog log("lblSeeWhatsNewClick");
  Ui().OpenUrl(handler_.FeaturesUrl());
}

void TUpdateOmbrelDlg_::btnCloseClick() {
  HandlerLog log("btnCloseClick");
  // Accepted is what makes QtUpdatePrompt::Show read the handler's Reminder and drop the handler.
  accept();
}

}  // namespace dravenly
