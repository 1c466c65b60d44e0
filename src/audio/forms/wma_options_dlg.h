#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QPushButton;

namespace dravenly {

class TWmfDllCaller;

// "Windows Media Audio Recording Options": the codec and the format of
// Windows Media recordings, as the Windows Media plugin offers them.
//
// The dialog works on the caller's pending codec and format: a codec the
// user picks becomes pending at once with its default format, a format the
// user picks becomes pending. OK keeps the pending pair; closing any other
// way puts back the pair that was pending when the dialog was made.
class TWMAOptionsDlg_ final : public QDialog {
 public:
  TWMAOptionsDlg_(TWmfDllCaller& wmf, std::string& codec, std::string& format, QWidget* parent = nullptr);

  // Fills the lists and selects the pending pair; showing the dialog does it.
  void FormShow();
  void done(int result) override;

  QComboBox* CodecList() const { return codec_list_; }
  QComboBox* FormatList() const { return format_list_; }
  QPushButton* OkButton() const { return ok_button_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillFormats();
  void SelectPending();
  void CodecChosen(int row);
  void FormatChosen(int row);

  TWmfDllCaller& wmf_;
  std::string& codec_;
  std::string& format_;
  const std::string codec_before_;
  const std::string format_before_;
  QComboBox* codec_list_;
  QComboBox* format_list_;
  QPushButton* ok_button_;
};

}  // namespace dravenly
