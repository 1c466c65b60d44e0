#pragma once

#include <QDialog>

namespace dravenly {

// "About Dravenly": the program's version and a link to its web site.
// The texts are taken in the user's language when the box is made.
class TOmbrelAboutBox_ final : public QDialog {
 public:
  static constexpr int kWidth = 622;
  explicit TOmbrelAboutBox_(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
};

}  // namespace dravenly
