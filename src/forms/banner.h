#pragma once

#include <QWidget>

namespace dravenly {

// The program's banner across the top of its dialogs: a band in the
// program's colours with its icon and name, drawn rather than loaded so it
// fits any width.
class TBanner final : public QWidget {
 public:
  static constexpr int kHeight = 64;
  explicit TBanner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap icon_;
};

}  // namespace dravenly
