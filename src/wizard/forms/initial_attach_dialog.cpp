/*
 * Runs a 100 ms timer from the moment the dialog is shown and polls attach_finished on each tick.
 * The dialog is accepted once the callback says the attach is done, once 30 seconds have passed
 * since construction, or once the callback throws. The user cannot dismiss it, because reject goes
 * on only while the program is ending.
 */
#include "wizard/forms/initial_attach_dialog.h"

#include <QLabel>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/translate.h"
#include "forms/form_helpers.h"

namespace dravenly {

TInitialSkypeAttachDialog_::TInitialSkypeAttachDialog_(std::function<bool()> attach_finished,
                                                       platform::Clock& clock, QWidget* parent)
    : QDialog(parent),
      attach_finished_(std::move(attach_finished)),
      clock_(clock),
      created_(clock.TickCount()) {
  setObjectName("InitialSkypeAttachDialog");
  setWindowTitle(forms::Q(Tr("Please wait...")));
  // Only the title hint is asked for together with CustomizeWindowHint, so no close button is
  // requested.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(308, 72);
  auto* layout = new QVBoxLayout(this);
  QLabel* text = forms::PlainLabel(this, "text", Tr("Initiating communication with Skype..."));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void TInitialSkypeAttachDialog_::showEvent(QShowEvent* event) {
  forms::CentreOnScreen(this);
  timer_.start();
  QDialog::showEvent(event);
}

void TInitialSkypeAttachDialog_::reject() {
  if (!EndingProgram()) return;
  timer_.stop();
  QDialog::reject();
}

void TInitialSkypeAttachDialog_::Tick() {
  bool finished = true;
  try {
    // With no callback there is nothing to wait for; the clock check bounds the wait even if the
    // callback keeps returning false.
    finished =
        !attach_finished_ || attach_finished_() || platform::TicksSince(clock_, created_) >= kLongestMs;
  } catch (const std::exception& error) {
    // Nothing to wait for any more.
    WriteLog(1, std::string("TInitialSkypeAttachDialog.Tick: ") + error.what());
  }
  if (!finished) return;
  // Stopped before done, so no further tick fires while the dialog closes.
  timer_.stop();
  QDialog::done(QDialog::Accepted);
}

}  // namespace dravenly
