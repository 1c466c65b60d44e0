// The Call Details window brought up to date: RefreshDisplay, the statistics
// update with its meters and warnings, placement and the previous calls.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <exception>
#include <filesystem>
#include <system_error>

#include "audio/audio_convertor.h"
#include "callwindow/forms/call_window_form.h"
#include "callwindow/forms/call_window_form_parts.h"
#include "callwindow/forms/sound_meter.h"
#include "core/diagnostic_log.h"
#include "core/settings.h"
#include "core/translate.h"

namespace dravenly {

using forms::EnableControl;
using forms::Q;
using forms::RichTextTip;

namespace {

// The index of "Pre&vious Calls" in the pager, set by the order of the addTab calls in
// BuildControls.
constexpr int kPreviousCallsPage = 2;

// `text` cut to `limit` characters with "..." after it when longer.
QString Cut(const std::string& text, qsizetype limit) {
  // Counts code points through toUcs4, so a character outside the basic plane counts as one and is
  // never split. A 45-character title with limit 40 gives the first 40 characters plus "...", 43
  // in all.
  const QList<uint> characters = Q(text).toUcs4();
  if (characters.size() <= limit) return Q(text);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), limit) + "...";
}

// A long folder name from its "my documents" or "documents" part on, else
// its last 38 characters.
QString ShortFolderName(const std::string& folder) {
  // Names up to 40 characters are kept whole. "my documents" is tried before the "documents"
  // inside it, and case is ignored. A longer name with neither part gives "..." plus its last 38
  // characters, 41 in all.
  const QString name = Q(folder);
  if (name.size() <= 40) return name;
  for (const char* part : {"my documents", "documents"}) {
    const qsizetype at = name.indexOf(QLatin1String(part), 0, Qt::CaseInsensitive);
    if (at >= 0) return name.mid(at);
  }
  return "..." + name.right(38);
}

// Sets the flag for its own lifetime and clears it at scope exit, including when an exception
// passes through. It clears to false rather than restoring the old value, so RefreshDisplay and
// FillPreviousCalls check their flag before taking one.
class Guard {
 public:
  explicit Guard(bool& flag) : flag_(flag) { flag_ = true; }
  ~Guard() { flag_ = false; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void TCallWindowForm2_::RefreshDisplay() {
  // A control changed during a refresh can lead back here, so a nested call returns at once.
  // Nothing runs without a core.
  if (refreshing_ || !core_) return;
  Guard guard(refreshing_);
  WriteLog(4, "TCallWindowForm_.RefreshDisplay: start");
  // Any std::exception from the handler is logged and ends this refresh. Controls after the
  // failing step keep their earlier state until the next refresh.
  try {
    TCallWindowHandler& handler = Handler();
    // Held by value, so step 8 can replace it with a fresh copy.
    CallWindowDisplay display = handler.Display();
    ApplyTitle(display);                        // 1
    RefreshAd();                                // 2
    UpdateStatistics();                         // 3
    time_span_->setText(Q(display.time_span));  // 4
    time_span_->setVisible(display.time_span_visible);
    summary_folder_->setText(ShortFolderName(display.folder_name));
    for (int i = 0; i < 3; ++i) summary_lines_[i]->setText(Q(display.summary_lines[i]));
    // Subject and notes are reloaded only for a new call id, or when none has been loaded yet.
    // Reloading on every refresh would overwrite text the user is typing.
    if (!last_call_id_known_ || handler.FCallId() != last_call_id_) LoadSubjectAndNotes();  // 5

    tray_->show();  // 6
    toggle_notes_button_->setText(Q(display.toggle_notes_caption));
    toggle_notes_button_->setEnabled(display.notes_buttons_enabled);
    enter_notes_button_->setEnabled(display.notes_buttons_enabled);
    // Read-only boxes take the parent's colour.
    EnableControl(subject_edit_, display.subject_and_notes_editable);
    EnableControl(notes_edit_, display.subject_and_notes_editable);

    // Sizing and placing come before visibility, so the window appears already at its level's size
    // and position.
    ApplyPanelSizeAndPosition(display.level);  // 7

    const bool in_progress = handler.CallInProgress();  // 8
    // Auto-hide acts only when a call goes from in progress to ended, the setting is on and the
    // window is shown. The display is read again so that ApplyVisibility hides the window in this
    // same pass.
    if (last_call_in_progress_ && !in_progress && Core().Settings().FCallWindowAutoHide && display.visible) {
      handler.HideWindow();
      display = handler.Display();
    }
    last_call_in_progress_ = in_progress;

    ApplyVisibility(display);  // 9

    call_action_button_->setEnabled(display.call_action_enabled);  // 10
    call_action_button_->setText(Q(display.call_action_caption));
    call_action_button_->setVisible(display.call_action_visible);
    status_line_->setText(Q(display.status_line));  // 11
    status_line_->setVisible(display.status_line_visible);

    // These buttons follow stats_ from step 3, not the display. Record needs no recording and a
    // call in progress, Stop is off while paused, and Pause turns into Unpause.
    const bool recording = stats_.recording_active;  // 12
    const bool paused = stats_.paused;
    record_button_->setEnabled(!recording && handler.CallInProgress());
    stop_button_->setEnabled(recording && !paused);
    pause_button_->setEnabled(recording);
    pause_button_->setText(paused ? Q(Tr("Unpaus&e")) : Q(Tr("&Pause")));
    last_paused_ = paused;
    last_recording_ = recording;

    play_button_->setEnabled(display.can_play);  // 13
    WriteLog(4, display.can_play ? "TCallWindowForm_.RefreshDisplay: play button is enabled"
                                 : "TCallWindowForm_.RefreshDisplay: play button is disabled");

    // The list is refreshed only while its page is showing, and FillPreviousCalls itself skips a
    // list that has not changed.
    if (pager_->currentIndex() == kPreviousCallsPage) {  // 14
      FillPreviousCalls(false);
      UpdatePreviousCallsButtons();
    }
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowForm_.RefreshDisplay: ") + error.what());
  }
}

void TCallWindowForm2_::ApplyTitle(const CallWindowDisplay& display) {
  // An unchanged title changes nothing. A new one goes in full to the window title, cut to 28
  // characters on the summary and to 40 on the caption bar.
  if (display.title == last_title_) return;
  last_title_ = display.title;
  setWindowTitle(Q(display.title));
  summary_title_->setText(Cut(display.title, 28));
  title_label_->setText(Cut(display.title, 40));
}

void TCallWindowForm2_::LoadSubjectAndNotes() {
  // Loading is not typing: nothing of this reaches the handler as an edit.
  Guard loading(loading_);
  subject_edit_->setText(Q(Handler().FSubject()));
  notes_edit_->setPlainText(Q(Handler().Notes()));
  // Remembers which call was loaded, so RefreshDisplay reloads only when the handler moves to
  // another call.
  last_call_id_ = Handler().FCallId();
  last_call_id_known_ = true;
}

void TCallWindowForm2_::UpdateStatistics() {
  // When ReadChannel yields nothing, stats_ keeps the values from the last read.
  if (auto copy = Core().ReadChannel()) stats_.CopyFrom(copy->View(), GRecordingFailed.load());
  std::optional<uint64_t> file_size;
  if (!stats_.file_name.empty()) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable file into "no size" rather than an
    // exception.
    const uintmax_t size = std::filesystem::file_size(stats_.file_name, error);
    if (!error) file_size = size;
  }
  // The previous time_elapsed is passed in. statistics_ is replaced only at the end, so
  // ApplyStatistics still compares the new colour against the last one applied.
  const StatisticsDisplay shown =
      ComputeStatisticsDisplay(stats_, Now(), file_size, statistics_.time_elapsed);
  ApplyStatistics(shown);
  StepWarnings(shown);
  // Once any refresh sees an active recording, the handler's call is marked as recorded.
  if (stats_.recording_active) Handler().SetWasRecorded(true);
  statistics_ = shown;
}

void TCallWindowForm2_::ApplyStatistics(const StatisticsDisplay& shown) {
  const uint64_t now_ms = NowMs();
  // Each meter gets its level with the current time. A nonzero level on either side stamps
  // last_audio_activity_ms_, which StepWarnings passes on.
  if (shown.meters_active) {
    local_meter_->SetValue(shown.local_level, now_ms);
    far_meter_->SetValue(shown.far_level, now_ms);
    if (shown.local_level > 0 || shown.far_level > 0) last_audio_activity_ms_ = now_ms;
  } else {
    local_meter_->Reset();
    far_meter_->Reset();
  }
  // The first look at a recording takes the local side's tick as it finds
  // it (the last call's, or none): only a change after that is the
  // microphone speaking.
  const bool new_recording = stats_.recording_active &&
                             (!tick_baseline_start_ || tick_baseline_start_->days != stats_.start_time.days);
  // A recording counts as new when there is no baseline yet or its start time's days differ from
  // the baseline's. Its current tick then becomes the baseline, and any earlier change time is
  // dropped.
  if (new_recording) {
    tick_baseline_start_ = stats_.start_time;
    last_local_tick_ = stats_.local.level_tick;
    local_changed_at_.reset();
  } else if (stats_.local.level_tick != last_local_tick_) {
    last_local_tick_ = stats_.local.level_tick;
    // Every change of the local tick stamps the time. StepWarnings compares that stamp against the
    // recording's start.
    local_changed_at_ = Now();
  }
  recording_state_->setText(Q(shown.recording_state));
  // Escaped as rich text, so Qt must be told it is: "<qt>".
  file_link_->setToolTip(RichTextTip(shown.file_hint));
  size_value_->setText(Q(shown.file_size));
  time_elapsed_->setText(Q(shown.time_elapsed));
  time_recorded_->setText(Q(shown.time_recorded));
  seconds_dropped_->setText(Q(shown.seconds_dropped));
  seconds_behind_->setText(Q(shown.seconds_behind));
  pads_->setText(Q(shown.pads));
  trims_->setText(Q(shown.trims));
  peak_difference_->setText(Q(shown.peak_difference));
  buffer_percent_->setText(Q(shown.buffer_percent));
  health_word_->setText(Q(shown.health_word));
  // An empty hint clears the tooltip. Any hint is shown on both the health word and the buffer
  // percentage.
  const QString hint = shown.health_hint.empty() ? QString() : RichTextTip(shown.health_hint);
  health_word_->setToolTip(hint);
  buffer_percent_->setToolTip(hint);

  // The health colour is the window's own background.
  const std::optional<uint32_t> colour = shown.window_colour;
  // Applied when the colour changes and always on the first pass. No colour restores
  // default_window_colour_.
  if (colour != statistics_.window_colour || !health_colour_applied_) {
    health_colour_applied_ = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     colour ? QColor::fromRgb(ColourRefToRgb(*colour)) : default_window_colour_);
    setPalette(palette);
    // Without auto-fill the form would not paint its palette's Window colour behind the panels.
    setAutoFillBackground(true);
  }
}

void TCallWindowForm2_::StepWarnings(const StatisticsDisplay& shown) {
  WarningInputs in;
  in.recording = stats_.recording_active;
  in.paused = stats_.paused;
  in.shown_call_id = Handler().FCallId();
  in.now_ms = NowMs();
  in.now = Now();
  in.start_time = stats_.start_time;
  // True only when a tick change was stamped later than the recording's start.
  in.local_side_changed_since_start = local_changed_at_ && local_changed_at_->days > stats_.start_time.days;
  in.capture_injected = Core().CaptureInjected();
  in.recording_failed = GRecordingFailed.load();
  in.memory_error = stats_.memory_error;
  in.buffer_pct = shown.buffer_pct;
  in.last_audio_activity_ms = last_audio_activity_ms_;
  // RecordingWarnings decides. This method only shows or forgets the balloon and hangs up when
  // told to.
  const WarningAction action = warnings_.Step(in);
  if (action.balloon == WarningAction::Balloon::Show) {
    last_balloon_ = action.text;
    ++balloons_shown_;
    tray_->showMessage(Q(Tr("Recording Warning")), Q(action.text), QSystemTrayIcon::Warning,
                       RecordingWarnings::kBalloonTimeoutMs);
  } else if (action.balloon == WarningAction::Balloon::Hide) {
    last_balloon_.clear();
  }
  // The hang-up goes through the handler in the middle of the refresh.
  if (action.hang_up) Handler().HangUp();
}

void TCallWindowForm2_::ApplyPanelSizeAndPosition(int level) {
  if (level < 1 || level > 3) return;  // level 0 is hidden: nothing to place
  Guard applying(applying_geometry_);
  // Visibility and size change only when the level changes, so a user's resizing of the full
  // window is not undone on every refresh.
  const bool level_changed = level != applied_level_;
  if (level_changed) {
    filling_work_area_ = false;
    main_panel_->setVisible(level != 3);
    summary_panel_->setVisible(level == 3);
    subject_row_->setVisible(level == 2);
    notes_edit_->setVisible(level == 2);
    maximise_button_->setVisible(level == 2);
    size_grip_->setVisible(level == 2);
    const TCallWindowHelper& helper = Handler().Helper();
    if (level == 2) {
      // A stored width of zero means no size has been saved, so the design size is used. The
      // stored height is used only together with a stored width.
      QSize size = helper.FCallWindowWidthFull != 0
                       ? QSize(helper.FCallWindowWidthFull, helper.CallWindowHeightFull)
                       : main_design_size_;
      // Only the full window may be resized by the user.
      setMinimumSize(pager_design_size_.width() / 2, pager_design_size_.height());
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      // A stored size the work area cannot hold would put the window out of
      // reach for good (it is stored again at the end).
      if (size.width() <= 0 || size.height() <= 0) size = main_design_size_;
      // A stored 2000×1500 on a 1920×1040 work area gives 1920×1040. expandedTo then raises any
      // side that falls below the minimum size.
      resize(size.boundedTo(WorkArea().size()).expandedTo(minimumSize()));
    } else {
      // Levels 1 and 3 have a fixed size. Level 1 also clears any maximised state left over from
      // level 2.
      setFixedSize(level == 1 ? pager_design_size_ : summary_design_size_);
      if (level == 1) setWindowState(Qt::WindowNoState);
    }
  }
  // The position is set only on a level change or the first placement, so where the user moved the
  // window otherwise stays.
  if (level_changed || !first_position_applied_) {
    move(PlacedPosition(level, size()));
    first_position_applied_ = true;
  }
  applied_level_ = level;
}

QRect TCallWindowForm2_::WorkArea() {
  QScreen* on = QGuiApplication::primaryScreen();
  // With no primary screen, a 1024×768 area at the origin is assumed.
  return on ? on->availableGeometry() : QRect(0, 0, 1024, 768);
}

QPoint TCallWindowForm2_::PlacedPosition(int level, QSize size) const {
  const TCallWindowHelper& helper = core_->Handler().Helper();
  // The full-window position is the default. Level 1 uses the toolbar-only slot and level 3 the
  // simple one.
  int top = helper.CallWindowTopFull, left = helper.CallWindowLeftFull;
  if (level == 1) {
    top = helper.CallWindowTopToolbarOnly;
    left = helper.CallWindowLeftToolbarOnly;
  } else if (level == 3) {
    top = helper.CallWindowTopSimple;
    left = helper.CallWindowLeftSimple;
  }
  // Example: a work area of (0, 0, 1920, 1040), a 400×300 window and no stored position give top =
  // 1040 − 300 − 10 = 730 and left = 1920 − 400 − 10 = 1510. A stored top of −20 also falls back,
  // while −19 is kept.
  const QRect area = WorkArea();
  // Unplaced, far off or beyond the work area: the bottom-right corner, 10 px in.
  if (top == TCallWindowHelper::kUnplaced || top < -19 || top >= area.height())
    top = area.y() + area.height() - size.height() - 10;
  if (left == TCallWindowHelper::kUnplaced || left < -19 || left >= area.width())
    left = area.x() + area.width() - size.width() - 10;
  return {left, top};
}

void TCallWindowForm2_::StorePosition() {
  TCallWindowHelper& helper = Handler().Helper();
  // Saves into the slot for the handler's current level. Level 0 saves nothing.
  switch (Handler().Level()) {
    case 1:
      helper.CallWindowTopToolbarOnly = y();
      helper.CallWindowLeftToolbarOnly = x();
      break;
    case 2:
      helper.CallWindowTopFull = y();
      helper.CallWindowLeftFull = x();
      break;
    case 3:
      helper.CallWindowTopSimple = y();
      helper.CallWindowLeftSimple = x();
      break;
    default:
      break;
  }
}

void TCallWindowForm2_::ApplyVisibility(const CallWindowDisplay& display) {
  // The window is wanted only when the display says visible and the level is not 0.
  const bool wanted = display.visible && display.level != 0;
  if (wanted && (!isVisible() || isMinimized())) {
    // Stay-on-top is applied before showing, because changing that flag re-creates the native
    // window.
    ApplyStayOnTop();
    if (isMinimized())
      showNormal();
    else
      show();
    raise();
    activateWindow();
  } else if (!wanted && isVisible() && !isMinimized()) {
    // Without a tray, hiding would leave nothing to bring the window back, so it is minimised
    // instead.
    if (tray_available_)
      hide();
    else
      showMinimized();
  }
}

void TCallWindowForm2_::ApplyStayOnTop() {
  const bool on = Core().Settings().FStayOnTop;
  // Empty on the first call, so the setting is always applied once.
  if (applied_stay_on_top_ == on) return;
  applied_stay_on_top_ = on;
  const bool was_visible = isVisible();
  const QPoint at = pos();
  // Changing the flag re-creates the native window: show it again where it
  // was, without taking the focus.
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (was_visible) {
    Guard applying(applying_geometry_);
    // The attribute is set only for this show, so later shows from ApplyVisibility still take
    // focus.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    move(at);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
}

void TCallWindowForm2_::FillPreviousCalls(bool from_column_click) {
  if (filling_list_) return;
  TPrevCallList& list = Handler().PrevCalls();
  // The list is refilled when it has never been filled, when its time's days change, or when the
  // row count differs from the list's. A column click always refills.
  const bool changed = !list_filled_once_ || list.ListTime().days != last_list_time_.days ||
                       static_cast<size_t>(calls_list_->topLevelItemCount()) != list.Calls().size();
  if (!from_column_click && !changed) return;
  // filling_list_ makes PreviousCallsSelectionChanged ignore the selection signals that clear()
  // and setSelected raise.
  Guard filling(filling_list_);

  // The items are recreated, so the focused row is found again by the entry id kept in column 0's
  // UserRole.
  QString focused_id;
  if (QTreeWidgetItem* current = calls_list_->currentItem())
    focused_id = current->data(0, Qt::UserRole).toString();
  calls_list_->clear();
  QTreeWidgetItem* focused = nullptr;
  QTreeWidgetItem* first_selected = nullptr;
  QList<QTreeWidgetItem*> rows;
  for (const TPrevCall& call : list.Calls()) {
    auto* row = new QTreeWidgetItem;
    row->setData(0, Qt::UserRole, Q(call.entry_id));
    row->setIcon(0, pictures_.Icon(call.DirectionPicture()));
    row->setText(0, Q(call.DirectionCaption()));
    row->setToolTip(0, Q(call.DirectionCaption()));
    row->setIcon(1, pictures_.Icon(call.TypePicture()));
    row->setText(2, Q(call.Contact()));
    row->setText(3, Q(call.DurationText()));
    row->setText(4, Q(call.received_time_text));
    if (call.HasAudio()) row->setIcon(5, pictures_.Icon("audio"));
    rows.append(row);
    // An empty id never matches, so a row with no entry id is never taken as focused.
    if (Q(call.entry_id) == focused_id && !focused_id.isEmpty()) focused = row;
  }
  // Rows are added in list order, so row i is list.Calls()[i]. Both the selection loop below and
  // PreviousCallsSelectionChanged depend on this.
  calls_list_->addTopLevelItems(rows);
  for (int i = 0; i < rows.size(); ++i) {
    if (!list.Calls()[static_cast<size_t>(i)].selected) continue;
    rows[i]->setSelected(true);
    if (!first_selected) first_selected = rows[i];
  }
  if (!from_column_click) {
    if (focused) {
      // From after the last row, so the focused one lands at the bottom edge.
      calls_list_->scrollToItem(rows.back());
      calls_list_->scrollToItem(focused);
      // NoUpdate makes the row current without changing the selection just restored from the list.
      calls_list_->setCurrentItem(focused, 0, QItemSelectionModel::NoUpdate);
    }
  } else if (first_selected) {
    calls_list_->scrollToItem(first_selected);
    calls_list_->setCurrentItem(first_selected, 0, QItemSelectionModel::NoUpdate);
  }
  // Recorded so the next refresh sees no change and skips the refill.
  last_list_time_ = list.ListTime();
  list_filled_once_ = true;
}

void TCallWindowForm2_::PreviousCallsSelectionChanged() {
  // Ignores selection signals during a fill or a refresh, once quitting, or with no core.
  if (filling_list_ || refreshing_ || GQuitRequested || !core_) return;
  TPrevCallList& list = Handler().PrevCalls();
  // The list's selection is rebuilt from the view's selected rows. Each row index is also the list
  // index.
  list.ClearSelection();
  for (const QModelIndex& index : calls_list_->selectionModel()->selectedRows())
    list.Select(static_cast<size_t>(index.row()));
  // The list's time moved with the selection; the rows already show it.
  last_list_time_ = list.ListTime();
  UpdatePreviousCallsButtons();
}

void TCallWindowForm2_::UpdatePreviousCallsButtons() {
  const TPrevCallList& list = Handler().PrevCalls();
  // Play needs at least one selected call with audio; Delete needs any selection at all.
  list_play_button_->setEnabled(list.AnySelectedHasAudio());
  list_delete_button_->setEnabled(list.SelectionCount() > 0);
}

}  // namespace dravenly
