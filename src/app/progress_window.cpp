#include "app/progress_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "core/translate.h"

namespace dravenly::app {

ProgressWindowWidget::ProgressWindowWidget(platform::ProgressWindow window) : window_(window) {
  const bool main = window == platform::ProgressWindow::Main;
  setObjectName(main ? "TOmbrelProgressDlg_" : "TOmbrelExeProgressDlg_");
  Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (main) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  setWindowTitle(QString::fromStdString(Tr("Please wait...")));
  setFixedSize(kWidth, kHeight);

  auto* layout = new QVBoxLayout(this);
  message_ = new QLabel(this);
  message_->setObjectName("message");
  // Messages may carry names from Skype: never read as markup.
  message_->setTextFormat(Qt::PlainText);
  // The window's size is fixed: a long message takes a second line.
  message_->setWordWrap(true);
  QFont bold = message_->font();
  bold.setBold(true);
  message_->setFont(bold);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progress");
  bar_->setTextVisible(false);
  bar_->setRange(0, 1);
  bar_->setValue(0);
  layout->addWidget(message_);
  layout->addWidget(bar_);
}

void ProgressWindowWidget::SetContents(std::string_view message, int position, int maximum) {
  const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  message_->setText(text);
  message_->setAccessibleName(text);
  // A range of 0 to 0 would make Qt's bar a busy animation; an empty bar is
  // what an operation that set no range yet shows.
  if (maximum <= 0) {
    bar_->setRange(0, 1);
    bar_->setValue(0);
  } else {
    bar_->setRange(0, maximum);
    bar_->setValue(std::clamp(position, 0, maximum));
  }
}

void ProgressWindowWidget::Place() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area =
      window_ == platform::ProgressWindow::Main ? screen->geometry() : screen->availableGeometry();
  // The client area is what is centred: the frame is the window manager's.
  setGeometry(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2, kWidth,
              kHeight);
}

void QtProgressView::Show() {
  if (!widget_) {
    widget_ = std::make_unique<ProgressWindowWidget>(window_);
    widget_->Place();
  }
  widget_->show();
}

void QtProgressView::Hide() {
  widget_.reset();
}

void QtProgressView::Update(std::string_view message, int position, int maximum) {
  if (!widget_) return;
  widget_->SetContents(message, position, maximum);
  // The operation runs on the main thread and our loop may not spin before
  // it ends: paint now, not at the next event pass.
  widget_->repaint();
}

}  // namespace dravenly::app
