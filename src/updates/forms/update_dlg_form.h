#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

namespace dravenly {

class TUpdateOmbrelDlgHandler;

// "Newer Version of Dravenly Available": both versions, links to the new
// version's download and feature pages, and when to be reminded.
//
// "&Close" (also what Escape presses) accepts the dialog: the caller then
// stores the chosen reminder. The window's close box, and Quit closing every
// modal window, reject it, and nothing is stored. The handler belongs to the
// caller and outlives the form.
class TUpdateOmbrelDlg_ final : public QDialog {
 public:
  explicit TUpdateOmbrelDlg_(TUpdateOmbrelDlgHandler& handler, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  void cbRemindMeLaterChange(const QString& text);
  void lblDownloadNowClick();
  void lblSeeWhatsNewClick();
  void btnCloseClick();

  TUpdateOmbrelDlgHandler& handler_;
  QComboBox* remind_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace dravenly
