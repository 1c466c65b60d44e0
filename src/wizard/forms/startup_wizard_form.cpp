/*
 * Builds the wizard window and keeps its controls in step with StartupWizardModel: each click
 * calls into the model, then ShowPage and LoadControls redraw from it. While the model is not
 * ready, a 200 ms timer started on show drives model_.PrepareTick until it reports Ready or Close.
 * Every close goes through done, where the model may refuse unless the wizard is closing on its
 * own or the program is ending. The loading_ flag stops updates that LoadControls makes from being
 * fed back into the model.
 */
#include "wizard/forms/startup_wizard_form.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "core/app_globals.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/translate.h"
#include "forms/banner.h"
#include "forms/form_helpers.h"
#include "wizard/forms/startup_wizard_pages.h"

namespace dravenly {

using forms::Q;

namespace {

constexpr int kWidth = 620;
constexpr int kPrepareIntervalMs = 200;

}  // namespace

TOmbrelStartupWizard_::TOmbrelStartupWizard_(StartupWizardServices services, QWidget* parent)
    : QDialog(parent), model_(std::move(services)) {
  setObjectName("OmbrelStartupWizard");
  setWindowTitle(Q(Tr("Welcome")));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->setSpacing(0);
  layout->addWidget(new TBanner(this));

  pages_ = new QStackedWidget(this);
  pages_->addWidget(new WelcomePage_(pages_));
  scope_page_ = new RecordBothSidesPage_(pages_);
  pages_->addWidget(scope_page_);
  start_page_ = new StartAutomaticallyPage_(pages_);
  pages_->addWidget(start_page_);
  pages_->addWidget(new CongratulationsPage_(pages_));
  layout->addWidget(pages_);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(24, 8, 24, 0);
  buttons->addStretch();
  back_ = new QPushButton(Q(Tr("< &Back")), this);
  back_->setObjectName("back");
  next_ = new QPushButton(Q(Tr("&Next >")), this);
  next_->setObjectName("next");
  next_->setDefault(true);
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  layout->addLayout(buttons);

  // Every page as large as the largest, so that none is cut and the
  // window keeps its size from page to page.
  scope_page_->warning->setVisible(true);
  // Measured while the warning is visible, so the height includes it; LoadControls then sets its
  // real visibility.
  const QSize fitted(kWidth, sizeHint().height());
  setFixedSize(fitted);

  prepare_timer_.setInterval(kPrepareIntervalMs);
  connect(&prepare_timer_, &QTimer::timeout, this, [this] { PrepareTick(); });
  Connect();
  ShowPage();
  LoadControls();
}

TOmbrelStartupWizard_::~TOmbrelStartupWizard_() = default;

void TOmbrelStartupWizard_::Connect() {
  connect(back_, &QPushButton::clicked, this, [this] {
    model_.Back();
    ShowPage();
  });
  connect(next_, &QPushButton::clicked, this, [this] { NextOrFinish(); });
  // clicked: the user's doing only, never the loading of the controls.
  connect(scope_page_->just_my_side, &QRadioButton::clicked, this,
          [this] { Change([this] { model_.ChooseRecordBothSides(false); }); });
  connect(scope_page_->both_sides, &QRadioButton::clicked, this,
          [this] { Change([this] { model_.ChooseRecordBothSides(true); }); });
  connect(start_page_->automatically, &QRadioButton::clicked, this,
          [this] { Change([this] { model_.SetStartRecordingAutomatically(true); }); });
  connect(start_page_->manually, &QRadioButton::clicked, this,
          [this] { Change([this] { model_.SetStartRecordingAutomatically(false); }); });
}

void TOmbrelStartupWizard_::showEvent(QShowEvent* event) {
  forms::CentreOnScreen(this);
  // When the model is already ready, no timer runs at all.
  if (!model_.Ready()) prepare_timer_.start();
  QDialog::showEvent(event);
}

// The timer is off while a tick runs: starting Skype and the message boxes
// handle events, and the tick must not run again inside itself.
void TOmbrelStartupWizard_::PrepareTick() {
  prepare_timer_.stop();
  switch (model_.PrepareTick()) {
    case StartupWizardModel::Preparing::Waiting:
      prepare_timer_.start();
      break;
    case StartupWizardModel::Preparing::Ready:
      // Controls are loaded before the page is shown, so the start choices appear with their
      // values and enabling as soon as the model is ready.
      LoadControls();
      ShowPage();
      break;
    case StartupWizardModel::Preparing::Close:
      // Giving up closes with Rejected and skips the model's closing questions.
      CloseUnasked(QDialog::Rejected);
      break;
  }
}

void TOmbrelStartupWizard_::ShowPage() {
  pages_->setCurrentIndex(static_cast<int>(model_.Page()));
  back_->setEnabled(model_.BackEnabled());
  next_->setEnabled(model_.NextEnabled());
  // One button serves both roles; NextOrFinish checks OnLastPage again when it is clicked.
  next_->setText(Q(model_.OnLastPage() ? Tr("&Finish") : Tr("&Next >")));
}

void TOmbrelStartupWizard_::LoadControls() {
  loading_ = true;
  const auto set_pair = [](QRadioButton* first, QRadioButton* second, bool first_on, bool second_on) {
    // Neither may be on (recording off): only loading clears both.
    first->group()->setExclusive(false);
    first->setChecked(first_on);
    second->setChecked(second_on);
    first->group()->setExclusive(true);
  };
  set_pair(scope_page_->just_my_side, scope_page_->both_sides, model_.RecordJustMySide(),
           model_.RecordBothSides());
  const bool automatic = model_.StartRecordingAutomatically();
  // Manual is on only when the model is ready and not automatic, so both start choices show off
  // while preparing.
  set_pair(start_page_->automatically, start_page_->manually, automatic, model_.Ready() && !automatic);
  scope_page_->just_my_side->setEnabled(model_.ScopeChoicesEnabled());
  scope_page_->both_sides->setEnabled(model_.ScopeChoicesEnabled());
  scope_page_->warning->setVisible(model_.WarningVisible());
  start_page_->automatically->setEnabled(model_.Ready());
  start_page_->manually->setEnabled(model_.Ready());
  loading_ = false;
}

void TOmbrelStartupWizard_::Change(const std::function<void()>& change) {
  // A click that arrives during a reload is ignored, so the model is never changed by its own
  // reload.
  if (loading_) return;
  change();
  // Reloaded after every change, because one choice can change another's enabling and the
  // warning's visibility.
  LoadControls();
}

void TOmbrelStartupWizard_::NextOrFinish() {
  if (!model_.OnLastPage()) {
    model_.Next();
    ShowPage();
    return;
  }
  // If Finish returns false, the wizard stays open on the last page.
  if (model_.Finish()) CloseUnasked(QDialog::Accepted);
}

void TOmbrelStartupWizard_::CloseUnasked(int result) {
  // QDialog::done is called directly and skips the model's check; the flag also lets any later
  // done call go through without asking.
  closing_unasked_ = true;
  QDialog::done(result);
}

// Every way of closing arrives here: the window's close button, Escape,
// and the program's Quit, which must never wait for an answer.
void TOmbrelStartupWizard_::done(int result) {
  // The timer is paused while MayClose may ask the user, so no preparing tick runs under its
  // question; it restarts only if the close is refused and the model is still preparing.
  prepare_timer_.stop();
  // Closes the wizard makes itself and the program's end skip the model; otherwise MayClose
  // decides.
  if (!closing_unasked_ && !EndingProgram() && !model_.MayClose()) {
    if (!model_.Ready()) prepare_timer_.start();
    return;
  }
  QDialog::done(result);
}

}  // namespace dravenly
