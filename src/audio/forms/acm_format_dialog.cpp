/*
 * Builds a modal chooser with two lists: the tag list shows each entry of tags_, and the format
 * list shows the formats of the selected tag. The constructor opens both lists at the position
 * FindAcmFormat gives for the current format. It then wires the tag list so that a picked tag
 * refills the formats, and the format list so that any change re-checks OK. Chosen reads both
 * current indices back against tags_, so the rows must stay in the same order as tags_ and its
 * formats. OK is enabled exactly when Chosen has a value.
 */
#include "audio/forms/acm_format_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/forms/dialog_buttons.h"
#include "core/translate.h"
#include "forms/form_helpers.h"

namespace dravenly {

using forms::Q;

TAcmFormatChooserDlg_::TAcmFormatChooserDlg_(const std::string& caption, std::vector<AcmFormatTagEntry> tags,
                                             const platform::WaveFormatInfo& current, QWidget* parent)
    : QDialog(parent), tags_(std::move(tags)) {
  setObjectName(QStringLiteral("acm_format_chooser"));
  setWindowTitle(Q(caption));

  tag_list_ = new QComboBox(this);
  tag_list_->setObjectName(QStringLiteral("tag_list"));
  format_list_ = new QComboBox(this);
  format_list_->setObjectName(QStringLiteral("format_list"));
  // The MPEG Layer-3 list is long: show more of it at once.
  format_list_->setMaxVisibleItems(20);
  // Wide enough for "48.000 kHz, Stereo, 320 kBit/s", and the same for every
  // tag, so that the fixed dialog keeps its size when the tag changes.
  for (QComboBox* list : {tag_list_, format_list_}) {
    list->setMinimumContentsLength(30);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  }
  for (const AcmFormatTagEntry& tag : tags_) tag_list_->addItem(Q(tag.name));

  auto* form = new QFormLayout;
  auto* tag_label = new QLabel(Q(Tr("Format &tag:")), this);
  tag_label->setBuddy(tag_list_);
  auto* format_label = new QLabel(Q(Tr("&Format:")), this);
  format_label->setBuddy(format_list_);
  form->addRow(tag_label, tag_list_);
  form->addRow(format_label, format_list_);

  QDialogButtonBox* buttons = OkCancelButtons(this);
  ok_button_ = buttons->button(QDialogButtonBox::Ok);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // When the current tag is not offered, the position is -1 for both lists: FillFormats(-1) leaves
  // the format list empty, and OK stays disabled until the user picks a tag.
  const AcmListPosition position = FindAcmFormat(tags_, current);
  tag_list_->setCurrentIndex(position.tag);
  FillFormats(position.tag);
  format_list_->setCurrentIndex(position.format);
  UpdateOk();

  // A tag the user picks opens on its first format.
  connect(tag_list_, &QComboBox::activated, this, [this](int row) {
    // activated fires only on a user pick, not on the setCurrentIndex calls above, so opening on
    // the current format is not overridden by this first-format rule.
    FillFormats(row);
    format_list_->setCurrentIndex(format_list_->count() > 0 ? 0 : -1);
    UpdateOk();
  });
  // FillFormats blocks this signal, so every refill must be followed by an explicit UpdateOk, as
  // both the constructor and the tag handler do.
  connect(format_list_, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
}

void TAcmFormatChooserDlg_::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  forms::CentreOnScreen(this);
}

void TAcmFormatChooserDlg_::FillFormats(int tag_row) {
  // The blocker keeps clear() and addItem() from firing currentIndexChanged, so UpdateOk never
  // runs against a half-filled list.
  const QSignalBlocker quiet(format_list_);
  format_list_->clear();
  // An out-of-range row, such as -1 from an unmatched tag, leaves the list empty instead of
  // indexing past tags_.
  if (tag_row < 0 || tag_row >= static_cast<int>(tags_.size())) return;
  for (const AcmFormatEntry& entry : tags_[tag_row].formats) format_list_->addItem(Q(entry.details));
  // addItem makes the first row current in an empty list; resetting to -1 leaves the choice of row
  // to the caller.
  format_list_->setCurrentIndex(-1);
}

void TAcmFormatChooserDlg_::UpdateOk() {
  ok_button_->setEnabled(Chosen().has_value());
}

std::optional<platform::WaveFormatInfo> TAcmFormatChooserDlg_::Chosen() const {
  const int tag = tag_list_->currentIndex();
  const int format = format_list_->currentIndex();
  // Either index may be -1 (nothing selected); that case and any index past the data both give no
  // choice rather than an out-of-range access.
  if (tag < 0 || tag >= static_cast<int>(tags_.size())) return std::nullopt;
  if (format < 0 || format >= static_cast<int>(tags_[tag].formats.size())) return std::nullopt;
  return tags_[tag].formats[format].format;
}

}  // namespace dravenly
