#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "callwindow/call_window_core.h"
#include "callwindow/call_window_helper.h"
#include "callwindow/call_window_view.h"
#include "callwindow/prev_call_list.h"
#include "capture/rec_mon_channel.h"
#include "core/app_globals.h"
#include "platform/message_loop.h"
#include "platform/ole_date.h"

namespace dravenly {

class TOmbrelHelper;

// One party of the shown call.
struct TParticipant {
  std::string handle;
  std::string display_name;
  // The display name, else the handle.
  const std::string& Name() const { return display_name.empty() ? handle : display_name; }
};

// A call shown during this run: what the window gives back when it is shown
// again.
struct TCall {
  platform::OleDate start_time;
  std::string subject;
  std::string notes;
  bool was_recorded = false;
};

// Everything the window shows and enables, computed in one go.
struct CallWindowDisplay {
  std::string title;
  std::string status_line;
  bool status_line_visible = false;
  std::string time_span;
  bool time_span_visible = false;
  std::string call_action_caption;
  bool call_action_enabled = false;
  bool call_action_visible = false;
  std::string toggle_notes_caption;
  bool notes_buttons_enabled = false;
  bool subject_and_notes_editable = false;
  std::array<std::string, 3> summary_lines;
  std::string folder_name;
  int level = 0;
  bool visible = false;
  bool can_play = false;
};

// What the handler is made with.
struct CallWindowServices {
  platform::MessageLoop& loop;
  TOmbrelHelper& settings;
  AppStatusBoard& app_status;
  CallWindowCore& core;
  CallWindowView& view;
  // The recording monitor record as the window reads it; nothing when it
  // cannot be read (the last values stay).
  std::function<std::optional<TRecMonCopy>()> read_channel;
};

// The model behind the Call Details window, its screen-reader twin and the
// explorer and notes windows. It follows the call that call tracking
// publishes in the recording monitor record, keeps each shown call's subject
// and notes for this run, builds the window's texts, decides its expansion
// level and visibility, forwards the user's commands to the core and keeps
// the previous-calls list. No toolkit: the form reloads from Display() after
// each change it forwards.
//
// Typed subject and notes reach the core one second after the last
// keystroke, always for the call they were typed for: a pending edit is sent
// before the shown call changes, is forgotten, or the handler goes.
class TCallWindowHandler {
 public:
  static constexpr uint32_t kEditDelayMs = 1000;

  explicit TCallWindowHandler(CallWindowServices services);
  ~TCallWindowHandler();
  TCallWindowHandler(const TCallWindowHandler&) = delete;
  TCallWindowHandler& operator=(const TCallWindowHandler&) = delete;

  void Initialize();
  void UpdateFieldsFromRecMonChannel();
  void ChangeCurrentlyShownCall();
  // Message 1031: another call, or new facts of the shown one.
  void RefreshFromChannel();
  // Message 1028.
  void CallDropped(const std::string& call_id);
  // The link's messages 1027 to 1031; false for any other.
  bool HandleMessage(uint32_t id, uintptr_t wparam);

  // Expansion; each saves the geometry.
  void ShowWindow();
  void HideWindow();
  void ShowDetails();
  void SimpleView();
  void ShowNotes();
  void ToggleNotes();

  // Keystrokes in the subject and notes boxes, sent kEditDelayMs after the
  // last one.
  void SubjectEdited(const std::string& text);
  void NotesEdited(const std::string& text);
  // Sends what is pending now.
  void SendPendingEdits();
  void SetSubject(const std::string& subject);
  void SetNotes(const std::string& notes);

  // The first button: hang up, start Skype, get help or go to Skype.
  void CallAction();
  void HangUp();
  void StartRecording();
  void StopRecording();
  void TogglePauseRecording();
  bool CanPlayRecording() const;
  void PlayRecording();
  // "Options...", "Check for Updates...", "Purchase Skype Credit...",
  // "Help...", "About...", "Contact Support...".
  void MenuCommand(const std::string& tag);
  void ToggleAutoShow();
  void ToggleAutoHide();
  void ToggleScreenReader();
  void ToggleStayOnTop();
  // Set by the window while a recording runs.
  void SetWasRecorded(bool recorded);
  bool WasRecorded() const { return was_recorded_; }

  CallWindowDisplay Display() const;
  const std::string& FCallId() const { return FCallId_; }
  const std::string& FSubject() const { return FSubject_; }
  const std::string& FTitle() const { return FTitle_; }
  const std::string& Notes() const { return notes_; }
  const std::string& FFileName() const { return FFileName_; }
  platform::OleDate FFinishDateTime() const { return FFinishDateTime_; }
  platform::OleDate StartTime() const { return start_time_; }
  const std::vector<TParticipant>& Participants() const { return participants_; }
  int Level() const { return level_; }
  bool Visible() const { return visible_; }
  bool Ready() const { return ready_; }
  bool CallShown() const { return !FCallId_.empty(); }
  bool Finished() const { return FFinishDateTime_.days != 0; }
  bool CallInProgress() const { return CallShown() && !Finished(); }
  std::string TimeSpanText() const;
  std::array<std::string, 3> SummaryLines() const;
  std::string StatusLine() const;
  std::string CallActionCaption() const;
  std::string ToggleNotesCaption() const;
  std::string ShowCallDetailsCaption() const;
  std::string AboutCaption() const;
  TCallWindowHelper& Helper() { return *helper_; }
  TPrevCallList& PrevCalls() { return prev_calls_; }

 private:
  struct PendingEdit {
    std::string call_id;
    std::optional<std::string> subject;
    std::optional<std::string> notes;
  };

  bool ReadChannel();
  void RebuildTitle();
  void SaveGeometry();
  void SetSubjectFor(const std::string& call_id, const std::string& subject);
  void SetNotesFor(const std::string& call_id, const std::string& notes);
  void BackupNotesToFile(const std::string& notes);
  void StartEditTimer();
  AppStatus Status() const { return services_.app_status.Get(); }

  CallWindowServices services_;
  std::string FSubject_;
  bool is_pstn_ = false;
  bool is_outgoing_ = false;
  platform::OleDate start_time_;
  platform::OleDate FFinishDateTime_;
  std::vector<TParticipant> participants_;
  bool initialised_ = false;
  std::string FCallId_;
  std::string FTitle_;
  int level_ = 0;
  std::string notes_;
  std::map<std::string, TCall> known_calls_;
  std::unique_ptr<TCallWindowHelper> helper_;
  bool ready_ = false;
  std::string folder_name_;
  std::string FFileName_;
  bool will_be_recorded_ = false;
  int not_recorded_reason_ = 0;
  bool visible_ = false;
  bool was_recorded_ = false;
  std::string hang_up_caption_;
  // Facts of the channel not kept in fields of their own.
  std::string channel_call_id_;
  std::array<std::string, rec_mon::kPartyFields> parties_;
  std::optional<PendingEdit> pending_;
  platform::WindowHandle edit_timer_window_;
  TPrevCallList prev_calls_;
};

}  // namespace dravenly
