#include "skype/skype_voice_mails.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "core/diagnostic_log.h"
#include "core/folders.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "platform/files.h"
#include "skype/conversation_subject.h"
#include "skype/skype_text.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

constexpr const char* kLog = "TOmbrelSkypeHandler.";
// Skype's list and the first notification come a moment after the search;
// an attached Skype answers within seconds, one just started takes longer.
constexpr uint32_t kWaitAttachedMs = 10'000;
constexpr uint32_t kWaitStartedMs = 30'000;
constexpr uint32_t kLookUpEveryMs = 200;
// How far a voice mail's time may have moved after Skype restarted.
constexpr int kKeySecondSteps = 10;
constexpr double kFiledForDays = 31;
constexpr size_t kStampDigits = 14;
// 9999-12-31 23:59:59 UTC: later times have no 14-digit stamp.
constexpr int64_t kLastUnixSecond = 253'402'300'799;
constexpr int64_t kOleEpochUnixDays = 25'569;  // 1970-01-01 as days since 1899-12-30

const char* const kVoiceMailProperties[] = {"PARTNER_HANDLE", "DURATION", "TIMESTAMP", "TYPE", "STATUS"};

bool AllDigits(std::string_view text, size_t max_digits) {
  return !text.empty() && text.size() <= max_digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t DigitsValue(std::string_view digits) {
  int64_t value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Texts from Skype go into the log shortened.
std::string ForLog(std::string_view text) {
  constexpr size_t kMax = 200;
  return std::string(text.substr(0, kMax)) + (text.size() > kMax ? "..." : "");
}

// A user handle that can name a folder inside the cache, and nothing
// outside it.
bool UsableAsFolderName(const std::string& handle) {
  return handle != "." && handle != ".." && handle.find('/') == std::string::npos &&
         handle.find('\0') == std::string::npos;
}

std::string DateTimeForLog(platform::OleDate when) {
  return FormatDateTime(when, "-", " ", "-");
}

int DurationSeconds(platform::OleDate duration) {
  return static_cast<int>(std::llround(duration.days * 86400.0));
}

std::string AudioExtension(const TOmbrelHelper* settings) {
  return settings ? settings->FAudioExtension : std::string("mp3");
}

}  // namespace

std::string VoiceMailUniqueKey(const std::string& partner, platform::OleDate timestamp) {
  std::string key;
  for (const char c : partner) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // one underscore per character, not per byte
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+';
    key += kept ? c : '_';
  }
  return key + NowStamp(timestamp);
}

platform::OleDate VoiceMailTimestamp(int64_t unix_seconds) {
  return UnixTimeToDateTime(unix_seconds);
}

platform::OleDate LocalTimeOfVoiceMail(platform::OleDate timestamp) {
  const auto seconds = static_cast<time_t>(std::llround((timestamp.days - kOleEpochUnixDays) * 86400.0));
  tzset();  // localtime_r need not notice a changed TZ by itself
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return timestamp;
  return platform::OleDate::FromLocal(
      {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0});
}

SkypeVoiceMails::SkypeVoiceMails(SkypeLink& link, SkypeUsers& users, const SkypeTold& told,
                                 const SkypeLinkServices& services, SkypeCalls& calls,
                                 SkypeProtocol& protocol)
    : link_(link), users_(users), told_(told), services_(services), calls_(calls), protocol_(protocol) {}

SkypeVoiceMails::~SkypeVoiceMails() {
  try {
    CloseVoiceMailControlDialog();
  } catch (const std::exception& error) {
    WriteLog(1, std::string(kLog) + "Destroy: closing the voice mail dialog raised: " + error.what());
  }
}

void SkypeVoiceMails::RegisterIn(SkypeDispatcher& dispatcher) {
  dispatcher.Register("VOICEMAIL", [this](const std::string& rest) { ProcessVoiceMail(rest); });
}

// "VOICEMAIL <id> <property> <value>".
void SkypeVoiceMails::ProcessVoiceMail(const std::string& rest) {
  const auto [id, property_and_value] = SplitKeyword(rest);
  const auto [property, value] = SplitKeyword(property_and_value);
  ProcessVoiceMailNotification(id, property, value);
}

bool SkypeVoiceMails::Acceptable(const std::string& property, const std::string& value) const {
  if (property == "DURATION") return AllDigits(value, 9);
  // A voice mail is never from tomorrow: a time ahead would keep it
  // "within the last 31 days" for good.
  if (property == "TIMESTAMP")
    return AllDigits(value, 12) && DigitsValue(value) <= kLastUnixSecond &&
           VoiceMailTimestamp(DigitsValue(value)).SecondsSince(link_.Now()) <= 86400.0;
  if (property == "TYPE" || property == "STATUS" || property == "PARTNER_HANDLE")
    return !FirstWord(value).empty();
  return true;
}

void SkypeVoiceMails::ProcessVoiceMailNotification(const std::string& id, const std::string& property,
                                                   const std::string& value) {
  // Ids are what Skype numbers its voice mails with; they become part of
  // commands sent back, so nothing else is taken.
  if (!AllDigits(id, 18) || property.empty() || !Acceptable(property, value)) {
    WriteLog(2, std::string(kLog) + "ProcessVoiceMailNotification: ignored VOICEMAIL " +
                    ForLog(id + " " + property + " " + value));
    return;
  }
  TOmbrelStoredConv* voice_mail = users_.Conversations().FindVoiceMail(id, users_.TouchNow());
  if (!voice_mail) {
    link_.SendData("GET AUDIO_OUT");
    link_.SendData("GET AUDIO_IN");
    voice_mail = &users_.Conversations().AddVoiceMail(id, users_.TouchNow());
    voice_mail->RecordingFolder = calls_.Files().GetOrCreateRecordingParentDirectory();
    for (const char* asked : kVoiceMailProperties)
      if (property != asked) link_.SendData("GET VOICEMAIL " + id + " " + asked);
  }
  TOmbrelStoredConv& vm = *voice_mail;

  bool type_arrived = false;
  std::string old_status;
  const std::string word = FirstWord(value);
  if (property == "DURATION") {
    vm.Duration = platform::OleDate{static_cast<double>(DigitsValue(value)) / 86400.0};
    vm.DurationKnown = true;
  } else if (property == "TIMESTAMP") {
    SetTimestamp(vm, VoiceMailTimestamp(DigitsValue(value)));
  } else if (property == "PARTNER_HANDLE") {
    vm.Members = value;
    vm.VoiceMailPartner = value;
  } else if (property == "TYPE") {
    type_arrived = vm.VoiceMailType.empty();
    vm.VoiceMailType = word == "INCOMING" ? "INCOMING" : "OUTGOING";
  } else if (property == "STATUS") {
    vm.StatusSeen = true;
    // A status that comes before the type is kept, so the type's arrival
    // can act on it; changes count only once the type is known.
    const bool typed = !vm.VoiceMailType.empty();
    if (typed) old_status = vm.VoiceMailStatus;
    vm.VoiceMailStatus = word;
    if (typed && word != old_status) {
      if (word == "PLAYING") OnVoiceMailPlaying(vm);
      if (word == "RECORDING") OnVoiceMailRecording(vm);
    }
  }

  if (type_arrived) {
    if (vm.VoiceMailStatus == "PLAYING") OnVoiceMailPlaying(vm);
    if (vm.VoiceMailStatus == "RECORDING") OnVoiceMailRecording(vm);
  }
  if (vm.IsIncomingVoiceMail() && vm.StatusSeen && vm.DurationKnown && vm.Timestamp.days != 0 &&
      !vm.VoiceMailPartner.empty())
    CreateOutlookConvForVoiceMail(vm);
  if (property != "STATUS" || word == old_status) return;
  if (old_status == "PLAYING") {
    if (word == "FAILED") OnVoiceMailFailed(vm);
    if (word == "PLAYED") ProcessVoiceMailPlayedNotification(vm);
  } else if (old_status == "RECORDING") {
    CreateOutlookConvForVoiceMail(vm);
    if (word == "FAILED") OnVoiceMailFailed(vm);
    if (word == "RECORDED" || word == "UPLOADING") OnVoiceMailRecorded(vm);
  }
}

void SkypeVoiceMails::SetTimestamp(TOmbrelStoredConv& vm, platform::OleDate timestamp) {
  WriteLog(3, "oldDateTime = " + DateTimeForLog(vm.Timestamp));
  WriteLog(3, "dt = " + DateTimeForLog(timestamp));
  if (timestamp == vm.Timestamp) return;
  // Skype reports a voice mail's time anew after it restarts, sometimes a
  // second off: the marker moves along, so the voice mail stays filed.
  std::string old_marker;
  if (vm.Timestamp.days != 0) {
    old_marker = MarkerFile(VoiceMailUniqueKey(vm.VoiceMailPartner, vm.Timestamp));
    if (!platform::Exists(old_marker)) old_marker.clear();
  }
  vm.Timestamp = timestamp;
  if (old_marker.empty()) return;
  const std::string new_marker = MarkerFile(VoiceMailUniqueKey(vm.VoiceMailPartner, vm.Timestamp));
  WriteLog(2, "AlterVoiceMailCacheKey: AStoredConv.VoiceMailId = " + vm.VoiceMailId);
  WriteLog(3, "AlterVoiceMailCacheKey: oldName = " + old_marker);
  WriteLog(3, "AlterVoiceMailCacheKey: newName = " + new_marker);
  if (platform::MoveWithoutReplacing(old_marker, new_marker)) return;
  if (errno == EEXIST) {
    platform::RemoveFile(old_marker);  // the new time is marked already
  } else {
    WriteLog(1, "Unable to update voice mail cache");
  }
}

void SkypeVoiceMails::OnVoiceMailPlaying(TOmbrelStoredConv& vm) {
  if (!vm.IsIncomingVoiceMail()) return;
  vm.Playing = true;
  vm.Played = false;
  vm.FailureStatus.clear();
  stopped_id_.clear();
  if (!vm.PlaybackRecordingStarted) {
    calls_.StartCallRecording(RecordingKind::VoiceMailPlayback, "VM" + vm.VoiceMailId);
    vm.PlaybackRecordingStarted = true;
  }
  UpdateVoiceMailControlDialog(vm);
}

void SkypeVoiceMails::OnVoiceMailRecording(TOmbrelStoredConv& vm) {
  if (!services_.settings || !services_.settings->FStartRecordingAutomatically) return;
  vm.BeingRecorded = true;
  if (vm.RecordingStarted) return;
  calls_.StartCallRecording(RecordingKind::VoiceMailRecording, "VM" + vm.VoiceMailId);
  vm.RecordingStarted = true;
}

void SkypeVoiceMails::OnVoiceMailFailed(TOmbrelStoredConv& vm) {
  target_entry_.clear();
  vm.FailureStatus = vm.VoiceMailStatus;
  vm.Playing = false;
  vm.BeingRecorded = false;
  vm.PlaybackRecordingStarted = false;
  calls_.StopVoiceMailRecording(vm);
  UpdateVoiceMailControlDialog(vm);
}

void SkypeVoiceMails::ProcessVoiceMailPlayedNotification(TOmbrelStoredConv& vm) {
  const std::string log = std::string(kLog) + "ProcessVoiceMailPlayedNotification: ";
  WriteLog(2, log + "start");
  vm.Played = true;
  vm.Playing = false;
  vm.PlaybackRecordingStarted = false;
  WriteLog(2, log + "1");
  calls_.StopVoiceMailRecording(vm);
  WriteLog(2, log + "3");
  // A playback the user stopped gives a partial recording: it is kept on
  // disk but goes to no record.
  if (stopped_id_ != vm.VoiceMailId) {
    // Only the voice mail the program asked Skype to play takes the record
    // waiting for its audio (the user may play another in Skype meanwhile).
    if (!target_entry_.empty() && vm.VoiceMailId == playing_id_)
      vm.OutlookConvEntryId = std::exchange(target_entry_, {});
    if (!vm.FileName.empty() && !vm.OutlookConvEntryId.empty()) AttachVoiceMailRecording(vm);
  }
  UpdateVoiceMailControlDialog(vm);
  WriteLog(2, log + "finish");
}

void SkypeVoiceMails::OnVoiceMailRecorded(TOmbrelStoredConv& vm) {
  vm.Recorded = true;
  vm.BeingRecorded = false;
  calls_.StopVoiceMailRecording(vm);
  if (!vm.FileName.empty() && !vm.OutlookConvEntryId.empty()) AttachVoiceMailRecording(vm);
}

void SkypeVoiceMails::AttachVoiceMailRecording(TOmbrelStoredConv& vm) {
  // The file is named after the other party, who may not be resolved yet
  // when the voice mail was filed in an earlier run.
  vm.SetSenderAndMembers(told_.FCurrentUserHandle);
  users_.UpdateParties(vm);
  calls_.Files().RenameRecording(vm);
  if (TOmbrelOutlookHelper* records = services_.records) {
    records->AttachRecording(vm.OutlookConvEntryId, vm.FileName, vm.RawAudioFolder,
                             Tr("Voice Mail.") + AudioExtension(services_.settings));
    // A voice mail the user recorded was filed before its audio existed.
    records->RecordConversationFacts(vm.OutlookConvEntryId, vm.IsIncomingVoiceMail(), true,
                                     VoiceMailUniqueKey(vm.VoiceMailPartner, vm.Timestamp));
  }
  calls_.RefreshCallWindow();
}

void SkypeVoiceMails::CreateOutlookConvForVoiceMail(TOmbrelStoredConv& vm) {
  TOmbrelOutlookHelper* records = services_.records;
  if (!records || !vm.OutlookConvEntryId.empty()) return;
  WriteLog(3, std::string(kLog) + "CreateOutlookConvForVoiceMail: start");
  vm.SetSenderAndMembers(told_.FCurrentUserHandle);
  const std::string key = VoiceMailUniqueKey(vm.VoiceMailPartner, vm.Timestamp);
  const std::string marker = MarkerFile(key);
  // Filed this run already even when its marker could not be written (a
  // full disk): read again from Skype it would be filed once more.
  if (!platform::Exists(marker, platform::Links::Keep) && !filed_keys_.count(key)) {
    users_.UpdateParties(vm);
    if (vm.Subject.empty()) BuildSubject(vm);
    // Skype's time is UTC; the user reads the record's time as local time.
    const platform::OleDate local_time = LocalTimeOfVoiceMail(vm.Timestamp);
    if (link_.Now().SecondsSince(local_time) <= kFiledForDays * 86400.0 &&
        !FileVoiceMail(vm, key, local_time)) {
      // Without its record the voice mail gets no marker: the next word of
      // it from Skype, or the next start, files it.
      WriteLog(1,
               std::string(kLog) + "CreateOutlookConvForVoiceMail: the voice mail " + key + " was not filed");
      WriteLog(3, std::string(kLog) + "CreateOutlookConvForVoiceMail: finish");
      return;
    }
    filed_keys_.insert(key);
    if (!platform::CreateNewFile(marker)) WriteLog(1, "Unable to update voice mail cache");
    last_key_ = key;
  }
  calls_.RefreshCallWindow();
  WriteLog(3, std::string(kLog) + "CreateOutlookConvForVoiceMail: finish");
}

bool SkypeVoiceMails::FileVoiceMail(TOmbrelStoredConv& vm, const std::string& key,
                                    platform::OleDate local_time) {
  TOmbrelOutlookHelper& records = *services_.records;
  const bool incoming = vm.IsIncomingVoiceMail();
  try {
    NewConversation conversation;
    conversation.kind = ConversationKind::VoiceMail;
    conversation.subject = vm.Subject;
    conversation.duration = vm.Duration;
    conversation.is_pstn = false;
    conversation.recording_path = vm.FileName;
    conversation.incoming = incoming;
    conversation.recipient_names = vm.Recipients;
    conversation.sender_address = vm.FromAddress;
    conversation.sender_name = vm.FromName;
    const std::string entry_id = records.CreateConversation(conversation);
    if (entry_id.empty()) return false;
    vm.OutlookConvEntryId = entry_id;
    vm.StoredSubject = vm.Subject;
    bool has_recording = incoming;  // a received voice mail plays from Skype by its key
    if (!incoming && !vm.FileName.empty()) {
      calls_.Files().RenameRecording(vm);
      records.AttachRecording(entry_id, vm.FileName, vm.RawAudioFolder,
                              Tr("Voice Mail.") + AudioExtension(services_.settings));
      has_recording = true;
    }
    records.RecordConversationFacts(entry_id, incoming, has_recording, key);
    records.SetConversationTime(entry_id, local_time);
    return true;
  } catch (const std::exception& error) {
    WriteLog(1, std::string(kLog) + "CreateOutlookConvForVoiceMail: exception occurred: " + error.what());
    return !vm.OutlookConvEntryId.empty();  // filed, if not with every fact
  }
}

void SkypeVoiceMails::ReadVoiceMails() {
  for (const auto& [key, record] : users_.Conversations().Entries())
    if (record->Kind == ConversationKind::VoiceMail && record->VoiceMailStatus != "PLAYING" &&
        record->VoiceMailStatus != "RECORDING")
      users_.Conversations().Remove(key);
  link_.SendCommandAndWait("SEARCH", "VOICEMAILS", "VOICEMAILS");
  for (std::string ids = told_.FVoiceMails; !ids.empty();) {
    auto [id, rest] = SplitAtComma(ids);
    ids = std::move(rest);
    if (!AllDigits(id, 18)) {
      if (!id.empty()) WriteLog(2, std::string(kLog) + "ReadVoiceMails: ignored id " + ForLog(id));
      continue;
    }
    last_listed_id_ = id;
    link_.SendData("GET VOICEMAIL " + id + " TYPE");
  }
}

std::string SkypeVoiceMails::FindVoiceMailIdByKey(const std::string& key) {
  std::vector<std::pair<std::string, std::string>> keys;  // (key, id)
  for (const auto& [list_key, record] : users_.Conversations().Entries())
    if (record->Kind == ConversationKind::VoiceMail && record->Timestamp.days != 0)
      keys.emplace_back(VoiceMailUniqueKey(record->VoiceMailPartner, record->Timestamp), record->VoiceMailId);
  auto id_of = [&](const std::string& wanted) -> std::string {
    for (const auto& [candidate, id] : keys)
      if (candidate == wanted) return id;
    return {};
  };
  if (std::string id = id_of(key); !id.empty()) return id;
  if (key.size() < kStampDigits) return {};
  const std::string handle = key.substr(0, key.size() - kStampDigits);
  const auto time = platform::ParseStampDigits(std::string_view(key).substr(handle.size()));
  if (!time) return {};
  for (int step = 1; step <= kKeySecondSteps; ++step)
    if (std::string id = id_of(handle + NowStamp(time->PlusSeconds(step))); !id.empty()) return id;
  return {};
}

std::string SkypeVoiceMails::GetClosestVoiceMailIdToUniqueKey(const std::string& key) {
  if (key.size() < kStampDigits) return {};
  const size_t handle_size = key.size() - kStampDigits;
  const std::string handle = key.substr(0, handle_size);
  std::vector<std::string> keys;
  for (const auto& [list_key, record] : users_.Conversations().Entries()) {
    if (record->Kind != ConversationKind::VoiceMail || record->Timestamp.days == 0) continue;
    std::string candidate = VoiceMailUniqueKey(record->VoiceMailPartner, record->Timestamp);
    if (candidate.size() == key.size() && candidate.compare(0, handle_size, handle) == 0)
      keys.push_back(std::move(candidate));
  }
  if (keys.empty()) return {};
  std::sort(keys.begin(), keys.end());
  const auto at = std::lower_bound(keys.begin(), keys.end(), key);
  std::string chosen;
  if (at != keys.end() && *at == key) {
    chosen = key;
  } else if (at == keys.end()) {
    chosen = keys.back();
  } else if (at == keys.begin()) {
    chosen = keys.front();
  } else {
    auto time_of = [&](const std::string& k) {
      return platform::ParseStampDigits(std::string_view(k).substr(handle_size));
    };
    const auto wanted = time_of(key), before = time_of(*(at - 1)), after = time_of(*at);
    if (!wanted || !before || !after) return {};
    chosen = wanted->SecondsSince(*before) < after->SecondsSince(*wanted) ? *(at - 1) : *at;
  }
  WriteLog(2,
           std::string(kLog) + "GetClosestVoiceMailIdToUniqueKey: AUniqueKey = " + key + "; uk = " + chosen);
  return FindVoiceMailIdByKey(chosen);
}

std::string SkypeVoiceMails::FindOrClosest(const std::string& key) {
  std::string id = FindVoiceMailIdByKey(key);
  if (!id.empty()) return id;
  WriteLog(2, "Unable to find exact or proximate match for voice mail key: " + key +
                  ": looking for closest match");
  return GetClosestVoiceMailIdToUniqueKey(key);
}

// The wait handles messages: shutdown may free all of the link meanwhile,
// and then nothing of it may be touched again (GShuttingDown is set first).
std::string SkypeVoiceMails::WaitForKey(const std::string& key, uint32_t timeout_ms, bool step_progress) {
  const uint32_t start = link_.TickCount();
  for (;;) {
    if (std::string id = FindVoiceMailIdByKey(key); !id.empty()) return id;
    if (link_.TicksSince(start) >= timeout_ms) return {};
    link_.Pump(kLookUpEveryMs);
    if (GShuttingDown) return {};
    if (step_progress) link_.StepProgress(2);
  }
}

void SkypeVoiceMails::PlayVoiceMail(const std::string& key) {
  WriteLog(2, std::string(kLog) + "PlayVoiceMail(" + key + ")");
  try {
    if (link_.State().FAttached) {
      ReadVoiceMails();
      WaitForKey(key, kWaitAttachedMs, false);
    } else {
      platform::UiServices& ui = Ui();
      constexpr auto kWindow = platform::ProgressWindow::Main;
      ui.OpenProgress(kWindow, Tr("Initiating Voice Mail playback..."), true);
      struct Closer {
        platform::UiServices& ui;
        ~Closer() { ui.CloseProgress(platform::ProgressWindow::Main); }
      } closer{ui};
      link_.EnsureSkypeRunningAndAttached(0);
      if (GShuttingDown) return;
      ui.SetProgress(kWindow, Tr("Checking that Skype is on-line..."), 20, 29);
      protocol_.EnsureSkypeIsOnline();
      if (GShuttingDown) return;
      ui.SetProgress(kWindow, Tr("Loading voice mail message..."), 30, 95);
      WaitForKey(key, kWaitStartedMs, true);
    }
  } catch (const SkypeLinkError& error) {
    target_entry_.clear();
    WriteLog(1, std::string(kLog) + "PlayVoiceMail: " + error.what());
    Ui().ShowMessage(platform::MessageBoxKind::Warning, error.what(), platform::MessageBoxButtons::Ok);
    return;
  }
  if (GShuttingDown) return;
  const std::string id = FindOrClosest(key);
  if (id.empty()) {
    // Nothing will play: the record waits for no audio.
    target_entry_.clear();
    WriteLog(1, "Unable to find voice mail message " + key + " in the Skype Voice Mail message archive.");
    Ui().ShowMessage(platform::MessageBoxKind::Warning,
                     Tr("Unable to find this message in the Skype Voice Mail message archive."),
                     platform::MessageBoxButtons::Ok);
    return;
  }
  WriteLog(2, std::string(kLog) + "PlayVoiceMail: id = " + id);
  playing_id_ = id;
  link_.SendData("OPEN VOICEMAIL " + id);
  if (!dialog_) dialog_ = Ui().ShowVoiceMailDialog(*this);
  if (const TOmbrelStoredConv* vm = users_.Conversations().FindVoiceMail(id, users_.TouchNow()))
    UpdateVoiceMailControlDialog(*vm);
}

void SkypeVoiceMails::StopVoiceMailPlayback() {
  stopped_id_ = playing_id_;
  if (!playing_id_.empty()) link_.SendData("ALTER VOICEMAIL " + playing_id_ + " STOPPLAYBACK");
  target_entry_.clear();
}

void SkypeVoiceMails::UpdateVoiceMailControlDialog(const TOmbrelStoredConv& vm) {
  if (!dialog_ || vm.VoiceMailId != playing_id_) return;
  if (vm.Played) {
    CloseVoiceMailControlDialog();
    return;
  }
  if (vm.DurationKnown) dialog_->SetDuration(DurationSeconds(vm.Duration));
  if (vm.Playing) dialog_->PlaybackStarted();
  if (!vm.FailureStatus.empty()) dialog_->PlaybackFailed(vm.FailureStatus);
}

// Closed by the program at the end of the playback: Skype has nothing left
// to stop, and the playback was not stopped by the user.
void SkypeVoiceMails::CloseVoiceMailControlDialog() {
  platform::UiServices::VoiceMailDialog* dialog = std::exchange(dialog_, nullptr);
  if (!dialog) return;
  closing_ = true;
  dialog->Close();
  closing_ = false;
}

void SkypeVoiceMails::VoiceMailDialogClosed() {
  dialog_ = nullptr;
  if (!closing_) StopVoiceMailPlayback();
}

// Skype went away mid-playback or mid-recording: those voice mails failed,
// their recordings stop, and nothing waits for their audio any more.
void SkypeVoiceMails::SkypeLost() {
  for (const auto& [key, record] : users_.Conversations().Entries()) {
    if (record->Kind != ConversationKind::VoiceMail || (!record->Playing && !record->BeingRecorded)) continue;
    WriteLog(1, std::string(kLog) + "SkypeLost: voice mail " + record->VoiceMailId + " ends with Skype");
    record->VoiceMailStatus = "FAILED";
    OnVoiceMailFailed(*record);
  }
  target_entry_.clear();
  CloseVoiceMailControlDialog();
}

std::string SkypeVoiceMails::GetOrCreateVoiceMailCacheDirectory() {
  const std::string data_folder = GetOrCreateOmbrelDirectory();
  const std::string path = data_folder + "/VoiceMailCache";
  if (platform::CreateFolders(path)) return path;
  WriteLog(1, std::string(kLog) + "GetOrCreateVoiceMailCacheDirectory: unable to create directory " + path);
  return data_folder;
}

std::string SkypeVoiceMails::GetOrCreateVoiceMailCacheUserDirectory() {
  const std::string cache = GetOrCreateVoiceMailCacheDirectory();
  const std::string& handle = told_.FCurrentUserHandle;
  if (handle.empty()) return cache;
  if (!UsableAsFolderName(handle)) {
    WriteLog(1, std::string(kLog) +
                    "GetOrCreateVoiceMailCacheUserDirectory: the Skype user name cannot name a folder; "
                    "using " +
                    cache);
    return cache;
  }
  const std::string path = cache + "/" + handle;
  if (platform::CreateFolders(path)) return path;
  WriteLog(1,
           std::string(kLog) + "GetOrCreateVoiceMailCacheUserDirectory: unable to create directory " + path);
  return cache;
}

// A key is as long as the partner's name; a file name is not: a long key
// keeps its start and gets a digest of the whole.
std::string SkypeVoiceMails::MarkerFile(const std::string& key) {
  constexpr size_t kMostNameBytes = 200;
  std::string name = key;
  if (name.size() > kMostNameBytes) {
    // FNV-1a: the same digest in every run and every build.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
    name = name.substr(0, kMostNameBytes - 17) + "-" + digest;
  }
  return GetOrCreateVoiceMailCacheUserDirectory() + "/" + name + ".ini";
}

}  // namespace dravenly
