#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "audio/forms/acm_format_lists.h"

class QComboBox;
class QPushButton;

namespace dravenly {

// The audio format chooser: a format tag, then one of that tag's formats.
// It opens on the current format (its tag, and the format itself when the
// drivers offer it); OK is enabled once a format is chosen.
class TAcmFormatChooserDlg_ final : public QDialog {
 public:
  TAcmFormatChooserDlg_(const std::string& caption, std::vector<AcmFormatTagEntry> tags,
                        const platform::WaveFormatInfo& current, QWidget* parent = nullptr);

  // The format chosen in the lists; nullopt while none is.
  std::optional<platform::WaveFormatInfo> Chosen() const;

  QComboBox* TagList() const { return tag_list_; }
  QComboBox* FormatList() const { return format_list_; }
  QPushButton* OkButton() const { return ok_button_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillFormats(int tag_row);
  void UpdateOk();

  std::vector<AcmFormatTagEntry> tags_;
  QComboBox* tag_list_;
  QComboBox* format_list_;
  QPushButton* ok_button_;
};

}  // namespace dravenly
