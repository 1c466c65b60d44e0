/*
 * Builds the guide dialogs over a THandHoldingGuide. TGuideWindow lays out the banner, a stack of
 * pages keyed by GuidePage and one Next button, and the three subclasses fill the stack in their
 * constructors. Each user action, Next or a link, is passed to the guide, and Sync then shows the
 * page the guide has moved to, or ends the dialog with Accepted once the guide is finished. The
 * guide's busy handler disables the controls while it connects, and closing is refused unless the
 * guide's MayClose agrees. MakeGuideWindow picks the subclass from the guide's kind.
 */
#include "guides/forms/guide_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/translate.h"
#include "forms/form_helpers.h"
#include "guides/forms/guide_pictures.h"

namespace dravenly::guides {
namespace {

// This is the fixed width of every guide window, and also the width at which showEvent measures
// the height.
constexpr int kGuideWidth = 620;

// Turns a translated std::string into the QString the widgets need.
QString T(const std::string& translated) {
  return forms::Q(translated);
}

}  // namespace

// Builds only the frame shared by every guide; the subclass constructor adds the pages afterwards.
TGuideWindow::TGuideWindow(THandHoldingGuide& guide) : guide_(guide) {
  setWindowTitle(T(Tr("Welcome to Dravenly")));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(MakeBanner(this));
  pages_ = new QStackedWidget(this);
  pages_->setContentsMargins(16, 8, 16, 8);
  layout->addWidget(pages_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 0, 16, 0);
  buttons->addStretch(1);
  next_ = new QPushButton(T(Tr("&Next >")), this);
  next_->setObjectName(QStringLiteral("NextButton"));
  next_->setDefault(true);
  buttons->addWidget(next_);
  layout->addLayout(buttons);
  setFixedWidth(kGuideWidth);
  // The guide calls this around each connecting step, so Next and the radios are off while it
  // waits for Skype.
  guide_.SetBusyHandler([this](bool busy) { Busy(busy); });
  connect(next_, &QPushButton::clicked, this, [this] {
    // The answer counts as yes unless the No radio exists and is checked, so guides without radios
    // always pass true. Sync then follows whatever page the guide chose.
    guide_.Next(!no_ || !no_->isChecked());
    Sync();
  });
}

// Each page is a widget in the stack with a bold heading at 1.2 times the usual point size. Its
// stack index is stored under `page` so that Sync can find it, and adding the same page twice
// keeps the later index.
QVBoxLayout* TGuideWindow::AddPage(GuidePage page, const QString& heading) {
  auto* widget = new QWidget(pages_);
  auto* layout = new QVBoxLayout(widget);
  auto* title = new QLabel(heading, widget);
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  QFont font = title->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  title->setFont(font);
  layout->addWidget(title);
  index_[page] = pages_->addWidget(widget);
  return layout;
}

void TGuideWindow::AddText(QVBoxLayout* page, const QString& text) {
  // The label belongs to the page widget that owns the layout.
  auto* label = new QLabel(text, page->parentWidget());
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  page->addWidget(label);
}

void TGuideWindow::AddLink(QVBoxLayout* page, GuidePage owner, const QString& text) {
  // The text is HTML-escaped, then wrapped in an anchor so that the label emits linkActivated. The
  // href itself is not read by the handler.
  auto* link =
      new QLabel(QStringLiteral("<a href=\"help\">%1</a>").arg(text.toHtmlEscaped()), page->parentWidget());
  link->setObjectName(QStringLiteral("HelpLink"));
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setCursor(Qt::PointingHandCursor);
  // The handler only forwards to the guide, which opens the page's help address and may finish;
  // Sync then closes the dialog if the guide did finish.
  connect(link, &QLabel::linkActivated, this, [this] {
    guide_.LinkClicked();
    Sync();
  });
  // One link is kept per page, and CurrentLink looks it up by the guide's current page.
  links_[owner] = link;
  page->addWidget(link);
}

void TGuideWindow::AddHelpPage(GuidePage page, const QString& first_line) {
  QVBoxLayout* layout = AddPage(page, T(Tr("Skype Permission Assistance")));
  // Callers end first_line with a space, so the two sentences join into one paragraph.
  AddText(layout, first_line + T(Tr("We have on-line help available to assist you in making sure Dravenly "
                                    "can connect to Skype. ")));
  AddLink(layout, page, T(Tr("Click here to view the on-line help.")));
  layout->addStretch(1);
}

void TGuideWindow::AddRadios(QVBoxLayout* page) {
  yes_ = new QRadioButton(T(Tr("&Yes, this window was displayed")), page->parentWidget());
  no_ = new QRadioButton(T(Tr("&No, it wasn't displayed")), page->parentWidget());
  // Both radios share a parent and so exclude each other. Yes starts checked, so Next without a
  // choice counts as having seen the window.
  yes_->setChecked(true);
  page->addWidget(yes_);
  page->addWidget(no_);
}

QLabel* TGuideWindow::CurrentLink() const {
  const auto found = links_.find(guide_.page());
  return found == links_.end() ? nullptr : found->second;
}

void TGuideWindow::Busy(bool busy) {
  // When a step ends, the guide has not yet moved to its new page. The Sync that follows Next
  // settles the button for the page actually shown.
  next_->setEnabled(!busy && guide_.HasNext());
  if (yes_) yes_->setEnabled(!busy);
  if (no_) no_->setEnabled(!busy);
}

void TGuideWindow::Sync() {
  if (guide_.finished()) {
    // done() ends exec() with Accepted whatever the outcome; the outcome itself is read from the
    // guide's result().
    done(QDialog::Accepted);
    return;
  }
  const auto found = index_.find(guide_.page());
  // A page missing from the stack leaves the current page on show.
  if (found != index_.end()) pages_->setCurrentIndex(found->second);
  next_->setVisible(guide_.HasNext());
  // Next is hidden on the help pages and stays disabled for as long as a step runs.
  next_->setEnabled(!guide_.connecting() && guide_.HasNext());
}

void TGuideWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Sizing and placing happen on the first show only.
  if (placed_) return;
  placed_ = true;
  // Sync runs first so the stack shows the guide's page before the height is measured.
  Sync();
  // The tallest page decides, so the border stays fixed from page to page.
  const int height =
      layout()->hasHeightForWidth() ? layout()->heightForWidth(kGuideWidth) : sizeHint().height();
  setFixedHeight(std::max(height, sizeHint().height()));
  // Centred across the work area, as the other start-up windows are.
  forms::CentreOnScreen(this);
}

void TGuideWindow::closeEvent(QCloseEvent* event) {
  // During a connecting step MayClose refuses outright; otherwise it may ask the user to confirm
  // first.
  if (guide_.MayClose()) {
    event->accept();
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
}

void TGuideWindow::keyPressEvent(QKeyEvent* event) {
  // Escape closes as the title bar does: with the question.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Builds the oldest guide's four pages in GuidePage order: instructions with the sketch, the
// yes/no question, the steps again with a help link, and the no-window help page. The first and
// third pages share the sketch texts.
THandHoldingWizard_::THandHoldingWizard_(THandHoldingGuide& guide) : TGuideWindow(guide) {
  const QString sketch_body = T(Tr("Another program wants to use Skype"));
  const QString sketch_choice = T(Tr("Allow this program to use Skype"));
  QVBoxLayout* page =
      AddPage(GuidePage::Instructions, T(Tr("Dravenly needs your permission to connect to Skype")));
  AddText(page, T(Tr("When you click \"Next >\" below, the Skype Permission Window may appear:")));
  page->addWidget(new TSkypeWindowSketch(this, QStringLiteral("Skype"), sketch_body, sketch_choice), 0,
                  Qt::AlignHCenter);
  AddText(
      page,
      T(Tr("IMPORTANT: You must click the top \"Allow\" option as shown, or Dravenly will not operate.")));
  page->addStretch(1);

  page = AddPage(GuidePage::DidYouSee, T(Tr("Did you see the Skype Permission Window?")));
  AddRadios(page);
  page->addStretch(1);

  page = AddPage(GuidePage::FollowSteps, T(Tr("Skype Permission Window")));
  AddText(page, T(Tr("If you have not already done so, please follow the steps shown below:")));
  page->addWidget(new TSkypeWindowSketch(this, QStringLiteral("Skype"), sketch_body, sketch_choice), 0,
                  Qt::AlignHCenter);
  AddText(page, T(Tr("If you already followed the steps, simply click \"Next >\" below.")));
  AddText(page, T(Tr("If you accidentally chose the wrong option,")));
  AddLink(page, GuidePage::FollowSteps, T(Tr("click here for help.")));
  page->addStretch(1);

  AddHelpPage(GuidePage::NoWindowHelp,
              T(Tr("Your Skype Permission Window was not displayed, but not to worry! ")));
}

// Two pages: instructions with a sketch of Skype's event, and the connect help page the guide
// moves to after a failed try.
THandHoldingWizard38_::THandHoldingWizard38_(THandHoldingGuide& guide) : TGuideWindow(guide) {
  QVBoxLayout* page =
      AddPage(GuidePage::Instructions, T(Tr("Dravenly needs your permission to connect to Skype")));
  AddText(
      page,
      T(Tr(
          "Please go to Skype and check for a dravenly authorization event (near the top of the window).  It "
          "should look something like this:")));
  page->addWidget(new TSkypeWindowSketch(this, QStringLiteral("Skype"), T(Tr("1 new event")),
                                         T(Tr("\"dravenly.exe\" is requesting access to Skype"))),
                  0, Qt::AlignHCenter);
  AddText(page, T(Tr("HINT: If you can't see the \"dravenly.exe\" link, click on \"1 new event\". ")));
  AddText(
      page,
      T(Tr("Click on the \"dravenly.exe\" link to see the Skype permission window, then choose the option "
           "\"Allow this program to use Skype\", and click the \"OK\" button...")));
  AddText(page, T(Tr("...then click on this \"Next>\" button and Dravenly will connect to Skype.")));
  page->addStretch(1);
  AddHelpPage(GuidePage::ConnectHelp, T(Tr("Dravenly had problems connecting to Skype, but not to worry! ")));
}

// Same two-page shape as the 3.8 guide, with the sketch showing Skype's allow-access prompt.
THandHoldingWizard40_::THandHoldingWizard40_(THandHoldingGuide& guide) : TGuideWindow(guide) {
  QVBoxLayout* page =
      AddPage(GuidePage::Instructions, T(Tr("Dravenly needs your permission to connect to Skype")));
  AddText(page, T(Tr("Please go to Skype and check for a dravenly authorization message (near the top of the "
                     "window).  It "
                     "should look something like this:")));
  page->addWidget(new TSkypeWindowSketch(this, QStringLiteral("Skype"), T(Tr("Dravenly wants to use Skype")),
                                         T(Tr("Allow access"))),
                  0, Qt::AlignHCenter);
  AddText(page, T(Tr("Click on the \"Allow access\" button to allow Dravenly to use Skype...")));
  AddText(page, T(Tr("...then click on this \"Next>\" button and Dravenly will connect to Skype.")));
  page->addStretch(1);
  AddHelpPage(GuidePage::ConnectHelp, T(Tr("Dravenly had problems connecting to Skype, but not to worry! ")));
}

void THandHoldingWizard40_::showEvent(QShowEvent* event) {
  // The base showEvent runs first, so the window is sized, placed and synced before it asks to
  // come forward.
  TGuideWindow::showEvent(event);
  // X lets a program only ask: the window manager may still hold the focus
  // back and mark the window as wanting attention instead.
  raise();
  activateWindow();
}

// Skype40 breaks out to the shared return, which also covers any value outside the listed cases.
std::unique_ptr<TGuideWindow> MakeGuideWindow(THandHoldingGuide& guide) {
  switch (guide.kind()) {
    case platform::SkypePermissionGuide::OldSkype:
      return std::make_unique<THandHoldingWizard_>(guide);
    case platform::SkypePermissionGuide::Skype38:
      return std::make_unique<THandHoldingWizard38_>(guide);
    case platform::SkypePermissionGuide::Skype40:
      break;
  }
  return std::make_unique<THandHoldingWizard40_>(guide);
}

}  // namespace dravenly::guides
