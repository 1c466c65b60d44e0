/*
 * Builds the banner once, loading its icon and masking out every pixel of the key colour. It
 * repaints the gradient, icon and product name on each paint event, so they follow the widget's
 * width.
 */
#include "forms/banner.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QPainter>

#include "core/folders.h"
#include "core/identity.h"

namespace dravenly {

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 40;
// The pictures' background colour, which stands for "transparent".
const QColor kTransparent(0xFF, 0x00, 0xFF);

}  // namespace

TBanner::TBanner(QWidget* parent) : QWidget(parent) {
  setObjectName("Banner");
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A missing picture leaves the band and the name: nothing to report.
  if (icon_.load(QString::fromStdString(GetProgramFolder() + "bitmaps/dravenly.xpm")))
    icon_.setMask(icon_.createMaskFromColor(kTransparent, Qt::MaskInColor));
}

void TBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The gradient runs along the width only, so the band stretches with the widget.
  QLinearGradient band(0, 0, width(), 0);
  band.setColorAt(0, QColor(0x1F, 0x5F, 0xBF));
  band.setColorAt(1, QColor(0x8F, 0xB8, 0xEE));
  painter.fillRect(rect(), band);
  int text_left = kMargin;
  // Without an icon the name starts at the margin; with one, it starts at 12 + 40 + 12 = 64
  // pixels.
  if (!icon_.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // (64 - 40) / 2 = 12 pixels above and below the icon.
    painter.drawPixmap(QRect(kMargin, (kHeight - kIconSize) / 2, kIconSize, kIconSize), icon_);
    text_left += kIconSize + kMargin;
  }
  QFont font = painter.font();
  font.setPointSizeF(font.pointSizeF() * 1.8);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(text_left, 0, width() - text_left - kMargin, kHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(GProductName));
}

}  // namespace dravenly
