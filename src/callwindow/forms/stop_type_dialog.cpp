#include "callwindow/forms/stop_type_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/translate.h"

namespace dravenly {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TStopTypeDialog_::TStopTypeDialog_(QWidget* parent) : QDialog(parent) {
  setObjectName("StopTypeDialog");
  // A caption but no close, minimise or help box: the user picks one of the two.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(Q(Tr("Stop Recording")));
  setAccessibleName(windowTitle());

  auto* prompt = new QLineEdit(Q(Tr("Please choose an option:")), this);
  prompt->setObjectName("PromptLine");
  prompt->setReadOnly(true);
  prompt->setFrame(false);
  prompt->setAccessibleName(prompt->text());
  auto* keep = new QPushButton(Q(Tr("&Keep the recording and pause")), this);
  keep->setObjectName("KeepButton");
  keep->setDefault(true);
  keep->setAccessibleName(Q(Tr("Keep the recording and pause")));
  auto* discard = new QPushButton(Q(Tr("&Discard the audio recorded so far")), this);
  discard->setObjectName("DiscardButton");
  discard->setAccessibleName(Q(Tr("Discard the audio recorded so far")));
  connect(keep, &QPushButton::clicked, this,
          [this] { done(static_cast<int>(StopRecordingChoice::KeepAndPause)); });
  connect(discard, &QPushButton::clicked, this,
          [this] { done(static_cast<int>(StopRecordingChoice::Discard)); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(keep);
  buttons->addWidget(discard);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addLayout(buttons);
}

StopRecordingChoice TStopTypeDialog_::Ask() {
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect bounds = frameGeometry();
    bounds.moveCenter(screen->availableGeometry().center());
    move(bounds.topLeft());
  }
  // Escape, the window manager's close and Quit's CloseOtherWindows all end in 0.
  return exec() == static_cast<int>(StopRecordingChoice::Discard) ? StopRecordingChoice::Discard
                                                                  : StopRecordingChoice::KeepAndPause;
}

}  // namespace dravenly
