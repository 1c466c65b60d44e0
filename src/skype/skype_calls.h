#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/problem_recording.h"
#include "skype/link_services.h"
#include "skype/recording_files.h"
#include "skype/skype_dispatcher.h"
#include "skype/skype_link.h"
#include "skype/skype_owner.h"
#include "skype/skype_told.h"
#include "skype/skype_users.h"
#include "skype/stored_objects.h"

namespace dravenly {

class CallRecorder;
class TRecMonChannel;

// Why a call is not recorded automatically, as the Call Details window
// explains it.
enum class NotRecordedReason { None = 0, RecordingOff = 2, SiblingRecords = 3 };

// Every Skype voice call from its first notification to its end: when its
// recording starts and stops, where the recording goes and what it is called,
// and the conversation record it is filed as. One recorder serves all calls:
// it starts with the first call in progress and stops when no call is active
// any more. Main thread only.
class SkypeCalls {
 public:
  SkypeCalls(SkypeLink& link, SkypeUsers& users, const SkypeTold& told, const SkypeLinkServices& services,
             SkypeHandlerOwner* owner);

  // "CALL" and "CALLS".
  void RegisterIn(SkypeDispatcher& dispatcher);

  void ProcessCallNotification(const std::string& rest);
  void ProcessCallStatusNotification(const std::string& call_id, const std::string& status);
  void OnVoiceCallTypeArrived(const std::string& call_id);
  // The reply to "SEARCH ACTIVECALLS".
  void ProcessActiveCalls(const std::string& list);
  // After every accepted ping.
  void RefreshActiveCalls();
  // Skype went away or dropped the link: the calls it had in progress end
  // with what is known of them, so their recordings are filed.
  void SkypeLost();

  // The user's buttons.
  void StartRecording();
  void StopRecording();
  // Stops the recording of `file_name` if it still runs and deletes what it
  // wrote; a recording that has ended meanwhile is left alone.
  void DiscardRecording(const std::string& file_name);
  void TogglePauseRecording();
  void HangUp(const std::string& call_id);
  void UpdateCallNotes(const std::string& call_id, const std::string& notes);
  void UpdateCallSubject(const std::string& call_id, const std::string& subject);
  std::string ConversationEntryId(const std::string& call_id);
  bool IsRecording() const;
  // The file the running recording writes; empty while none runs.
  std::string RunningRecordingFile() const;
  void Shutdown();

  int GetActiveVoiceCallCount();
  // The call most recently seen in progress, while its record exists.
  TOmbrelStoredConv* CurrentCall();
  const std::string& CurrentCallId() const { return current_call_id_; }
  const std::string& FCallFailedText() const { return call_failed_text_; }
  int RecordingScope() const { return recording_scope_; }

  // Recording for calls and voice mails. False when the recorder could not
  // start (the user has been told unless a received voice mail plays).
  bool StartCallRecording(RecordingKind kind, const std::string& for_call_id = {});
  // Stops the recorder when it records for a call; the call keeps the file.
  void FinishCallRecordingAndAutoAnswering(TOmbrelStoredConv& call);
  // Ends the recording started for `voice_mail` (StartCallRecording with its
  // "VM" key): the recorder stops and the voice mail takes the file. Any
  // other recording goes on (a call's, or another voice mail's) and is only
  // brought in step again.
  void StopVoiceMailRecording(TOmbrelStoredConv& voice_mail);
  void CreateOutlookConvForVoiceCall(TOmbrelStoredConv& call);
  void RefreshCallWindow();
  void PutCallDetailsInRecMonChannel(const TOmbrelStoredConv& call);
  std::pair<bool, NotRecordedReason> CanRecordCall() const;
  int RecordingScopeFor(const TOmbrelStoredConv& call) const;

  RecordingFiles& Files() { return files_; }
  // Run when an outgoing call to a telephone number has finished (it cost
  // credit).
  void SetCreditSpent(std::function<void()> credit_spent) { credit_refresh_due_ = std::move(credit_spent); }

 private:
  // What the running recording was started for, and the files it writes.
  struct RunningRecording {
    RecordingKind kind = RecordingKind::Call;
    std::string call_id;
    std::string file_name;
    std::string raw_local_file;
    std::string raw_far_file;
    std::string raw_folder;
  };

  TOmbrelStoredConv* FindCall(const std::string& call_id);
  void ProcessRingingNotification(TOmbrelStoredConv& call);
  void EndRinging(TOmbrelStoredConv& call);
  void ProcessInProgressNotification(TOmbrelStoredConv& call);
  void ProcessCallFinishedNotification(TOmbrelStoredConv& call);
  void ProcessFailedCallNotification(TOmbrelStoredConv& call);
  void ProcessCallStatusChange(TOmbrelStoredConv& call);
  void RecordCall(const std::string& call_id);
  void RecordWaitingCall();
  int ConnectedCallCount();
  std::vector<std::string> ActiveCallIds();
  void TakeDurationSoFar(TOmbrelStoredConv& call);
  void HandOver(const std::optional<RunningRecording>& recording, TOmbrelStoredConv& ending);
  void AttachCallRecording(TOmbrelStoredConv& call);
  enum class KeepTheFile { No, Yes };
  void StopRecording(KeepTheFile keep);
  void TellOwner(const TOmbrelStoredConv& call);
  void SetScope(int scope);
  void RestartSync();
  // Stops the recorder; what it wrote stays with the running recording.
  std::optional<RunningRecording> StopRecorder();
  bool RecordsForACall() const;
  void FileCall(TOmbrelStoredConv& call);
  void EndCallWithoutSkype(const std::string& call_id);
  void Post(uint32_t message) { services_.call_window.Post(message, 0); }

  SkypeLink& link_;
  SkypeUsers& users_;
  const SkypeTold& told_;
  SkypeLinkServices services_;
  SkypeHandlerOwner* owner_;
  RecordingFiles files_;
  std::string current_call_id_;
  std::string call_failed_text_;
  int recording_scope_ = 2;
  std::optional<RunningRecording> running_;
  std::function<void()> credit_refresh_due_;
  bool shut_down_ = false;
};

}  // namespace dravenly
