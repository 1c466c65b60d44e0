/*
 * Counts nested opens and closes of one progress window. Only the outermost open resets the
 * message, position and maximum and starts the clock, and only the last close hides the view. Set
 * and Step change the contents, with Step limited to one change per kStepInterval_ms. The window
 * comes up at once, or on the first later Step or nested Open once a tick has passed.
 */
#include "core/progress_dialog.h"

#include <algorithm>

#include "core/diagnostic_log.h"

namespace dravenly {

TOmbrelProgressDlg::TOmbrelProgressDlg(platform::ProgressWindow window, platform::Clock& clock,
                                       ProgressView& view)
    : window_(window), clock_(clock), view_(view) {}

void TOmbrelProgressDlg::Open(std::string_view message, bool show_at_once) {
  ++nesting_;
  if (nesting_ == 1) {
    message_ = std::string(message);
    position_ = 0;
    maximum_ = 0;
    opened_tick_ = last_update_tick_ = clock_.TickCount();
    if (show_at_once) ShowNow();
    return;
  }
  // A nested open keeps the outer message; it can only ask for the window to
  // come up now.
  if (shown_) return;
  if (show_at_once)
    ShowNow();
  else
    ShowWhenDue();
}

void TOmbrelProgressDlg::Set(std::string_view message, int position, int maximum) {
  if (nesting_ == 0) return;
  message_ = std::string(message);
  position_ = position;
  maximum_ = maximum;
  last_update_tick_ = clock_.TickCount();
  if (!shown_)
    ShowNow();
  else
    view_.Update(message_, position_, maximum_);
}

void TOmbrelProgressDlg::Step(int amount) {
  if (nesting_ == 0) return;
  ShowWhenDue();
  // A step inside the interval is discarded, not saved up: Step(10) 200 ms after a Set leaves the
  // position unchanged.
  if (platform::TicksSince(clock_, last_update_tick_) < kStepInterval_ms) return;
  // Capped at the maximum; for example, 480 + 50 with a maximum of 500 gives 500.
  position_ = std::min(position_ + amount, maximum_);
  last_update_tick_ = clock_.TickCount();
  if (shown_) view_.Update(message_, position_, maximum_);
}

void TOmbrelProgressDlg::Close() {
  // Only closes of the main window are logged.
  const bool logged = window_ == platform::ProgressWindow::Main;
  if (logged) WriteLog(2, "CloseProgressDialog: start");
  // The count never drops below zero.
  if (nesting_ > 0 && --nesting_ == 0) {
    if (shown_) view_.Hide();
    shown_ = false;
  }
  if (logged) WriteLog(2, "CloseProgressDialog: finish");
}

void TOmbrelProgressDlg::ShowNow() {
  shown_ = true;
  view_.Show();
  view_.Update(message_, position_, maximum_);
}

void TOmbrelProgressDlg::ShowWhenDue() {
  if (!shown_ && platform::TicksSince(clock_, opened_tick_) > 0) ShowNow();
}

}  // namespace dravenly
