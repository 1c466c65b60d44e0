/*
 * Builds the Windows Media codec and format dialog over the plugin's listing calls. The lists are
 * filled when the dialog is shown, not in the constructor. The selection then follows the pending
 * codec and format, which are the caller's own strings held by reference. A codec the user picks
 * becomes pending with the plugin's default format and refills the formats; a format the user
 * picks simply becomes pending. OK is enabled only while both pending strings are non-empty, and
 * done restores the strings copied at construction unless the result is Accepted.
 */
#include "audio/forms/wma_options_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/forms/dialog_buttons.h"
#include "audio/wmf_dll_caller.h"
#include "core/diagnostic_log.h"
#include "core/translate.h"
#include "forms/form_helpers.h"

namespace dravenly {
namespace {

using forms::Q;

// The plugin may take a while to list a codec's formats.
class WaitCursor {
 public:
  // The override cursor is pushed here and popped in the destructor, so an early return or an
  // exception while listing still restores it.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QComboBox* DropDown(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  // The list is 40 characters wide whatever its items, so the fixed-size dialog keeps its size
  // when the lists are refilled with longer or shorter names.
  combo->setMinimumContentsLength(40);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

}  // namespace

TWMAOptionsDlg_::TWMAOptionsDlg_(TWmfDllCaller& wmf, std::string& codec, std::string& format, QWidget* parent)
    : QDialog(parent),
      wmf_(wmf),
      codec_(codec),
      format_(format),
      codec_before_(codec),
      format_before_(format) {
  setObjectName(QStringLiteral("TWMAOptionsDlg_"));
  setWindowTitle(Q(Tr("Windows Media Audio Recording Options")));

  codec_list_ = DropDown(this, "codec_list");
  format_list_ = DropDown(this, "format_list");
  auto* codec_label = new QLabel(Q(Tr("&Codec:")), this);
  codec_label->setBuddy(codec_list_);
  auto* format_label = new QLabel(Q(Tr("&Format:")), this);
  format_label->setBuddy(format_list_);
  auto* form = new QFormLayout;
  form->addRow(codec_label, codec_list_);
  form->addRow(format_label, format_list_);

  QDialogButtonBox* buttons = OkCancelButtons(this);
  ok_button_ = buttons->button(QDialogButtonBox::Ok);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // A fixed dialog: its size is what its controls need.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Only the user's picks change the pending pair, not the refills.
  connect(codec_list_, &QComboBox::activated, this, [this](int row) { CodecChosen(row); });
  connect(format_list_, &QComboBox::activated, this, [this](int row) { FormatChosen(row); });
}

void TWMAOptionsDlg_::showEvent(QShowEvent* event) {
  // The lists are refilled on every show, so a dialog shown again lists what the plugin offers at
  // that moment.
  FormShow();
  QDialog::showEvent(event);
  forms::CentreOnScreen(this);
}

namespace {

// The plugin's counts are believed only so far: no codec offers more
// formats than a list can sensibly show, and a wild count must not hang
// the dialog.
constexpr int kMostListed = 1000;

int ListedCount(int count, const char* what) {
  // For example, a count of 5000 is logged and cut to 1000; a negative count passes through, and
  // the loops that use it then list nothing.
  if (count <= kMostListed) return count;
  WriteLog(1, std::string("TWMAOptionsDlg_: the plugin reports ") + std::to_string(count) + " " + what +
                  "; the first " + std::to_string(kMostListed) + " are listed");
  return kMostListed;
}

}  // namespace

void TWMAOptionsDlg_::FormShow() {
  {
    // The blocker keeps the refill from emitting any of the list's signals.
    const QSignalBlocker quiet(codec_list_);
    codec_list_->clear();
    const int count = ListedCount(wmf_.GetCodecCount(), "codecs");
    for (int i = 0; i < count; ++i) codec_list_->addItem(Q(wmf_.GetCodec(i)));
  }
  FillFormats();
  SelectPending();
}

void TWMAOptionsDlg_::FillFormats() {
  const WaitCursor wait;
  const QSignalBlocker quiet(format_list_);
  format_list_->clear();
  // With no pending codec there is nothing to ask the plugin for, so the format list stays empty.
  if (codec_.empty()) return;
  const int count = ListedCount(wmf_.GetFormatCount(codec_), "formats");
  for (int i = 0; i < count; ++i) format_list_->addItem(Q(wmf_.GetFormat(codec_, i)));
}

void TWMAOptionsDlg_::SelectPending() {
  const QSignalBlocker quiet_codecs(codec_list_);
  const QSignalBlocker quiet_formats(format_list_);
  // A pending name the plugin does not list shows as no selection.
  codec_list_->setCurrentIndex(-1);
  format_list_->setCurrentIndex(-1);
  forms::SelectComboText(codec_list_, codec_);
  forms::SelectComboText(format_list_, format_);
  // OK depends on the pending strings, not on the lists: a pending pair the plugin no longer lists
  // shows as no selection but can still be kept with OK.
  ok_button_->setEnabled(!codec_.empty() && !format_.empty());
}

void TWMAOptionsDlg_::CodecChosen(int row) {
  if (row < 0) return;
  // The codec becomes pending before the refill, because FillFormats lists the formats of codec_.
  codec_ = codec_list_->itemText(row).toStdString();
  // The plugin's default replaces the earlier format, which belonged to the old codec;
  // SelectPending then selects it if the refilled list has it.
  format_ = wmf_.GetDefaultFormatForCodec(codec_);
  FillFormats();
  SelectPending();
}

void TWMAOptionsDlg_::FormatChosen(int row) {
  if (row < 0) return;
  // Only the format changed, so the lists need no refill and only OK is re-checked.
  format_ = format_list_->itemText(row).toStdString();
  ok_button_->setEnabled(!codec_.empty() && !format_.empty());
}

void TWMAOptionsDlg_::done(int result) {
  // Any result other than Accepted, such as Cancel or closing the window, writes the
  // construction-time pair back into the caller's strings.
  if (result != QDialog::Accepted) {
    codec_ = codec_before_;
    format_ = format_before_;
  }
  QDialog::done(result);
}

}  // namespace dravenly
