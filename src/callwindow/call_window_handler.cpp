/*
 * Keeps the state of the call window for the call currently shown and builds the CallWindowDisplay
 * that the view draws. Call details are read from the recorder channel. Subject, notes, start time
 * and recorded flag are cached per call id in known_calls_, so switching back to a call restores
 * them. Typed subject and notes collect in one pending edit that is sent to the core when the edit
 * timer fires on the handler's own message window, when the shown call changes or drops, or on
 * destruction. Initialize must run before the level and visibility commands can store anything in
 * the helper.
 */
#include "callwindow/call_window_handler.h"

#include <exception>
#include <utility>

#include "callwindow/call_window_texts.h"
#include "core/diagnostic_log.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/atomic_file.h"
#include "platform/utf.h"

namespace dravenly {

namespace {

// Timer id on the handler's private window; the window procedure ignores every other timer id.
constexpr uintptr_t kEditTimerId = 1;

using platform::MessageBoxButtons;
using platform::MessageBoxKind;

}  // namespace

TCallWindowHandler::TCallWindowHandler(CallWindowServices services)
    : services_(std::move(services)), prev_calls_(services_.core, services_.loop.clock()) {
  // The hidden window exists only to receive the edit timer; each tick flushes the pending edit.
  edit_timer_window_ = services_.loop.CreateWindow([this](const platform::Message& message) -> intptr_t {
    if (message.id == platform::kWmTimer && message.wparam == kEditTimerId) SendPendingEdits();
    return 0;
  });
}

TCallWindowHandler::~TCallWindowHandler() {
  // What was typed in the last second still reaches its call.
  try {
    SendPendingEdits();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.Destroy: ") + error.what());
  }
  // The window is destroyed only after the final flush, so no timer tick can reach a handler that
  // is being torn down.
  services_.loop.DestroyWindow(edit_timer_window_);
  SaveGeometry();
  // The global is cleared only if it still points at this handler's helper, so a helper registered
  // by another handler is left alone.
  if (GCallWindowHelper == helper_.get()) GCallWindowHelper = nullptr;
}

void TCallWindowHandler::Initialize() {
  try {
    helper_ = std::make_unique<TCallWindowHelper>();
    GCallWindowHelper = helper_.get();
    // Starting minimised gives level 0; otherwise the helper's stored default level is used.
    level_ = services_.settings.FStartMinimized ? 0 : helper_->CallWindowDefaultExpansionLevel;
    visible_ = true;
    UpdateFieldsFromRecMonChannel();
    hang_up_caption_ = Tr("Han&g Up");
    // ready_ becomes true only if every step above succeeded; an exception leaves it false and is
    // only logged.
    ready_ = true;
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.Initialize raised exception: ") + error.what());
  }
}

// Copies one channel snapshot into the fields. If there is no reader, the reader throws, or it
// returns nothing, every field keeps its previous value and false is returned.
bool TCallWindowHandler::ReadChannel() {
  WriteLog(2, "GetCallDetailsFromRecMonChannel: start");
  std::optional<TRecMonCopy> copy;
  try {
    if (services_.read_channel) copy = services_.read_channel();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("GetCallDetailsFromRecMonChannel: ") + error.what());
  }
  if (copy) {
    const TRecMonView view = copy->View();
    is_pstn_ = view.IsPstn();
    is_outgoing_ = view.IsOutgoing();
    channel_call_id_ = view.CallId();
    for (size_t i = 0; i < parties_.size(); ++i) parties_[i] = view.Party(i);
    folder_name_ = view.RecordingParentFolder();
    FFileName_ = view.FileName();
    FFinishDateTime_ = view.CallStatusTime();
    will_be_recorded_ = view.WillBeRecorded();
    not_recorded_reason_ = view.NotRecordedReason();
  }
  WriteLog(2, "GetCallDetailsFromRecMonChannel: finish");
  return copy.has_value();
}

void TCallWindowHandler::UpdateFieldsFromRecMonChannel() {
  ReadChannel();
  participants_.clear();
  // parties_ is read in consecutive pairs, and a pair whose first entry is empty is skipped. For
  // example, {"a","Ann","","",...} yields one participant built from "a" and "Ann".
  for (size_t i = 0; i + 1 < parties_.size(); i += 2)
    if (!parties_[i].empty()) participants_.push_back({parties_[i], parties_[i + 1]});
  WriteLog(2, "TOmbrelCallWindow.UpdateFieldsFromRecMonChannel: 1: FSubject = " + FSubject_ +
                  "; callId = " + channel_call_id_ + "; id0 = " + parties_[0]);
  // The default subject is filled in only when none is set, so a typed or restored subject
  // survives every refresh.
  if (FSubject_.empty()) FSubject_ = DefaultCallSubject(is_outgoing_, is_pstn_);
  RebuildTitle();
  WriteLog(2, "TOmbrelCallWindow.UpdateFieldsFromRecMonChannel: 2: FTitle = " + FTitle_);
  initialised_ = true;
}

void TCallWindowHandler::ChangeCurrentlyShownCall() {
  WriteLog(2, "TOmbrelCallWindow.ChangeCurrentlyShownCall: 0");
  // An edit still waiting belongs to the call it was typed for.
  SendPendingEdits();
  ReadChannel();
  FCallId_ = channel_call_id_;
  FSubject_.clear();
  notes_.clear();
  if (!FCallId_.empty()) {
    const auto known = known_calls_.find(FCallId_);
    // A known call gets back its own start time, subject, notes and recorded flag; an unseen id is
    // registered with the current clock time as its start.
    if (known != known_calls_.end()) {
      start_time_ = known->second.start_time;
      FSubject_ = known->second.subject;
      notes_ = known->second.notes;
      was_recorded_ = known->second.was_recorded;
    } else {
      start_time_ = services_.loop.clock().Now();
      known_calls_[FCallId_] = TCall{start_time_, {}, {}, false};
      was_recorded_ = false;
    }
  } else {
    // With no call id the start time is zeroed, which TimeSpanText treats as "no start time".
    start_time_ = {};
    was_recorded_ = false;
  }
  // Clears the previous call's finish time, which stays cleared if the channel read below fails.
  FFinishDateTime_ = {};
  UpdateFieldsFromRecMonChannel();
  if (helper_) level_ = helper_->CallWindowDefaultExpansionLevel;
  // The window shows for a new call when auto-show is on or when it was last left visible.
  visible_ = services_.settings.FCallWindowAutoShow || (helper_ && helper_->CallWindowVisible);
  RebuildTitle();
}

void TCallWindowHandler::RefreshFromChannel() {
  // A different call id on the channel means a full switch; the same id only refreshes the fields.
  // The channel is read again inside either path.
  ReadChannel();
  if (channel_call_id_ != FCallId_)
    ChangeCurrentlyShownCall();
  else
    UpdateFieldsFromRecMonChannel();
}

void TCallWindowHandler::SetWasRecorded(bool recorded) {
  was_recorded_ = recorded;
  if (const auto known = known_calls_.find(FCallId_); known != known_calls_.end())
    known->second.was_recorded = recorded;
}

void TCallWindowHandler::CallDropped(const std::string& call_id) {
  // A pending edit for the dropped call is sent before its cache entry is erased; otherwise it
  // would be compared against an empty value instead of the cached one.
  if (pending_ && pending_->call_id == call_id) SendPendingEdits();
  known_calls_.erase(call_id);
}

bool TCallWindowHandler::HandleMessage(uint32_t id, uintptr_t wparam) {
  switch (id) {
    case kMsgRecordingStarted:
      services_.view.RecordingStarted();
      return true;
    case kMsgCallDropped:
      // The call id arrives as a number and is compared as its decimal text; for example, wparam
      // 42 drops call "42".
      CallDropped(std::to_string(wparam));
      return true;
    case kMsgRecordingStopped:
      services_.view.RecordingStopped();
      return true;
    case kMsgRefreshCallWindow:
      RefreshFromChannel();
      WriteLog(2, "Calling RefreshDisplay from WM_CALLWINDOW_REFRESH");
      services_.view.Refresh();
      return true;
    default:
      return false;
  }
}

void TCallWindowHandler::RebuildTitle() {
  CallTitleFacts facts;
  // Level 3 asks for the short summary form of the title.
  facts.summary = level_ == 3;
  for (const TParticipant& party : participants_) facts.names.push_back(party.Name());
  facts.finished = Finished();
  facts.subject = FSubject_;
  facts.default_subject = DefaultCallSubject(is_outgoing_, is_pstn_);
  FTitle_ = BuildCallTitle(facts);
}

// A failing registry must not take the window's button down with it.
void TCallWindowHandler::SaveGeometry() {
  if (!helper_) return;
  try {
    helper_->UpdateOptionsInRegistry();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler: unable to save the window's geometry: ") + error.what());
  }
}

void TCallWindowHandler::ShowWindow() {
  if (helper_) {
    // Reopening restores the stored default level instead of the level used before hiding.
    level_ = helper_->CallWindowDefaultExpansionLevel;
    helper_->CallWindowVisible = true;
  }
  visible_ = true;
  SaveGeometry();
  RebuildTitle();
}

void TCallWindowHandler::HideWindow() {
  // Hiding sets level 0 but does not store it as the default, so the next ShowWindow brings back
  // the previous default.
  level_ = 0;
  if (helper_) helper_->CallWindowVisible = false;
  visible_ = false;
  SaveGeometry();
  RebuildTitle();
}

void TCallWindowHandler::ShowDetails() {
  // Keeps the notes level if notes are already showing; any other level becomes 1, and that choice
  // is stored as the default.
  if (level_ != 2) level_ = 1;
  if (helper_) {
    helper_->CallWindowDefaultExpansionLevel = level_;
    helper_->CallWindowVisible = true;
  }
  visible_ = true;
  SaveGeometry();
  RebuildTitle();
}

void TCallWindowHandler::SimpleView() {
  level_ = 3;
  if (helper_) helper_->CallWindowDefaultExpansionLevel = 3;
  SaveGeometry();
  RebuildTitle();
}

void TCallWindowHandler::ShowNotes() {
  level_ = 2;
  if (helper_) helper_->CallWindowDefaultExpansionLevel = 2;
  SaveGeometry();
  RebuildTitle();
}

void TCallWindowHandler::ToggleNotes() {
  // Flips only between 1 and 2; at level 0 or 3 nothing changes, although the geometry is still
  // saved and the title rebuilt.
  if (level_ == 1 || level_ == 2) {
    level_ = level_ == 1 ? 2 : 1;
    if (helper_) helper_->CallWindowDefaultExpansionLevel = level_;
  }
  SaveGeometry();
  RebuildTitle();
}

void TCallWindowHandler::SubjectEdited(const std::string& text) {
  if (!CallShown()) return;
  // There is one pending slot. An edit for a different call is flushed first so the slot never
  // mixes calls, and each keystroke re-arms the delay through StartEditTimer.
  if (pending_ && pending_->call_id != FCallId_) SendPendingEdits();
  if (!pending_) pending_ = PendingEdit{FCallId_, {}, {}};
  pending_->subject = text;
  StartEditTimer();
}

void TCallWindowHandler::NotesEdited(const std::string& text) {
  if (!CallShown()) return;
  if (pending_ && pending_->call_id != FCallId_) SendPendingEdits();
  if (!pending_) pending_ = PendingEdit{FCallId_, {}, {}};
  pending_->notes = text;
  StartEditTimer();
}

void TCallWindowHandler::StartEditTimer() {
  services_.loop.SetTimer(edit_timer_window_, kEditTimerId, kEditDelayMs);
}

void TCallWindowHandler::SendPendingEdits() {
  // The timer is killed first so a flush made for another reason is not followed by a stale tick.
  // The edit is moved out and reset before sending, so any flush triggered during the sends finds
  // nothing pending.
  services_.loop.KillTimer(edit_timer_window_, kEditTimerId);
  if (!pending_) return;
  const PendingEdit edit = std::move(*pending_);
  pending_.reset();
  const auto known = known_calls_.find(edit.call_id);
  // Each value is compared with what the call already has: the shown fields for the shown call,
  // the cache for another call, or empty text if the call was forgotten. Only changed values are
  // sent, so typing a letter and deleting it sends nothing.
  const bool shown = edit.call_id == FCallId_;
  if (edit.subject) {
    const std::string& current =
        shown ? FSubject_ : (known != known_calls_.end() ? known->second.subject : "");
    if (*edit.subject != current) SetSubjectFor(edit.call_id, *edit.subject);
  }
  if (edit.notes) {
    const std::string& current = shown ? notes_ : (known != known_calls_.end() ? known->second.notes : "");
    if (*edit.notes != current) SetNotesFor(edit.call_id, *edit.notes);
  }
}

void TCallWindowHandler::SetSubject(const std::string& subject) {
  if (CallShown()) SetSubjectFor(FCallId_, subject);
}

void TCallWindowHandler::SetNotes(const std::string& notes) {
  if (CallShown()) SetNotesFor(FCallId_, notes);
}

// Updates the cache, the shown subject if this is the shown call, and the core, then rebuilds the
// title, which includes the subject.
void TCallWindowHandler::SetSubjectFor(const std::string& call_id, const std::string& subject) {
  if (const auto known = known_calls_.find(call_id); known != known_calls_.end())
    known->second.subject = subject;
  if (call_id == FCallId_) FSubject_ = subject;
  services_.core.UpdateCallSubject(call_id, subject);
  RebuildTitle();
}

void TCallWindowHandler::SetNotesFor(const std::string& call_id, const std::string& notes) {
  if (const auto known = known_calls_.find(call_id); known != known_calls_.end()) known->second.notes = notes;
  if (call_id == FCallId_) notes_ = notes;
  services_.core.UpdateCallNotes(call_id, notes);
  // Each notes change overwrites the backup file, so it only ever holds the last notes sent for
  // any call.
  BackupNotesToFile(notes);
}

// A copy of the last notes typed, outside the store, in case the store
// never gets them.
void TCallWindowHandler::BackupNotesToFile(const std::string& notes) {
  try {
    // The file is written as UTF-16 little-endian after an FF FE byte-order mark, low byte first;
    // for example, 'A' (0x0041) becomes 41 00.
    const std::u16string units = platform::Utf8ToUtf16(notes);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + units.size() * 2);
    for (const char16_t unit : units) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    // Any failure to convert or write is logged and otherwise ignored, because the store already
    // got the notes through the core.
    platform::WriteFileAtomically(GetOrCreateOmbrelDirectory() + "/callnotes.txt", bytes);
  } catch (const std::exception&) {
    WriteLog(1, "TCallWindowHandler.BackupNotesToFile: unable to save file");
  }
}

void TCallWindowHandler::CallAction() {
  const AppStatus status = Status();
  // Hang up only while attached with a call shown. A missing Skype is started, a failed attach
  // opens the help page, and every other case brings Skype forward.
  if (status == AppStatus::Attached && CallShown()) {
    HangUp();
  } else if (status == AppStatus::SkypeNotRunning) {
    services_.core.RunSkype();
  } else if (status == AppStatus::CannotAttach) {
    Ui().OpenUrl(GWebRoot + "/unabletoconnect");
  } else {
    services_.core.SendFocus();
  }
}

void TCallWindowHandler::HangUp() {
  try {
    WriteLog(2, "TCallWindowHandler.HangUp: start");
    services_.core.HangUp(FCallId_);
    WriteLog(2, "TCallWindowHandler.HangUp: 1");
    // The previous-calls list is reloaded only if it was already loaded, so hanging up never
    // triggers the first load.
    if (prev_calls_.Loaded()) prev_calls_.Reload();
    WriteLog(2, "TCallWindowHandler.HangUp: 2");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.HangUp: exception occurred: ") + error.what());
  }
}

void TCallWindowHandler::StartRecording() {
  try {
    // When the call will not be recorded, the reason code picks the message: 2 means not
    // configured, 3 means the sibling program is active, and anything else shows the generic
    // disabled text.
    if (will_be_recorded_) {
      services_.core.StartRecording();
      return;
    }
    std::string reason;
    if (not_recorded_reason_ == 2)
      reason = Tr("Recording is not currently configured.");
    else if (not_recorded_reason_ == 3)
      reason =
          Tr("Dravenly cannot record at present because Ombrel is active.  Please use Ombrel to record this "
             "call.");
    else
      reason = Tr("Recording is currently disabled.");
    Ui().ShowMessage(MessageBoxKind::Warning, reason, MessageBoxButtons::Ok);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.StartRecording: exception occurred: ") + error.what());
  }
}

void TCallWindowHandler::StopRecording() {
  try {
    // The dialog waits for the user while calls go on: the answer is for
    // the recording that ran when it was asked.
    const std::string file_name = FFileName_;
    if (services_.view.AskHowToStopRecording() == StopRecordingChoice::Discard)
      services_.core.DiscardRecording(file_name);
    else
      TogglePauseRecording();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.StopRecording: exception occurred: ") + error.what());
  }
}

void TCallWindowHandler::TogglePauseRecording() {
  try {
    services_.core.TogglePauseRecording();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.TogglePauseRecording: exception occurred: ") + error.what());
  }
}

bool TCallWindowHandler::CanPlayRecording() const {
  WriteLog(2, "TCallWindowHandler.CanPlayRecording: start: FFileName = " + FFileName_ +
                  "; FCallId = " + FCallId_ + "; FFinishDateTime = " + std::to_string(FFinishDateTime_.days));
  // Playback needs a finished, shown call that has a recording file name from the channel.
  return Finished() && CallShown() && !FFileName_.empty();
}

void TCallWindowHandler::PlayRecording() {
  try {
    services_.core.PlayRecording(FCallId_);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.PlayRecording: exception occurred: ") + error.what());
  }
}

void TCallWindowHandler::MenuCommand(const std::string& tag) {
  services_.core.ExecuteTag(tag);
}

void TCallWindowHandler::ToggleAutoShow() {
  // Flips the setting in memory only; unlike the screen-reader and stay-on-top toggles, nothing is
  // saved to the registry here.
  services_.settings.FCallWindowAutoShow = !services_.settings.FCallWindowAutoShow;
}

void TCallWindowHandler::ToggleAutoHide() {
  services_.settings.FCallWindowAutoHide = !services_.settings.FCallWindowAutoHide;
}

void TCallWindowHandler::ToggleScreenReader() {
  TOmbrelHelper& settings = services_.settings;
  settings.FScreenReaderCompatible = !settings.FScreenReaderCompatible;
  try {
    settings.SaveToRegistry();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.ToggleScreenReader: ") + error.what());
  }
  std::string text = Tr(
      "Screen Reader Compatibility is now turned %s.  NOTE: You need to restart Dravenly for this change to "
      "become effective.");
  // The translated text's first "%s" becomes ON or OFF; a translation without "%s" is shown
  // unchanged.
  if (const size_t at = text.find("%s"); at != std::string::npos)
    text.replace(at, 2, settings.FScreenReaderCompatible ? Tr("ON") : Tr("OFF"));
  Ui().ShowMessage(MessageBoxKind::Information, text, MessageBoxButtons::Ok);
}

void TCallWindowHandler::ToggleStayOnTop() {
  TOmbrelHelper& settings = services_.settings;
  settings.FStayOnTop = !settings.FStayOnTop;
  try {
    settings.SaveToRegistry();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TCallWindowHandler.ToggleStayOnTop: ") + error.what());
  }
}

std::string TCallWindowHandler::TimeSpanText() const {
  // A zero day count means there is no start time, so the label shows without a time.
  const std::string start = start_time_.days == 0 ? std::string() : ShortTimeText(start_time_);
  if (!Finished()) return Tr("Commenced: ") + start;
  return start + Tr(" to ") + ShortTimeText(FFinishDateTime_);
}

std::array<std::string, 3> TCallWindowHandler::SummaryLines() const {
  // The first and third lines stay empty unless the call was recorded; the middle line is always
  // filled.
  if (!CallShown()) return {"", Tr("Waiting for your next Skype call."), ""};
  if (!Finished()) {
    return {was_recorded_ ? Tr("The call in progress is being recorded.") : "",
            Tr("When the call is complete, details of the call will be placed in the following folder:"),
            was_recorded_ ? Tr("A file containing the audio recording will be placed in the folder.") : ""};
  }
  return {was_recorded_ ? Tr("The call was recorded.") : "",
          Tr("Details of the call have been placed in the following folder:"),
          was_recorded_ ? Tr("An audio file has been placed in the folder.") : ""};
}

std::string TCallWindowHandler::StatusLine() const {
  switch (Status()) {
    case AppStatus::Attached:
      // While attached with a call shown, the status line is empty because the time span takes its
      // place.
      if (CallShown()) return {};
      return services_.settings.FStartRecordingAutomatically ? Tr("All Skype calls will be auto-recorded")
                                                             : Tr("Click \"Record\" during any Skype call");
    case AppStatus::SkypeNotRunning:
      return Tr("Skype not currently running");
    case AppStatus::CannotAttach:
      return Tr("WARNING: Not connected to Skype");
    case AppStatus::Attaching:
      return Tr("Connecting to Skype.  Please wait...");
    case AppStatus::JustStarted:
      return Tr("Starting up. Please wait...");
    case AppStatus::SiblingRecords:
      return Tr("Inactive (Ombrel is running).");
    default:
      return {};
  }
}

std::string TCallWindowHandler::CallActionCaption() const {
  const AppStatus status = Status();
  if (status == AppStatus::SkypeNotRunning) return Tr("Start S&kype");
  if (status == AppStatus::CannotAttach) return Tr("Get &Help");
  // SiblingRecords skips the "Go to Skype" caption and falls through to the hang-up caption,
  // although Display hides the button in that state.
  if ((!CallShown() || status != AppStatus::Attached) && status != AppStatus::SiblingRecords)
    return Tr("&Go to Skype");
  // Falls back to translating again if Initialize did not finish and left the stored caption
  // empty.
  return hang_up_caption_.empty() ? Tr("Han&g Up") : hang_up_caption_;
}

std::string TCallWindowHandler::ToggleNotesCaption() const {
  return level_ == 2 ? Tr("Hide &Notes") : Tr("Show &Notes");
}

std::string TCallWindowHandler::ShowCallDetailsCaption() const {
  return Tr("Show Call Details...");
}

std::string TCallWindowHandler::AboutCaption() const {
  return Tr("&About ") + GProductName + "...";
}

CallWindowDisplay TCallWindowHandler::Display() const {
  const AppStatus status = Status();
  CallWindowDisplay display;
  display.title = FTitle_;
  display.status_line = StatusLine();
  // The status line and the time span are exactly complementary: one is visible precisely when the
  // other is hidden.
  display.status_line_visible = status != AppStatus::Attached || !CallShown();
  display.time_span = TimeSpanText();
  display.time_span_visible = status == AppStatus::Attached && CallShown();
  display.call_action_caption = CallActionCaption();
  // The action button is disabled only when attached with a shown call that is no longer in
  // progress.
  display.call_action_enabled = CallInProgress() || status != AppStatus::Attached || !CallShown();
  display.call_action_visible = status != AppStatus::Attaching && status != AppStatus::JustStarted &&
                                status != AppStatus::SiblingRecords;
  display.toggle_notes_caption = ToggleNotesCaption();
  // Stays enabled at level 2 even without a call, so notes that are showing can still be hidden.
  display.notes_buttons_enabled = CallShown() || level_ == 2;
  display.subject_and_notes_editable = CallShown();
  display.summary_lines = SummaryLines();
  display.folder_name = folder_name_;
  display.level = level_;
  display.visible = visible_;
  display.can_play = CanPlayRecording();
  return display;
}

}  // namespace dravenly
