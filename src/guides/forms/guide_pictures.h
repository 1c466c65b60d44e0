#pragma once

#include <QString>
#include <QWidget>

namespace dravenly::guides {

// The program's banner across the top of the guides and the notice.
QWidget* MakeBanner(QWidget* parent);

// A plain sketch of the Skype window the user is told to look for: a framed
// box with a caption and the one choice that matters, highlighted. Drawn by
// us so that it never has to match any real window pixel for pixel.
class TSkypeWindowSketch final : public QWidget {
 public:
  TSkypeWindowSketch(QWidget* parent, QString caption, QString body, QString highlighted);
  QSize sizeHint() const override { return {420, 110}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QString body_;
  QString highlighted_;
};

}  // namespace dravenly::guides
