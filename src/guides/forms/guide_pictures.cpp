/*
 * Supplies the drawn pictures the guides and the notice show: the program banner, which is built
 * by TBanner, and TSkypeWindowSketch, a fixed-size widget that paints a framed window with a blue
 * title bar, a wrapped body line and a red-bordered yellow box around the highlighted choice.
 */
#include "guides/forms/guide_pictures.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>

#include "forms/banner.h"

namespace dravenly::guides {

QWidget* MakeBanner(QWidget* parent) {
  return new TBanner(parent);
}

TSkypeWindowSketch::TSkypeWindowSketch(QWidget* parent, QString caption, QString body, QString highlighted)
    : QWidget(parent),
      caption_(std::move(caption)),
      body_(std::move(body)),
      highlighted_(std::move(highlighted)) {
  // The widget is fixed at the 420 by 110 hint, so layouts never stretch or squeeze the geometry
  // that paintEvent computes.
  setMinimumSize(sizeHint());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TSkypeWindowSketch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The frame is inset by one on the top left and two on the bottom right, so the outline drawn by
  // drawRect stays inside the widget.
  const QRect frame = rect().adjusted(1, 1, -2, -2);
  painter.setPen(QColor(0x70, 0x70, 0x70));
  painter.setBrush(Qt::white);
  painter.drawRect(frame);
  const QRect title_bar(frame.left(), frame.top(), frame.width(), 22);
  painter.fillRect(title_bar.adjusted(1, 1, 0, 0), QColor(0x3c, 0x8c, 0xd0));
  painter.setPen(Qt::white);
  painter.drawText(title_bar.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
  painter.setPen(Qt::black);
  // Rows stack from the top. At the 110 hint, the 22-high title bar ends at y 22, the body runs
  // from 28 to 57 and the choice from 63 to 88, all inside a frame whose bottom is at 107.
  const QRect body(frame.left() + 10, title_bar.bottom() + 6, frame.width() - 20, 30);
  painter.drawText(body, Qt::AlignLeft | Qt::TextWordWrap, body_);
  const QRect choice(frame.left() + 10, body.bottom() + 6, frame.width() - 20, 26);
  painter.setPen(QPen(QColor(0xd0, 0x30, 0x30), 2));
  painter.setBrush(QColor(0xff, 0xf4, 0xc0));
  painter.drawRoundedRect(choice, 4, 4);
  painter.setPen(Qt::black);
  painter.drawText(choice.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, highlighted_);
}

}  // namespace dravenly::guides
