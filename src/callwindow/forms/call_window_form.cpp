/*
 * A Qt window for the Call Details view that shows the handler's state and passes every user
 * command back to TCallWindowHandler. Buttons, menu actions and header clicks go through
 * RunAndRefresh, which runs the command, logs any exception and reloads the window. The form owns
 * a MainWindowCore, made after the controls exist and destroyed first, and implements
 * CallWindowView's recording callbacks and stop dialog. A poll reads the recording monitor record
 * through the core to update statistics, and moves and resizes are stored in the helper's
 * geometry. The flags loading_, refreshing_, applying_geometry_ and filling_work_area_ keep
 * changes the form makes itself from being taken as user actions.
 */
#include "callwindow/forms/call_window_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <utility>

#include "audio/audio_convertor.h"
#include "callwindow/forms/call_window_form_parts.h"
#include "callwindow/forms/stop_type_dialog.h"
#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/ombrel_handler.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/time_code_log.h"
#include "core/translate.h"
#include "skype/skype_handler.h"

namespace dravenly {

using forms::Q;

namespace {

// Tooltips stay up for 15 seconds.
constexpr int kHintHidePauseMs = 15000;
// The credit balance is refreshed at most every 30 seconds.
constexpr uint64_t kAdRefreshMs = 30000;
// The pager index of the previous-calls page.
constexpr int kPreviousCallsPage = 2;

}  // namespace

// The controls are built before the core is made, since the core is given this form as its view.
TCallWindowForm2_::TCallWindowForm2_(MainWindowServices services, std::function<bool()> close_modal_windows)
    : loop_(services.loop), close_modal_windows_(std::move(close_modal_windows)) {
  // The baseline NowMs counts from, so elapsed time starts at construction.
  last_tick_ = loop_.clock().TickCount();
  BuildControls();
  core_ = std::make_unique<MainWindowCore>(std::move(services), *this);
  core_->FormCreate();
  // The tray icon's start-up: the window stays hidden until the first
  // refresh, and the icon only shows once there is something to show.
  if (GCallWindowFormHandle) loop_.Post(GCallWindowFormHandle, kMsgHideTrayIcon);
  default_window_colour_ = palette().color(QPalette::Window);
  main_design_size_ = QSize(661, 652);
  // Room for the four summary lines wrapped, whatever the call's texts.
  summary_design_size_ = QSize(340, 210);
  // The pager keeps one height on every page (that of its two pages of
  // fixed content): the list and the option groups do not push the notes down.
  const int page_height =
      std::max(pager_->widget(0)->sizeHint().height(), pager_->widget(1)->sizeHint().height());
  pager_->setFixedHeight(page_height + pager_->tabBar()->sizeHint().height() + 8);
  // The pager alone: the main panel without the subject and notes.
  subject_row_->hide();
  // The main panel's size hint is taken with the subject row and notes hidden, then both are shown
  // again; without the show calls they would stay hidden.
  notes_edit_->hide();
  pager_design_size_ = QSize(main_design_size_.width(), main_panel_->sizeHint().height());
  subject_row_->show();
  notes_edit_->show();
  // Hints stay up 15 s: the health hint is long.
  setToolTipDuration(kHintHidePauseMs);
  // A tooltip duration belongs to each widget, so every child is set too.
  for (QWidget* child : findChildren<QWidget*>()) child->setToolTipDuration(kHintHidePauseMs);
  pager_->setCurrentIndex(0);
  pictures_.Load(forms::PicturesFolder());
  about_button_->setText(Q(Tr("&About ") + GProductName + "..."));
  // The accessible name is the caption without its accelerator marker, so a screen reader does not
  // read it.
  about_button_->setAccessibleName(Q(forms::WithoutAccelerator(about_button_->text().toStdString())));
  resize(main_design_size_);
}

TCallWindowForm2_::~TCallWindowForm2_() {
  // The icon is hidden and its menu detached before the members go, so no icon is left in the
  // tray.
  if (tray_) {
    tray_->hide();
    tray_->setContextMenu(nullptr);
  }
  // The core goes first: its shutdown may still ask the view.
  core_.reset();
}

void TCallWindowForm2_::ConnectControls() {
  // Window buttons that change the handler's state go through RunAndRefresh; minimise and maximise
  // only act on the window itself.
  connect(close_button_, &QToolButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().HideWindow(); }); });
  connect(minimise_button_, &QToolButton::clicked, this, [this] { showMinimized(); });
  connect(maximise_button_, &QToolButton::clicked, this, [this] { ToggleMaximised(); });
  connect(buy_more_link_, &QLabel::linkActivated, this,
          [] { Ui().OpenUrl(GWebRoot + "/DV-product-tbar-SkypeCredit1"); });
  // Opens the recording's folder, the name up to and including its last '/': "/a/b/call.mp3" gives
  // "/a/b/". A name with no '/' gives npos + 1, which wraps to 0, so an empty path.
  connect(file_link_, &QLabel::linkActivated, this, [this] {
    if (!stats_.file_name.empty())
      Ui().OpenFile(stats_.file_name.substr(0, stats_.file_name.find_last_of('/') + 1));
  });

  connect(call_action_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().CallAction(); }); });
  connect(record_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().StartRecording(); }); });
  connect(stop_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().StopRecording(); }); });
  connect(pause_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().TogglePauseRecording(); }); });
  connect(play_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().PlayRecording(); }); });
  connect(hide_details_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().SimpleView(); }); });
  connect(toggle_notes_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().ToggleNotes(); }); });
  connect(show_details_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().ShowDetails(); }); });
  connect(enter_notes_button_, &QPushButton::clicked, this, [this] {
    RunAndRefresh([this] { Handler().ShowNotes(); });
    // Focus is set after the refresh, so it lands on the notes box in its new layout.
    notes_edit_->setFocus();
  });

  // The handler sends what was typed a second after the last keystroke.
  connect(subject_edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // loading_ is set while the form fills the boxes itself; without this check, each refresh
    // would queue its own text back to the handler as an edit.
    if (!loading_) Handler().SubjectEdited(text.toStdString());
  });
  connect(notes_edit_, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_) Handler().NotesEdited(notes_edit_->toPlainText().toStdString());
  });

  connect(pager_, &QTabWidget::currentChanged, this,
          [this](int index) { PreviousCallsPageShown(index == kPreviousCallsPage); });
  connect(calls_list_, &QTreeWidget::itemSelectionChanged, this, [this] { PreviousCallsSelectionChanged(); });
  connect(calls_list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Columns in order: direction, type, contact, duration, date and time, audio.
    static constexpr int kKeys[] = {TPrevCallList::kByDirection, TPrevCallList::kByType,
                                    TPrevCallList::kByContact,   TPrevCallList::kByDuration,
                                    TPrevCallList::kByDate,      TPrevCallList::kByAudio};
    // A click outside the six known columns is ignored rather than indexing past kKeys.
    if (column < 0 || column >= 6) return;
    Handler().PrevCalls().Sort(kKeys[column]);
    FillPreviousCalls(true);
  });
  connect(list_play_button_, &QPushButton::clicked, this,
          [this] { RunAndRefresh([this] { Handler().PrevCalls().Play(); }); });
  connect(list_delete_button_, &QPushButton::clicked, this, [this] {
    RunAndRefresh([this] { Handler().PrevCalls().DeleteSelected(); });
    // The list is refilled after the refresh, so it shows what is left after the delete.
    FillPreviousCalls(false);
  });

  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) {
      RunAndRefresh([this] { Handler().ShowWindow(); });
    } else if (reason == QSystemTrayIcon::Trigger) {
      // A left click opens the menu too.
      tray_menu_->popup(QCursor::pos());
    }
  });
  // Captions and checks are read fresh each time the menu opens, since the settings can change
  // elsewhere.
  connect(tray_menu_.get(), &QMenu::aboutToShow, this, [this] {
    show_details_action_->setText(Q(Handler().ShowCallDetailsCaption()));
    screen_reader_action_->setChecked(Core().Settings().FScreenReaderCompatible);
    stay_on_top_action_->setChecked(Core().Settings().FStayOnTop);
  });
  connect(screen_reader_action_, &QAction::triggered, this, [this] {
    // The check is set from the saved setting after the toggle, so it shows the real state rather
    // than Qt's own toggling.
    Handler().ToggleScreenReader();
    screen_reader_action_->setChecked(Core().Settings().FScreenReaderCompatible);
  });
  connect(stay_on_top_action_, &QAction::triggered, this, [this] {
    Handler().ToggleStayOnTop();
    stay_on_top_action_->setChecked(Core().Settings().FStayOnTop);
    ApplyStayOnTop();
  });
  connect(show_details_action_, &QAction::triggered, this, [this] { ShowCallDetails(); });
  connect(tray_menu_->findChild<QAction*>("QuitAction"), &QAction::triggered, this,
          [this] { Core().Quit(); });
}

void TCallWindowForm2_::RunAndRefresh(const std::function<void()>& action) {
  // Only std::exception is caught and logged; the refresh runs even after a failure, so the window
  // matches whatever state the handler was left in.
  if (GQuitRequested) return;  // the program is ending: buttons do nothing
  try {
    action();
  } catch (const std::exception& error) {
    WriteLog(2, std::string("TCallWindowForm2_: Exception Occurred: ") + error.what());
  }
  RefreshDisplay();
}

void TCallWindowForm2_::ShowCallDetails() {
  RunAndRefresh([this] { Handler().ShowWindow(); });
  // A minimised window is restored, but it is only raised and activated if the handler left it
  // visible.
  if (isMinimized()) showNormal();
  if (isVisible()) {
    raise();
    activateWindow();
  }
}

void TCallWindowForm2_::RecordingStarted() {
  // Clears the timing marks kept from an earlier recording so the new one starts afresh.
  last_audio_activity_ms_.reset();
  local_changed_at_.reset();
  tick_baseline_start_.reset();
}

void TCallWindowForm2_::RecordingStopped() {
  stats_.Clear();
  UpdateStatistics();
  RefreshDisplay();
}

StopRecordingChoice TCallWindowForm2_::AskHowToStopRecording() {
  // The dialog is kept in stop_dialog_ while Ask runs, so CloseOtherWindows can end it. It is
  // freed with deleteLater, through the event loop, once Ask has returned.
  auto* dialog = new TStopTypeDialog_;
  stop_dialog_ = dialog;
  stop_dialog_running_ = true;
  const StopRecordingChoice choice = dialog->Ask();
  stop_dialog_running_ = false;
  stop_dialog_ = nullptr;
  dialog->deleteLater();
  return choice;
}

void TCallWindowForm2_::HideTrayIconUnlessCallShown() {
  // The icon only hides when no call is shown; with a call it stays.
  if (!Handler().CallShown()) tray_->hide();
}

// A failure reaches the core, which shows it and stops the poll timer.
void TCallWindowForm2_::Poll() {
  // When nothing can be read, stats_ keeps its last values.
  if (auto copy = Core().ReadChannel()) stats_.CopyFrom(copy->View(), GRecordingFailed.load());
  // A change of pause or recording state, or a due credit refresh, needs the full reload;
  // otherwise only the statistics are updated.
  if (stats_.paused != last_paused_ || stats_.recording_active != last_recording_ || TimeToRefreshAd()) {
    WriteLog(3, "Calling RefreshDisplay from OnTimer");
    RefreshDisplay();
    return;
  }
  UpdateStatistics();
  // The handler rebuilds the title when it sends a typed subject.
  if (Handler().FTitle() != last_title_) ApplyTitle(Handler().Display());
}

// Returns false while the stop dialog is open or its Ask has not yet returned, so the caller must
// wait and call again. The close_modal_windows_ callback runs every time, and an empty one counts
// as closed.
bool TCallWindowForm2_::CloseOtherWindows() {
  bool closed = true;
  if (stop_dialog_) {
    stop_dialog_->done(static_cast<int>(StopRecordingChoice::KeepAndPause));
    closed = false;
  }
  if (stop_dialog_running_) closed = false;  // its exec() has not returned yet
  if (GOmbrelHandler && GOmbrelHandler->Playing()) GOmbrelHandler->StopPlaying();
  const bool others_closed = !close_modal_windows_ || close_modal_windows_();
  return closed && others_closed;
}

void TCallWindowForm2_::closeEvent(QCloseEvent* event) {
  // The close box hides the window; the program goes on in the tray.
  WriteLog(3, "TCallWindowForm2_.FormClose: start");
  // Ignoring the event keeps Qt from closing the window; the handler's HideWindow decides what
  // happens instead.
  event->ignore();
  WriteLog(3, "TCallWindowForm2_.FormClose: 1");
  RunAndRefresh([this] { Handler().HideWindow(); });
  WriteLog(3, "TCallWindowForm2_.FormClose: finish");
}

// Every show of this window comes from the handler's state (RefreshDisplay's
// visibility step), so the handler has already run its show operation.
void TCallWindowForm2_::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Polling is enabled once, on the first show.
  if (!shown_once_) {
    shown_once_ = true;
    Core().EnablePolling();
  }
  // refreshing_ stops the recursion when RefreshDisplay itself shows the window, and spontaneous
  // shows from the system do not reload.
  if (refreshing_ || event->spontaneous()) return;
  WriteLog(3, "Calling RefreshDisplay from FormShow");
  RefreshDisplay();
}

void TCallWindowForm2_::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Reloads when the window becomes active, unless the activation came from a refresh.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !refreshing_) RefreshDisplay();
}

void TCallWindowForm2_::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Only moves made by the user are stored; geometry the form applies, or a fill of the work area,
  // is not.
  if (isVisible() && !applying_geometry_ && !filling_work_area_) StorePosition();
}

void TCallWindowForm2_::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The grip is kept in the bottom-right corner and raised above the other children.
  size_grip_->move(width() - size_grip_->width(), height() - size_grip_->height());
  size_grip_->raise();
  // Only level 2's size is stored, in the Full width and height.
  if (!isVisible() || applying_geometry_ || filling_work_area_ || Handler().Level() != 2) return;
  TCallWindowHelper& helper = Handler().Helper();
  helper.FCallWindowWidthFull = width();
  helper.CallWindowHeightFull = height();
  WriteCallWindowLog(3,
                     "TCallWindowForm_.FormResize: FHelper.CallWindowWidthFull = " + std::to_string(width()));
}

bool TCallWindowForm2_::eventFilter(QObject* watched, QEvent* event) {
  const bool on_title = watched == title_label_;
  if (event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    // Only the left button is handled; any other press passes through.
    if (press->button() != Qt::LeftButton) return false;
    if (watched == summary_icon_) {
      RunAndRefresh([this] { Handler().HideWindow(); });
      return true;
    }
    if (watched == caption_icon_) return false;  // a double-click there hides
    // A press anywhere else starts a system move; returning false still lets the widget have the
    // press.
    if (windowHandle()) windowHandle()->startSystemMove();
    return false;
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == caption_icon_) {
      RunAndRefresh([this] { Handler().HideWindow(); });
      return true;
    }
    // A double-click on the title fills the work area, or restores the window, at level 2 only.
    if (on_title && Handler().Level() == 2) {
      ToggleMaximised();
      return true;
    }
  }
  return false;
}

void TCallWindowForm2_::ToggleMaximised() {
  QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!on) return;
  // The flag is flipped before setGeometry, so the move and resize events it causes are not stored
  // as user geometry.
  filling_work_area_ = !filling_work_area_;
  if (filling_work_area_) {
    bounds_before_filling_ = geometry();
    // The maximum size is lifted so the window can take the whole work area.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setGeometry(on->availableGeometry());
  } else {
    setGeometry(bounds_before_filling_);
  }
}

void TCallWindowForm2_::PreviousCallsPageShown(bool shown) {
  // Page changes that come before core_ exists are ignored.
  if (!core_) return;
  TimeCodeLog time_code;
  time_code.Spot(20);
  // The page state is 1 while the previous-calls page is shown, 0 otherwise.
  Handler().PrevCalls().SetPageState(shown ? 1 : 0);
  time_code.Spot(20);
  RefreshDisplay();
}

bool TCallWindowForm2_::TimeToRefreshAd() const {
  if (!GOmbrelHandler || !GOmbrelHandler->Skype().Told().FBalanceKnown) return false;
  // The balance is due on the first showing, or once more than 30 s have passed since the last
  // one.
  const bool due = !first_ad_shown_ || NowMs() - last_ad_ms_ > kAdRefreshMs;
  WriteLog(4, std::string("TCallWindowForm2_.TimeToRefreshAd: Result = ") + (due ? "Y" : "N"));
  return due;
}

void TCallWindowForm2_::RefreshAd() {
  WriteLog(4, "TCallWindowForm2_.RefreshAd: start");
  WriteLog(4,
           std::string("TCallWindowForm2_.RefreshAd: 1: FFirstAdShown = ") + (first_ad_shown_ ? "Y" : "N"));
  if (!TimeToRefreshAd()) {
    WriteLog(4, "TCallWindowForm2_.RefreshAd: finish");
    return;
  }
  WriteLog(4, "TCallWindowForm2_.RefreshAd: 2");
  const SkypeTold& told = GOmbrelHandler->Skype().Told();
  first_ad_shown_ = true;
  last_ad_ms_ = NowMs();
  // A balance of zero or less hides both the credit text and the link to buy more.
  if (told.FPstnBalance <= 0) {
    credit_label_->hide();
    buy_more_link_->hide();
  } else {
    // The balance with Skype's currency code after it, as Skype sends it.
    const QString money = QString::number(told.FPstnBalance, 'f', 2) + " " + Q(told.FPstnBalanceCurrency);
    credit_label_->setText(Q(Tr("Credit %c")).replace("%c", money));
    credit_label_->show();
    buy_more_link_->show();
  }
  WriteLog(4, "TCallWindowForm2_.RefreshAd: finish");
}

uint64_t TCallWindowForm2_::NowMs() const {
  // The tick count wraps after 49 days; the warnings want a tick that does not.
  const uint32_t tick = loop_.clock().TickCount();
  // Unsigned subtraction handles the wrap: a last tick of 0xFFFFFF00 and a new tick of 0x100 give
  // 0x200, so 512 ms. The sum is kept in 64 bits, which holds as long as calls come less than 49
  // days apart.
  elapsed_ms_ += static_cast<uint32_t>(tick - last_tick_);
  last_tick_ = tick;
  return elapsed_ms_;
}

platform::OleDate TCallWindowForm2_::Now() const {
  // The clock's current date and time, as an OLE date.
  return loop_.clock().Now();
}

}  // namespace dravenly
