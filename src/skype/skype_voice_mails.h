#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/ole_date.h"
#include "platform/ui_services.h"
#include "skype/link_services.h"
#include "skype/skype_calls.h"
#include "skype/skype_dispatcher.h"
#include "skype/skype_link.h"
#include "skype/skype_protocol.h"
#include "skype/skype_told.h"
#include "skype/skype_users.h"
#include "skype/stored_objects.h"

namespace dravenly {

// Skype's voice mails: the ones left for the user are filed once each as a
// conversation record, the audio is recorded while Skype plays a voice mail
// or while the user records one, and a filed voice mail is played again by
// asking Skype to open it.
//
// Skype's voice-mail ids do not survive a restart of Skype, so a filed voice
// mail is known by its unique key: the partner's Skype name (letters, digits
// and "+" only) followed by its time as 14 digits. An empty marker file
// "<key>.ini" in the voice-mail cache says it was filed already; the markers
// outlive the program, so a voice mail is not filed again after a restart.
// Skype may report a voice mail's time a second or so off after it restarts:
// the look-up of a key tries the next ten seconds, then the nearest voice mail
// of the same partner.
//
// Main thread only. PlayVoiceMail keeps the message loop running while it
// waits, so notifications are handled inside it.
class SkypeVoiceMails : private platform::UiServices::VoiceMailDialog::Link {
 public:
  SkypeVoiceMails(SkypeLink& link, SkypeUsers& users, const SkypeTold& told,
                  const SkypeLinkServices& services, SkypeCalls& calls, SkypeProtocol& protocol);
  ~SkypeVoiceMails();
  SkypeVoiceMails(const SkypeVoiceMails&) = delete;
  SkypeVoiceMails& operator=(const SkypeVoiceMails&) = delete;

  // "VOICEMAIL".
  void RegisterIn(SkypeDispatcher& dispatcher);

  // Forgets the voice mails that are neither playing nor being recorded and
  // asks Skype for its list again.
  void ReadVoiceMails();
  void ProcessVoiceMailNotification(const std::string& id, const std::string& property,
                                    const std::string& value);

  // Asks Skype to play the voice mail of `key` and shows the control dialog;
  // the audio, when the playback ends, goes to the record set as target.
  void PlayVoiceMail(const std::string& key);
  // Where the audio of the voice mail about to be played goes (a store entry
  // id); set before PlayVoiceMail.
  void SetVoiceMailTargetEntry(const std::string& entry_id) { target_entry_ = entry_id; }
  void StopVoiceMailPlayback();
  void SkypeLost();
  // True while the audio of a voice mail is awaited for a record.
  bool IsPlayingVoiceMail() const override { return !target_entry_.empty(); }

  // Look-ups by key; empty when nothing matches.
  std::string FindVoiceMailIdByKey(const std::string& key);
  std::string GetClosestVoiceMailIdToUniqueKey(const std::string& key);

  // Files a voice mail once: its record in the store when it is at most 31
  // days old, and its marker.
  void CreateOutlookConvForVoiceMail(TOmbrelStoredConv& voice_mail);

  // The cache's folders, created when missing; a folder that cannot be
  // made gives the one above it.
  std::string GetOrCreateVoiceMailCacheDirectory();
  std::string GetOrCreateVoiceMailCacheUserDirectory();

  const std::string& FPlayingVoiceMailId() const { return playing_id_; }
  const std::string& FStoppedVoiceMailId() const { return stopped_id_; }
  const std::string& FVoiceMailTargetEntry() const { return target_entry_; }
  const std::string& FLastVoiceMailKey() const { return last_key_; }
  // The last id of Skype's last voice-mail list.
  const std::string& LastListedVoiceMailId() const { return last_listed_id_; }

 private:
  void ProcessVoiceMail(const std::string& rest);
  // False (and logged) for a value that cannot be meant.
  bool Acceptable(const std::string& property, const std::string& value) const;
  void SetTimestamp(TOmbrelStoredConv& voice_mail, platform::OleDate timestamp);
  void OnVoiceMailPlaying(TOmbrelStoredConv& voice_mail);
  void OnVoiceMailRecording(TOmbrelStoredConv& voice_mail);
  void OnVoiceMailFailed(TOmbrelStoredConv& voice_mail);
  void ProcessVoiceMailPlayedNotification(TOmbrelStoredConv& voice_mail);
  void OnVoiceMailRecorded(TOmbrelStoredConv& voice_mail);
  // The voice mail's record in the store; false when none was made.
  bool FileVoiceMail(TOmbrelStoredConv& voice_mail, const std::string& key, platform::OleDate local_time);
  void AttachVoiceMailRecording(TOmbrelStoredConv& voice_mail);
  void UpdateVoiceMailControlDialog(const TOmbrelStoredConv& voice_mail);
  void CloseVoiceMailControlDialog();
  // Waits up to `timeout_ms` for Skype to report the voice mail of `key`.
  std::string WaitForKey(const std::string& key, uint32_t timeout_ms, bool step_progress);
  std::string FindOrClosest(const std::string& key);
  std::string MarkerFile(const std::string& key);
  void VoiceMailDialogClosed() override;

  SkypeLink& link_;
  SkypeUsers& users_;
  const SkypeTold& told_;
  SkypeLinkServices services_;
  SkypeCalls& calls_;
  SkypeProtocol& protocol_;
  std::string playing_id_;
  std::string stopped_id_;
  bool closing_ = false;
  std::string target_entry_;
  std::string last_key_;
  std::set<std::string> filed_keys_;  // this run's, marker or not
  std::string last_listed_id_;
  platform::UiServices::VoiceMailDialog* dialog_ = nullptr;
};

// The unique key of a voice mail from its partner and time.
std::string VoiceMailUniqueKey(const std::string& partner, platform::OleDate timestamp);
// Skype's seconds since 1970 as the date-time the keys are made of (no time
// zone applied), and as local time for the user.
platform::OleDate VoiceMailTimestamp(int64_t unix_seconds);
platform::OleDate LocalTimeOfVoiceMail(platform::OleDate timestamp);

}  // namespace dravenly
