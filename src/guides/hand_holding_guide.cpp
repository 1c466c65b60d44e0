/*
 * Runs an authorisation guide's flow without any window: the current page, what Next and the help
 * link do, and the result read at the end. Connect is the single connecting step. It counts
 * attempts, reports busy through on_busy_ and shows a progress window, and on the first attempt
 * only it starts Skype before attaching; a guard struct undoes the busy state on every exit. The
 * old-Skype guide connects from its first three pages, while the newer kinds connect in
 * PrepareToShow and again from Next. Finish records the result and marks the guide finished, which
 * the window reads in order to close.
 */
#include "guides/hand_holding_guide.h"

#include <exception>

#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/translate.h"

namespace dravenly::guides {

using platform::ProgressWindow;
using platform::SkypePermissionGuide;

THandHoldingGuide::THandHoldingGuide(SkypePermissionGuide kind, GuideConnector& connector)
    : kind_(kind), connector_(connector) {}

bool THandHoldingGuide::HasNext() const {
  // Both help pages end by their link or by closing, so neither has a Next.
  return page_ == GuidePage::Instructions || page_ == GuidePage::DidYouSee || page_ == GuidePage::FollowSteps;
}

// Pages without help give an empty address, which LinkClicked ignores.
std::string THandHoldingGuide::HelpUrl(GuidePage page) {
  switch (page) {
    case GuidePage::FollowSteps:
      return GWebRoot + "/unabletoconnect_changepermissions";
    case GuidePage::NoWindowHelp:
      return GWebRoot + "/unabletoconnect_nowindow";
    case GuidePage::ConnectHelp:
      return GWebRoot + "/unabletoconnect";
    default:
      return {};
  }
}

THandHoldingGuide::Step THandHoldingGuide::Connect() {
  platform::UiServices& ui = Ui();
  // The count runs on across pages, and attempt 1 alone starts Skype.
  const int attempt = ++attempts_;
  connecting_ = true;
  if (on_busy_) on_busy_(true);
  const std::string message = Tr("Connecting to Skype...");
  ui.OpenProgress(ProgressWindow::Connector, message, true);
  // Whatever the connector does, the window comes back usable.
  struct Done {
    THandHoldingGuide& guide;
    platform::UiServices& ui;
    // The destructor runs on every return and on the catch path alike.
    ~Done() {
      ui.CloseProgress(ProgressWindow::Connector);
      guide.connecting_ = false;
      if (guide.on_busy_) guide.on_busy_(false);
    }
  } done{*this, ui};
  try {
    if (attempt == 1) {
      const bool running = connector_.StartSkype();
      ui.SetProgress(ProgressWindow::Connector, message, 20, 50);
      if (!running) return Step::NotRunning;
    }
    return connector_.Attach(attempt) ? Step::Attached : Step::NotAttached;
  } catch (const std::exception& error) {
    WriteLog(1, std::string("THandHoldingGuide.Connect raised exception: ") + error.what());
    // An exception counts as a failed attach, so the flow moves on as it would after any other
    // failure.
    return Step::NotAttached;
  }
}

void THandHoldingGuide::Finish(int result) {
  result_ = result;
  finished_ = true;
}

bool THandHoldingGuide::PrepareToShow() {
  // The old-Skype guide connects only from its pages.
  if (kind_ == SkypePermissionGuide::OldSkype) return true;
  switch (Connect()) {
    case Step::Attached:
      Finish(kAttached);
      return false;
    case Step::NotRunning:
      Ui().ShowMessage(platform::MessageBoxKind::Information,
                       Tr("Please start Skype, then restart Dravenly."), platform::MessageBoxButtons::Ok);
      // The window is then never shown, and the guide finishes with no result.
      Finish(kNoResult);
      return false;
    case Step::NotAttached:
      break;
  }
  return true;
}

void THandHoldingGuide::Next(bool saw_permission_window) {
  if (connecting_ || finished_) return;
  if (kind_ != SkypePermissionGuide::OldSkype) {
    // Newer guides act only on Instructions; a failed try moves them to ConnectHelp, which has no
    // Next.
    if (page_ != GuidePage::Instructions) return;
    if (Connect() == Step::Attached)
      Finish(kAttached);
    else
      page_ = GuidePage::ConnectHelp;
    return;
  }
  switch (page_) {
    case GuidePage::Instructions:
      switch (Connect()) {
        case Step::Attached:
          Finish(kAttached);
          break;
        case Step::NotRunning:
          // The next try starts Skype again.
          attempts_ = 0;
          Ui().ShowMessage(platform::MessageBoxKind::Information, Tr("Please start Skype, then try again."),
                           platform::MessageBoxButtons::Ok);
          break;
        case Step::NotAttached:
          page_ = GuidePage::DidYouSee;
          break;
      }
      break;
    case GuidePage::DidYouSee:
      if (!saw_permission_window) {
        // The result is set without finishing, so a confirmed close on the help page leaves
        // kNoPermissionWindow.
        result_ = kNoPermissionWindow;
        page_ = GuidePage::NoWindowHelp;
      } else if (Connect() == Step::Attached) {
        Finish(kAttached);
      } else {
        page_ = GuidePage::FollowSteps;
      }
      break;
    case GuidePage::FollowSteps:
      // This is the last try: any failure finishes the guide with kNotAttached.
      Finish(Connect() == Step::Attached ? kAttached : kNotAttached);
      break;
    default:
      break;
  }
}

void THandHoldingGuide::LinkClicked() {
  if (connecting_ || finished_) return;
  const std::string url = HelpUrl(page_);
  if (url.empty()) return;
  if (!Ui().OpenUrl(url)) WriteLog(1, "THandHoldingGuide: the desktop could not open " + url);
  // Only the two help pages finish on a click. The FollowSteps link opens help but stays on the
  // page, so Next can still try once more.
  if (page_ == GuidePage::NoWindowHelp) Finish(kNoPermissionWindow);
  if (page_ == GuidePage::ConnectHelp) Finish(kOpenedHelp);
}

bool THandHoldingGuide::MayClose() {
  // Busy is checked before finished, so even a finished guide cannot close mid-step.
  if (connecting_) return false;
  if (finished_) return true;
  return Ui().ShowMessage(platform::MessageBoxKind::Confirmation,
                          Tr("You need to complete this wizard in order to use Dravenly.  Are you sure you "
                             "want to close the "
                             "wizard?"),
                          platform::MessageBoxButtons::YesNo) == platform::MessageBoxResult::Yes;
}

}  // namespace dravenly::guides
