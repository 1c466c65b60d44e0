#include "skype/skype_calls.h"

#include <cmath>
#include <set>
#include <utility>

#include "capture/rec_mon_channel.h"
#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "skype/call_recorder.h"
#include "skype/conversation_subject.h"
#include "skype/skype_text.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

constexpr const char* kLog = "TOmbrelSkypeHandler.";

bool IsFailedStatus(const std::string& status) {
  return status == "CANCELLED" || status == "MISSED" || status == "REFUSED" || status == "FAILED" ||
         status == "BUSY" || status == "VM_CANCELLED" || status == "VM_FAILED";
}
bool IsFinishedStatus(const std::string& status) {
  return status == "FINISHED" || status == "VM_SENT";
}
bool IsHoldStatus(const std::string& status) {
  return status == "ONHOLD" || status == "LOCALHOLD" || status == "REMOTEHOLD";
}

// Skype's call ids as it writes them: one spelling per call ("007" and
// "7" would be two records of one call), and within what a message's
// parameter carries.
bool IsCallId(std::string_view text) {
  if (text.empty() || text.size() > 9 || text.front() == '0') return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// In progress or on hold: the calls whose audio is being recorded.
bool IsConnectedStatus(const std::string& status) {
  return status == "INPROGRESS" || IsHoldStatus(status);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (std::string rest = text; !rest.empty();) {
    auto [word, after] = SplitAtBlank(rest);
    rest = std::move(after);
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

// The runs of digits of a list such as "CALLS 12, 34".
std::vector<std::string> DigitRuns(const std::string& list) {
  std::vector<std::string> runs;
  std::string run;
  for (const char c : list + " ") {
    if (c >= '0' && c <= '9') {
      run += c;
    } else if (!run.empty()) {
      if (IsCallId(run)) runs.push_back(run);
      run.clear();
    }
  }
  return runs;
}

}  // namespace

SkypeCalls::SkypeCalls(SkypeLink& link, SkypeUsers& users, const SkypeTold& told,
                       const SkypeLinkServices& services, SkypeHandlerOwner* owner)
    : link_(link),
      users_(users),
      told_(told),
      services_(services),
      owner_(owner),
      files_(services.settings, services.records, link.clock()) {}

void SkypeCalls::RegisterIn(SkypeDispatcher& dispatcher) {
  dispatcher.Register("CALL", [this](const std::string& rest) { ProcessCallNotification(rest); });
  dispatcher.Register("CALLS", [this](const std::string& rest) { ProcessActiveCalls(rest); });
}

TOmbrelStoredConv* SkypeCalls::FindCall(const std::string& call_id) {
  return users_.Conversations().FindCall(call_id, users_.TouchNow());
}

TOmbrelStoredConv* SkypeCalls::CurrentCall() {
  return current_call_id_.empty() ? nullptr : FindCall(current_call_id_);
}

// "CALL <id> <property> <value>".
void SkypeCalls::ProcessCallNotification(const std::string& rest) {
  const auto [call_id, property_and_value] = SplitKeyword(rest);
  const auto [property, value] = SplitKeyword(property_and_value);
  if (!IsCallId(call_id)) {
    WriteLog(2, std::string(kLog) + "ProcessCallNotification: ignored CALL " + rest);
    return;
  }
  if (property == "STATUS") {
    // A call without a status would count as active for good.
    if (FirstWord(value).empty())
      return WriteLog(2, std::string(kLog) + "ProcessCallNotification: ignored CALL " + rest);
    return ProcessCallStatusNotification(call_id, FirstWord(value));
  }
  if (property != "PARTNER_HANDLE" && property != "PSTN_NUMBER" && property != "DURATION" &&
      property != "TYPE")
    return;
  // A property of a call without a record makes one: kind 1, not active.
  TOmbrelStoredConv* call = FindCall(call_id);
  if (!call) call = &users_.Conversations().AddCall(call_id, users_.TouchNow());
  if (property == "PARTNER_HANDLE") {
    call->Members = value;
  } else if (property == "PSTN_NUMBER") {
    call->PstnNumber = value;
  } else if (property == "DURATION") {
    call->Duration = platform::OleDate{std::max(StrToIntSafe(value), 0) / 86400.0};
    call->DurationKnown = true;
  } else {
    call->VoiceCallType = FirstWord(value);
    OnVoiceCallTypeArrived(call_id);
  }
}

void SkypeCalls::ProcessCallStatusNotification(const std::string& call_id, const std::string& status) {
  const std::string log = std::string(kLog) + "ProcessCallStatusNotification: ";
  WriteLog(4, log + "start: " + call_id + " " + status);
  TOmbrelStoredConv* call = FindCall(call_id);
  if (!call || !call->StatusSeen) {
    WriteLog(4, log + "1");
    link_.SendData("GET AUDIO_OUT");
    link_.SendData("GET AUDIO_IN");
    if (!call) {
      call = &users_.Conversations().AddCall(call_id, users_.TouchNow());
      call->RecordingFolder = files_.GetOrCreateRecordingParentDirectory();
    }
    WriteLog(4, log + "2");
    call->Kind = ConversationKind::Call;
    call->Active = true;
    call->FirstSeen = link_.Now();
    call->StatusSeen = true;
    const platform::OleDate first_attach = link_.State().FFirstAttachTime;
    if (status == "INPROGRESS" && first_attach.days != 0 &&
        std::lround(call->FirstSeen.SecondsSince(first_attach)) <= 3)
      call->WasActiveAtStart = true;
    WriteLog(4, log + "3");
    WriteLog(1, log + "created new stored conversation. ACallId = " + call_id + "; AStatus = \"" + status +
                    "\"; GetActiveVoiceCallCount() = " + std::to_string(GetActiveVoiceCallCount()));
  }
  if (status == call->VoiceCallStatus) return;
  if (call->VoiceCallStatus == "INPROGRESS" && (status == "ROUTING" || status == "RINGING")) return;
  // Skype says the call goes on after all (a status that came late, or a
  // call we took for ended): it counts as active again.
  if (!call->Active && IsConnectedStatus(status)) {
    WriteLog(1, log + "call " + call_id + " is " + status + " again");
    call->Active = true;
  }
  call->UnlistedCount = 0;
  call->VoiceCallStatus = status;
  if (IsFailedStatus(status)) {
    ProcessFailedCallNotification(*call);
  } else if (status == "RINGING") {
    ProcessRingingNotification(*call);
  } else if (status == "INPROGRESS") {
    ProcessInProgressNotification(*call);
  } else if (IsFinishedStatus(status)) {
    ProcessCallFinishedNotification(*call);
  }
  for (const char* property : {"PARTNER_HANDLE", "PSTN_NUMBER", "DURATION", "TYPE"})
    link_.SendData("GET CALL " + call_id + " " + property);
  WriteLog(4, log + "finish");
}

void SkypeCalls::ProcessRingingNotification(TOmbrelStoredConv& call) {
  WriteLog(4, std::string(kLog) + "ProcessRingingNotification: start");
  if (!call.Ringing) call.RingStart = link_.Now();
  call.Ringing = true;
  WriteLog(4, std::string(kLog) + "ProcessRingingNotification: finish");
}

void SkypeCalls::EndRinging(TOmbrelStoredConv& call) {
  if (!call.Ringing) return;
  call.RingEnd = link_.Now();
  call.Ringing = false;
}

void SkypeCalls::ProcessInProgressNotification(TOmbrelStoredConv& call) {
  EndRinging(call);
  call.Connected = true;
  current_call_id_ = call.CallId;
  if (call.InProgressHandled) return;
  call.InProgressHandled = true;
  call.InProgressStart = link_.Now();
  const bool settings_say_record = services_.settings && services_.settings->FStartRecordingAutomatically;
  // A call filed already (it had ended) would never take a new recording.
  if (!IsRecording() && !call.WasActiveAtStart && call.OutlookConvEntryId.empty() && settings_say_record &&
      CanRecordCall().first)
    RecordCall(call.CallId);
}

// By id: starting may show a modal dialog, during which the record can go.
void SkypeCalls::RecordCall(const std::string& call_id) {
  if (TOmbrelStoredConv* call = FindCall(call_id)) call->Recording = true;
  StartCallRecording(RecordingKind::Call, call_id);
  if (TOmbrelStoredConv* call = FindCall(call_id)) TellOwner(*call);
}

std::pair<bool, NotRecordedReason> SkypeCalls::CanRecordCall() const {
  if (!services_.settings || !services_.settings->FRecordVoiceConvs)
    return {false, NotRecordedReason::RecordingOff};
  if (services_.app_status.Get() == AppStatus::SiblingRecords)
    return {false, NotRecordedReason::SiblingRecords};
  return {true, NotRecordedReason::None};
}

void SkypeCalls::ProcessCallFinishedNotification(TOmbrelStoredConv& call) {
  EndRinging(call);
  call.Connected = true;
  call.Active = false;
  const int active = GetActiveVoiceCallCount();
  WriteLog(1, std::string(kLog) +
                  "ProcessCallFinishedNotification: received callfinished notification. "
                  "GetActiveVoiceCallCount() = " +
                  std::to_string(active));
  if (ConnectedCallCount() == 0) {
    FinishCallRecordingAndAutoAnswering(call);
  } else {
    RestartSync();
  }
}

void SkypeCalls::ProcessFailedCallNotification(TOmbrelStoredConv& call) {
  WriteLog(2, std::string(kLog) + "ProcessFailedCallNotification: start");
  EndRinging(call);
  call.Connected = false;
  call.FailureStatus = call.VoiceCallStatus;
  call.Active = false;
  const int active = GetActiveVoiceCallCount();
  if (ConnectedCallCount() == 0) {
    FinishCallRecordingAndAutoAnswering(call);
  } else {
    RestartSync();
  }
  call_failed_text_ = Tr("Call failed: ") + call.VoiceCallStatus;
  WriteLog(1, std::string(kLog) +
                  "ProcessFailedCallNotification: received failed call notification. "
                  "GetActiveVoiceCallCount() = " +
                  std::to_string(active));
}

int SkypeCalls::GetActiveVoiceCallCount() {
  int count = 0;
  for (const auto& [key, record] : users_.Conversations().Entries())
    count += record->Kind == ConversationKind::Call && record->Active;
  WriteLog(5, std::string(kLog) + "GetActiveVoiceCallCount: " + std::to_string(count));
  return count;
}

// A call that only rings does not keep the recording of the call that
// ended going: it would take that call's recording over.
int SkypeCalls::ConnectedCallCount() {
  int count = 0;
  for (const auto& [key, record] : users_.Conversations().Entries())
    count += record->Kind == ConversationKind::Call && record->Active &&
             IsConnectedStatus(record->VoiceCallStatus);
  return count;
}

bool SkypeCalls::IsRecording() const {
  return services_.recorder && services_.recorder->Recording();
}

std::string SkypeCalls::RunningRecordingFile() const {
  return IsRecording() && running_ ? running_->file_name : std::string();
}

// Only a recording started for a call is a call's to stop and take: a voice
// mail being played or recorded goes on when a call ends.
bool SkypeCalls::RecordsForACall() const {
  return IsRecording() && (!running_ || running_->kind == RecordingKind::Call);
}

std::optional<SkypeCalls::RunningRecording> SkypeCalls::StopRecorder() {
  services_.recorder->StopRecording();
  Post(kMsgRecordingStopped);
  return std::exchange(running_, std::nullopt);
}

void SkypeCalls::FinishCallRecordingAndAutoAnswering(TOmbrelStoredConv& call) {
  call.Recording = false;
  if (RecordsForACall()) {
    HandOver(StopRecorder(), call);
    WriteLog(1, std::string(kLog) + "FinishCallRecordingAndAutoAnswering: stopped recording");
  }
  TellOwner(call);
}

// The file goes to the call it was started for; when that call was filed
// already (the recording went on for a later call), it is attached now.
void SkypeCalls::HandOver(const std::optional<RunningRecording>& recording, TOmbrelStoredConv& ending) {
  TOmbrelStoredConv* owner = recording ? FindCall(recording->call_id) : nullptr;
  if (!owner) owner = &ending;
  // A recording stopped and started again in one call: the record links the
  // last one; the earlier one must not be taken for nobody's by the list of
  // recent recordings, which would delete it.
  const std::string earlier = owner->FileName;
  if (!earlier.empty() && earlier != services_.recorder->GetLastFileName()) {
    WriteLog(1, std::string(kLog) + "HandOver: call " + owner->CallId + " was also recorded in " + earlier);
    files_.ForgetRecordingInRegistry(earlier);
  }
  owner->FileName = services_.recorder->GetLastFileName();
  owner->RawAudioFolder = services_.recorder->GetRawFolder();
  if (!owner->OutlookConvEntryId.empty()) AttachCallRecording(*owner);
}

void SkypeCalls::StopVoiceMailRecording(TOmbrelStoredConv& voice_mail) {
  if (!IsRecording()) return;
  const bool its_own =
      running_ && running_->kind != RecordingKind::Call && running_->call_id == "VM" + voice_mail.VoiceMailId;
  if (!its_own) {
    RestartSync();
    return;
  }
  // Stopped even while a call is active: that call found the recorder
  // busy and never started its own, and nothing else would stop this one.
  StopRecorder();
  voice_mail.FileName = services_.recorder->GetLastFileName();
  voice_mail.RawAudioFolder = services_.recorder->GetRawFolder();
  WriteLog(1, std::string(kLog) + "StopVoiceMailRecording: stopped recording");
  RecordWaitingCall();
}

// A call that came into conversation while a voice mail had the recorder
// found it busy: it is recorded from now on, as it would have been.
void SkypeCalls::RecordWaitingCall() {
  const bool settings_say_record = services_.settings && services_.settings->FStartRecordingAutomatically;
  if (IsRecording() || !settings_say_record || !CanRecordCall().first) return;
  for (const std::string& call_id : ActiveCallIds()) {
    const TOmbrelStoredConv* call = FindCall(call_id);
    if (!call || call->VoiceCallStatus != "INPROGRESS" || call->WasActiveAtStart ||
        !call->OutlookConvEntryId.empty())
      continue;
    WriteLog(1, std::string(kLog) + "RecordWaitingCall: recording call " + call_id);
    return RecordCall(call_id);
  }
}

void SkypeCalls::OnVoiceCallTypeArrived(const std::string& call_id) {
  WriteLog(4, std::string(kLog) + "OnVoiceCallTypeArrived: start: " + call_id);
  TOmbrelStoredConv* call = FindCall(call_id);
  if (!call) return;
  WriteLog(4, std::string(kLog) + "OnVoiceCallTypeArrived: 1: sc.VoiceCallStatus = " + call->VoiceCallStatus);
  ProcessCallStatusChange(*call);
  TellOwner(*call);
  // Only the call being recorded sets the scope: a second call ringing
  // must not change whose voices are in the file, nor may any call change
  // a voice mail's.
  if (call->Recording && IsRecording() && running_ && running_->kind == RecordingKind::Call) {
    const int scope = RecordingScopeFor(*call);
    WriteLog(1, std::string(kLog) + "OnVoiceCallTypeArrived: setting recording scope of CallId " + call_id +
                    " (VoiceCallType = \"" + call->VoiceCallType + "\") to " + std::to_string(scope));
    SetScope(scope);
  }
  WriteLog(4, std::string(kLog) + "OnVoiceCallTypeArrived: finish");
}

void SkypeCalls::ProcessCallStatusChange(TOmbrelStoredConv& call) {
  WriteLog(
      4, std::string(kLog) + "ProcessCallStatusChange: start: sc.VoiceCallStatus = " + call.VoiceCallStatus);
  if (IsFailedStatus(call.VoiceCallStatus) || IsFinishedStatus(call.VoiceCallStatus)) {
    FileCall(call);
  } else if (IsHoldStatus(call.VoiceCallStatus)) {
    RestartSync();
  }
  RefreshCallWindow();
  WriteLog(4, std::string(kLog) + "ProcessCallStatusChange: finish");
}

void SkypeCalls::FileCall(TOmbrelStoredConv& call) {
  CreateOutlookConvForVoiceCall(call);
  call.FinishTime = link_.Now();
  if (IsFinishedStatus(call.VoiceCallStatus) && call.VoiceCallType == "OUTGOING_PSTN" && credit_refresh_due_)
    credit_refresh_due_();
}

int SkypeCalls::RecordingScopeFor(const TOmbrelStoredConv& call) const {
  const bool pstn = call.VoiceCallType == "INCOMING_PSTN" || call.VoiceCallType == "OUTGOING_PSTN";
  std::string option = kRecordAllParties;
  if (services_.settings) option = pstn ? services_.settings->FRecordPSTN : services_.settings->FRecordSTS;
  return option == kRecordAllParties ? 2 : 1;
}

void SkypeCalls::SetScope(int scope) {
  recording_scope_ = scope;
  if (services_.recorder) services_.recorder->SetScope(scope);
}

void SkypeCalls::RestartSync() {
  if (services_.recorder) services_.recorder->RestartSync();
}

bool SkypeCalls::StartCallRecording(RecordingKind kind, const std::string& for_call_id) {
  if (!services_.recorder) return false;
  if (services_.recorder->Recording()) {
    RestartSync();
    return true;
  }
  if (services_.rec_mon) services_.rec_mon->PublishStoppedByUser(false);
  const RecordingFolders folders = files_.MakeSubDirectoryForRecording();
  RunningRecording recording;
  recording.kind = kind;
  recording.call_id = for_call_id;
  recording.file_name = files_.RecordingFileName(folders.folder, kind);
  WriteLog(1, std::string(kLog) + "StartCallRecording: starting recording: fn = " + recording.file_name);
  SetScope(kind == RecordingKind::Call ? 2 : kind == RecordingKind::VoiceMailRecording ? 1 : 3);
  std::tie(recording.raw_local_file, recording.raw_far_file) = files_.RawSideFileNames(folders.raw_folder);
  recording.raw_folder = recording.raw_local_file.empty() ? std::string() : folders.raw_folder;
  bool started = false;
  try {
    started = services_.recorder->StartRecording(recording.file_name, recording.raw_local_file,
                                                 recording.raw_far_file);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("StartRecording raised Exception: ") + error.what());
  }
  if (!started) {
    ReportRecordingNotStarted(kind, Ui());
    return false;
  }
  running_ = recording;
  if (!services_.settings || !services_.settings->FStoreEachRecordingInAFolderWithHyperlink)
    files_.RememberRecordingInRegistry(recording.file_name);
  Post(kMsgRecordingStarted);
  return true;
}

void SkypeCalls::CreateOutlookConvForVoiceCall(TOmbrelStoredConv& call) {
  TOmbrelOutlookHelper* records = services_.records;
  if (!records || !call.OutlookConvEntryId.empty()) return;
  WriteLog(3, std::string(kLog) + "CreateOutlookConvForVoiceCall: start");
  const bool incoming = call.IsIncomingCall();
  call.SetSenderAndMembers(told_.FCurrentUserHandle);
  users_.UpdateParties(call);
  if (call.Subject.empty()) BuildSubject(call);
  NewConversation conversation;
  conversation.kind = ConversationKind::Call;
  conversation.subject = call.Subject;
  conversation.duration = call.Duration;
  conversation.is_pstn = call.IsPstn();
  conversation.recording_path = call.FileName;
  conversation.incoming = incoming;
  conversation.recipient_names = call.Recipients;
  conversation.sender_address = call.FromAddress;
  conversation.sender_name = call.FromName;
  try {
    call.OutlookConvEntryId = records->CreateConversation(conversation);
    call.StoredSubject = call.Subject;
    records->RecordConversationFacts(call.OutlookConvEntryId, incoming, !call.FileName.empty(), {});
  } catch (const std::exception& error) {
    // The call stays unfiled; its recording still gets its name.
    WriteLog(1, std::string(kLog) + "CreateOutlookConvForVoiceCall: unable to file call " + call.CallId +
                    ": " + error.what());
    if (!call.FileName.empty()) files_.RenameRecording(call);
    return;
  }
  if (!call.Notes.empty()) {
    const std::string notes = std::exchange(call.StoredNotes, {});
    UpdateCallNotes(call.CallId, call.Notes);
    if (call.StoredNotes.empty()) call.StoredNotes = notes;
  }
  WriteLog(3, std::string(kLog) + "CreateOutlookConvForVoiceCall: 0.1: AStoredConv.OutlookConvEntryId = " +
                  call.OutlookConvEntryId);
  if (!call.FileName.empty()) AttachCallRecording(call);
  RefreshCallWindow();
  WriteLog(3, std::string(kLog) + "CreateOutlookConvForVoiceCall: finish");
}

void SkypeCalls::AttachCallRecording(TOmbrelStoredConv& call) {
  // Nothing was recorded for the user when no audio came (the capture
  // library kept out of Skype): no notice saying otherwise.
  const bool silent = services_.recorder && call.FileName == services_.recorder->GetLastFileName() &&
                      !services_.recorder->RecordedAudio();
  files_.RenameRecording(call);
  if (!services_.records) return;
  const std::string extension = services_.settings ? services_.settings->FAudioExtension : "mp3";
  try {
    services_.records->AttachRecording(call.OutlookConvEntryId, call.FileName, call.RawAudioFolder,
                                       Tr("Recording of Conversation.") + extension);
  } catch (const std::exception& error) {
    WriteLog(
        1, std::string(kLog) + "AttachCallRecording: unable to link " + call.FileName + ": " + error.what());
  }
  if (owner_) {
    const auto [name, address] = call.OtherParty();
    if (silent)
      WriteLog(1, std::string(kLog) + "AttachCallRecording: no audio was recorded in " + call.FileName);
    owner_->VoiceConversationCreated(name, address, silent, call.FileName);
  }
}

void SkypeCalls::TellOwner(const TOmbrelStoredConv& call) {
  if (!owner_ || (call.Members.empty() && call.PstnNumber.empty())) return;
  owner_->SkypeCallStatusChanged(call.CallId, Words(call.Members.empty() ? call.PstnNumber : call.Members),
                                 call);
}

void SkypeCalls::RefreshCallWindow() {
  if (const TOmbrelStoredConv* call = CurrentCall()) PutCallDetailsInRecMonChannel(*call);
  WriteLog(2, std::string(kLog) + "RefreshCallWindow: GCallWindowFormHandle = " +
                  std::to_string(GCallWindowFormHandle.value()));
  Post(kMsgRefreshCallWindow);
}

void SkypeCalls::PutCallDetailsInRecMonChannel(const TOmbrelStoredConv& call) {
  if (!services_.rec_mon) return;
  WriteLog(2, std::string(kLog) + "PutCallDetailsInRecMonChannel: start");
  RecMonCallDetails details;
  details.call_id = call.CallId;
  details.is_pstn = call.IsPstn();
  details.is_outgoing = call.IsOutgoing();
  const std::vector<std::string> members = Words(call.Members);
  for (size_t i = 0; i < members.size() && i < rec_mon::kPartyFields / 2; ++i) {
    details.parties[2 * i] = members[i];
    details.parties[2 * i + 1] = users_.DisplayName(members[i]);
  }
  details.status = call.VoiceCallStatus;
  details.status_time = call.FinishTime;
  details.recording_parent_folder = call.RecordingFolder;
  const auto [will_record, reason] = CanRecordCall();
  details.will_be_recorded = will_record;
  details.not_recorded_reason = static_cast<int32_t>(reason);
  details.file_name = call.FileName;
  if (details.file_name.empty() && IsRecording()) details.file_name = services_.recorder->GetLastFileName();
  services_.rec_mon->PublishCallDetails(details, IsRecording() ? RecordingRuns::Yes : RecordingRuns::No);
  WriteLog(2, std::string(kLog) + "PutCallDetailsInRecMonChannel: stop");
}

// After every accepted ping.
void SkypeCalls::RefreshActiveCalls() {
  link_.SendData("SEARCH ACTIVECALLS");
  for (const auto& [key, record] : users_.Conversations().Entries())
    if (record->Kind == ConversationKind::Call && record->Active)
      link_.SendData("GET CALL " + record->CallId + " STATUS");
}

void SkypeCalls::ProcessActiveCalls(const std::string& list) {
  const std::vector<std::string> ids = DigitRuns(list);
  for (const std::string& id : ids) link_.SendData("GET CALL " + id + " STATUS");
  // A call Skype no longer lists has ended without telling us (Skype
  // restarted, or its notice was lost): it ends with what is known.
  // Only a connected call missing from two lists in a row counts: a list
  // may cross a call's last status on the way.
  const std::set<std::string> listed(ids.begin(), ids.end());
  for (const std::string& call_id : ActiveCallIds()) {
    TOmbrelStoredConv* call = FindCall(call_id);
    if (!call) continue;
    if (listed.count(call_id)) {
      call->UnlistedCount = 0;
      continue;
    }
    if (!IsConnectedStatus(call->VoiceCallStatus)) continue;
    if (++call->UnlistedCount < 2) continue;
    WriteLog(1, std::string(kLog) + "ProcessActiveCalls: call " + call_id +
                    " is no longer active in Skype; finishing it");
    EndCallWithoutSkype(call_id);
  }
}

void SkypeCalls::SkypeLost() {
  for (const std::string& call_id : ActiveCallIds()) {
    WriteLog(1, std::string(kLog) + "SkypeLost: Skype is gone; finishing call " + call_id);
    EndCallWithoutSkype(call_id);
  }
}

std::vector<std::string> SkypeCalls::ActiveCallIds() {
  std::vector<std::string> ids;
  for (const auto& [key, record] : users_.Conversations().Entries())
    if (record->Kind == ConversationKind::Call && record->Active) ids.push_back(record->CallId);
  return ids;
}

// What Skype would have said last: the time talked so far, and how a call
// that never connected ended.
void SkypeCalls::TakeDurationSoFar(TOmbrelStoredConv& call) {
  if (!call.InProgressHandled) return;
  const double talked = std::max(0.0, link_.Now().SecondsSince(call.InProgressStart));
  if (talked > call.Duration.days * 86400.0) call.Duration = platform::OleDate{std::floor(talked) / 86400.0};
}

// Each step may end in a message box or a store that fails: the call is
// looked up again, and one call's failure does not keep the others active.
void SkypeCalls::EndCallWithoutSkype(const std::string& call_id) {
  try {
    TOmbrelStoredConv* call = FindCall(call_id);
    if (!call) return;
    TakeDurationSoFar(*call);
    if (IsConnectedStatus(call->VoiceCallStatus)) {
      call->VoiceCallStatus = "FINISHED";
      ProcessCallFinishedNotification(*call);
    } else {
      call->VoiceCallStatus = "FAILED";
      ProcessFailedCallNotification(*call);
    }
    OnVoiceCallTypeArrived(call_id);
  } catch (const std::exception& error) {
    WriteLog(1, std::string(kLog) + "EndCallWithoutSkype: call " + call_id + ": " + error.what());
  }
}

void SkypeCalls::StartRecording() {
  TOmbrelStoredConv* call = CurrentCall();
  if (!call || call->Recording || call->VoiceCallStatus != "INPROGRESS") return;
  if (call->WasActiveAtStart) {
    Ui().ShowMessage(platform::MessageBoxKind::Warning,
                     Tr("Cannot record this call as it was already active prior to Dravenly starting."),
                     platform::MessageBoxButtons::Ok);
    return;
  }
  const std::string call_id = call->CallId;
  if (CanRecordCall().first) RecordCall(call_id);
  call = FindCall(call_id);
  if (!call || (running_ && running_->kind != RecordingKind::Call)) return;
  const int scope = RecordingScopeFor(*call);
  SetScope(scope);
  RestartSync();
}

void SkypeCalls::StopRecording() {
  StopRecording(KeepTheFile::Yes);
}

void SkypeCalls::StopRecording(KeepTheFile keep) {
  for (const auto& [key, record] : users_.Conversations().Entries()) {
    if (record->Kind != ConversationKind::Call || !record->Active || !record->Recording) continue;
    record->Recording = false;
    TellOwner(*record);
  }
  if (!IsRecording()) return;
  const bool for_a_call = RecordsForACall();
  std::optional<RunningRecording> stopped = StopRecorder();
  if (services_.rec_mon) services_.rec_mon->PublishStoppedByUser(true);
  // What the user stopped is kept with its call, as if the call had ended.
  if (keep == KeepTheFile::Yes && for_a_call && stopped)
    if (TOmbrelStoredConv* call = FindCall(stopped->call_id)) HandOver(stopped, *call);
}

void SkypeCalls::DiscardRecording(const std::string& file_name) {
  if (!IsRecording() || !running_ || running_->file_name != file_name) {
    WriteLog(1, std::string(kLog) + "DiscardRecording: the recording " + file_name +
                    " no longer runs; it is kept");
    return;
  }
  const RunningRecording discarded = *running_;
  StopRecording(KeepTheFile::No);
  // No call may take the discarded file over when it ends.
  for (const auto& [key, record] : users_.Conversations().Entries())
    if (record->FileName == discarded.file_name) record->FileName.clear();
  files_.DeleteRecording(discarded.file_name, {discarded.raw_local_file, discarded.raw_far_file});
  WriteLog(1, std::string(kLog) + "DiscardRecording: discarded " + discarded.file_name);
}

void SkypeCalls::TogglePauseRecording() {
  if (services_.recorder) services_.recorder->TogglePause();
}

void SkypeCalls::HangUp(const std::string& call_id) {
  if (IsInteger(call_id)) link_.SendData("SET CALL " + call_id + " STATUS FINISHED");
}

void SkypeCalls::UpdateCallNotes(const std::string& call_id, const std::string& notes) {
  TOmbrelStoredConv* call = FindCall(call_id);
  if (!call) return;
  call->Notes = notes;
  if (call->OutlookConvEntryId.empty() || notes == call->StoredNotes || !services_.records) return;
  if (services_.records->SetConversationNotes(call->OutlookConvEntryId, notes)) call->StoredNotes = notes;
}

void SkypeCalls::UpdateCallSubject(const std::string& call_id, const std::string& subject) {
  TOmbrelStoredConv* call = FindCall(call_id);
  if (!call) return;
  call->Subject = subject;
  if (call->OutlookConvEntryId.empty() || subject == call->StoredSubject || !services_.records) return;
  if (services_.records->SetConversationSubject(call->OutlookConvEntryId, subject))
    call->StoredSubject = subject;
}

std::string SkypeCalls::ConversationEntryId(const std::string& call_id) {
  const TOmbrelStoredConv* call = FindCall(call_id);
  return call ? call->OutlookConvEntryId : std::string();
}

void SkypeCalls::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  for (const std::string& call_id : ActiveCallIds()) {
    int point = 0;
    try {
      TOmbrelStoredConv* call = FindCall(call_id);
      if (!call) continue;
      TakeDurationSoFar(*call);
      point = 1;
      FinishCallRecordingAndAutoAnswering(*call);
      point = 2;
      if ((call = FindCall(call_id))) CreateOutlookConvForVoiceCall(*call);
    } catch (const std::exception& error) {
      WriteLog(1, std::string(kLog) + "Shutdown raised exception at point " + std::to_string(point) + ": " +
                      error.what());
    }
  }
  // A voice mail's recording ends with the program too.
  if (IsRecording()) {
    const std::optional<RunningRecording> stopped = StopRecorder();
    if (stopped) files_.ForgetRecordingInRegistry(stopped->file_name);
  }
  // Calls that ended just now are filed when Skype's answer about their
  // type arrives; at the end it will not.
  for (const auto& [key, record] : users_.Conversations().Entries()) {
    if (record->Kind != ConversationKind::Call || record->Active || !record->OutlookConvEntryId.empty())
      continue;
    if (!IsFailedStatus(record->VoiceCallStatus) && !IsFinishedStatus(record->VoiceCallStatus)) continue;
    try {
      CreateOutlookConvForVoiceCall(*record);
    } catch (const std::exception& error) {
      WriteLog(1, std::string(kLog) + "Shutdown raised exception at point 3: " + error.what());
    }
  }
}

}  // namespace dravenly
