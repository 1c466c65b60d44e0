#pragma once

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "callwindow/forms/list_pictures.h"
#include "callwindow/main_window_core.h"
#include "callwindow/recording_statistics.h"
#include "callwindow/recording_warnings.h"
#include "platform/ole_date.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSizeGrip;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace dravenly {

class TSoundMeter;
class TStopTypeDialog_;

// The Call Details window: the program's main window, a small borderless
// window with its own caption bar, and its tray icon. It is a form over
// TCallWindowHandler: every control is loaded from the handler's Display()
// and the previous-calls list, every user action goes to the handler, then
// the form reloads. Loading sets `loading_`, so filling the subject and notes
// boxes never counts as the user's typing.
//
// It owns the MainWindowCore, which runs the core, the handler, the message
// target and the poll timer and calls back through MainWindowView.
class TCallWindowForm2_ final : public QWidget, public MainWindowView {
 public:
  // `close_modal_windows`: Quit's closing of the program's other dialogs and
  // message boxes; true once none is open.
  TCallWindowForm2_(MainWindowServices services, std::function<bool()> close_modal_windows);
  ~TCallWindowForm2_() override;

  // MainWindowView.
  void Refresh() override { RefreshDisplay(); }
  void RecordingStarted() override;
  void RecordingStopped() override;
  StopRecordingChoice AskHowToStopRecording() override;
  void HideTrayIconUnlessCallShown() override;
  void Poll() override;
  bool CloseOtherWindows() override;

  // Brings every control up to date from the handler; not re-entrant.
  void RefreshDisplay();

  MainWindowCore& Core() { return *core_; }
  TCallWindowHandler& Handler() { return core_->Handler(); }
  QSystemTrayIcon& TrayIcon() { return *tray_; }
  QMenu& TrayMenu() { return *tray_menu_; }
  const TListPictures& Pictures() const { return pictures_; }
  const StatisticsDisplay& LastStatistics() const { return statistics_; }
  // Whether the desktop has a system tray (asked at creation). Without one a
  // hidden window could never be brought back: hiding minimises it instead.
  bool TrayAvailable() const { return tray_available_; }
  void SetTrayAvailable(bool available) { tray_available_ = available; }
  // The last balloon the warnings showed (title, text), for tests and the log.
  const std::string& LastBalloon() const { return last_balloon_; }
  int BalloonsShown() const { return balloons_shown_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Building (call_window_form_build.cpp).
  void BuildControls();
  QWidget* BuildCallRecordingPage();
  QWidget* BuildStatsPage();
  QWidget* BuildPreviousCallsPage();
  QWidget* BuildOptionsPage();
  QWidget* BuildHelpPage();
  QWidget* BuildCaptionBar();
  QWidget* BuildSummaryPanel();
  void BuildTray();
  void ConnectControls();
  void SetFonts();
  void NameForAccessibility();

  // Refreshing (call_window_form_refresh.cpp).
  void ApplyTitle(const CallWindowDisplay& display);
  void UpdateStatistics();
  void ApplyStatistics(const StatisticsDisplay& shown);
  void StepWarnings(const StatisticsDisplay& shown);
  void ApplyPanelSizeAndPosition(int level);
  QPoint PlacedPosition(int level, QSize size) const;
  // The primary screen's available geometry.
  static QRect WorkArea();
  void StorePosition();
  void ApplyVisibility(const CallWindowDisplay& display);
  void ApplyStayOnTop();
  void FillPreviousCalls(bool from_column_click);
  void PreviousCallsSelectionChanged();
  void UpdatePreviousCallsButtons();
  void LoadSubjectAndNotes();

  // Behaviour (call_window_form.cpp).
  void RefreshAd();
  bool TimeToRefreshAd() const;
  void RunAndRefresh(const std::function<void()>& action);
  void ToggleMaximised();
  void ShowCallDetails();
  void PreviousCallsPageShown(bool shown);
  uint64_t NowMs() const;
  platform::OleDate Now() const;

  platform::MessageLoop& loop_;
  mutable uint32_t last_tick_ = 0;
  mutable uint64_t elapsed_ms_ = 0;
  std::unique_ptr<MainWindowCore> core_;
  std::function<bool()> close_modal_windows_;
  TListPictures pictures_;
  RecordingStatistics stats_;
  StatisticsDisplay statistics_;
  RecordingWarnings warnings_;

  // Panels, caption and pages.
  QWidget* main_panel_ = nullptr;
  QWidget* summary_panel_ = nullptr;
  QWidget* caption_bar_ = nullptr;
  QLabel* caption_icon_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* credit_label_ = nullptr;
  QLabel* buy_more_link_ = nullptr;
  QToolButton* minimise_button_ = nullptr;
  QToolButton* maximise_button_ = nullptr;
  QToolButton* close_button_ = nullptr;
  QTabWidget* pager_ = nullptr;
  // Without a system frame the corner grip is the only way to resize (level 2).
  QSizeGrip* size_grip_ = nullptr;
  QWidget* subject_row_ = nullptr;
  QLineEdit* subject_edit_ = nullptr;
  QPlainTextEdit* notes_edit_ = nullptr;
  // "&Call Recording ".
  QLabel* status_line_ = nullptr;
  QLabel* time_span_ = nullptr;
  QPushButton* call_action_button_ = nullptr;
  QLabel* recording_state_ = nullptr;
  TSoundMeter* local_meter_ = nullptr;
  TSoundMeter* far_meter_ = nullptr;
  QPushButton* record_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* pause_button_ = nullptr;
  QPushButton* play_button_ = nullptr;
  QPushButton* hide_details_button_ = nullptr;
  QPushButton* toggle_notes_button_ = nullptr;
  // "&Stats".
  QLabel* file_link_ = nullptr;
  QLabel* size_caption_ = nullptr;
  QLabel* size_value_ = nullptr;
  QLabel* health_word_ = nullptr;
  QLabel* time_elapsed_ = nullptr;
  QLabel* time_recorded_ = nullptr;
  QLabel* seconds_dropped_ = nullptr;
  QLabel* seconds_behind_ = nullptr;
  QLabel* buffer_percent_ = nullptr;
  QLabel* pads_ = nullptr;
  QLabel* trims_ = nullptr;
  QLabel* peak_difference_ = nullptr;
  // "Pre&vious Calls".
  QTreeWidget* calls_list_ = nullptr;
  QPushButton* list_play_button_ = nullptr;
  QPushButton* list_delete_button_ = nullptr;
  QPushButton* list_expand_button_ = nullptr;
  // "Opt&ions " and "&Help ".
  QPushButton* about_button_ = nullptr;
  // Summary panel.
  QWidget* summary_caption_ = nullptr;
  QLabel* summary_icon_ = nullptr;
  QLabel* summary_title_ = nullptr;
  QLabel* summary_lines_[3] = {};
  QLabel* summary_folder_ = nullptr;
  QPushButton* show_details_button_ = nullptr;
  QPushButton* enter_notes_button_ = nullptr;
  // Tray.
  QSystemTrayIcon* tray_ = nullptr;
  // Without a parent, like the stop dialog: neither takes on the window's
  // health colour.
  std::unique_ptr<QMenu> tray_menu_;
  QAction* screen_reader_action_ = nullptr;
  QAction* stay_on_top_action_ = nullptr;
  QAction* show_details_action_ = nullptr;
  QPointer<TStopTypeDialog_> stop_dialog_;
  bool stop_dialog_running_ = false;

  // What the last refresh saw and applied.
  bool loading_ = false;
  bool refreshing_ = false;
  bool filling_list_ = false;
  bool applying_geometry_ = false;
  bool shown_once_ = false;
  bool first_position_applied_ = false;
  std::string last_title_;
  std::string last_call_id_;
  bool last_call_id_known_ = false;
  int applied_level_ = -1;
  std::optional<bool> applied_stay_on_top_;
  bool last_call_in_progress_ = false;
  bool last_paused_ = false;
  bool last_recording_ = false;
  QSize main_design_size_;
  QSize summary_design_size_;
  QSize pager_design_size_;
  QRect bounds_before_filling_;
  bool filling_work_area_ = false;
  platform::OleDate last_list_time_;
  bool list_filled_once_ = false;
  // Statistics and warnings.
  std::optional<uint64_t> last_audio_activity_ms_;
  bool tray_available_ = true;
  uint32_t last_local_tick_ = 0;
  std::optional<platform::OleDate> local_changed_at_;
  // The start of the recording whose local tick was taken as the baseline.
  std::optional<platform::OleDate> tick_baseline_start_;
  std::string last_balloon_;
  int balloons_shown_ = 0;
  bool health_colour_applied_ = false;
  QColor default_window_colour_;
  // Credit display.
  bool first_ad_shown_ = false;
  uint64_t last_ad_ms_ = 0;
};

}  // namespace dravenly
