#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversation_kind.h"
#include "platform/ole_date.h"

namespace dravenly {

// When a record was touched: the date for showing, the monotonic tick for
// measuring its age.
struct TouchTime {
  platform::OleDate date;
  uint32_t tick = 0;
};

// What the link has learnt of one call or voice mail, one
// notification at a time, until it is filed.
struct TOmbrelStoredConv {
  ConversationKind Kind = ConversationKind::Call;
  std::string CallId;
  std::string Members;
  std::vector<std::string> Names;       // display names of TrueMembers
  std::vector<std::string> Recipients;  // display names of the members other than From
  std::vector<std::string> Addresses;   // addresses of TrueMembers
  std::string FromName;
  std::string FromAddress;
  platform::OleDate LastTouched;
  uint32_t LastTouchedTick = 0;
  std::string OutlookConvEntryId;
  std::string Subject;
  platform::OleDate Duration;
  std::string PstnNumber;
  std::string VoiceCallType;
  bool Connected = false;
  std::string FailureStatus;
  std::string FileName;
  bool FromIsMe = false;
  bool Active = false;
  platform::OleDate FirstSeen;
  bool InProgressHandled = false;
  std::string VoiceCallStatus;
  bool Ringing = false;
  platform::OleDate RingStart;
  platform::OleDate RingEnd;
  std::string VoiceMailType;
  std::string VoiceMailId;
  std::string VoiceMailStatus;
  bool Playing = false;
  bool PlaybackRecordingStarted = false;
  bool Played = false;
  platform::OleDate Timestamp;
  bool DurationKnown = false;
  std::string From;
  std::string TrueMembers;
  bool BeingRecorded = false;
  bool Recorded = false;
  bool RecordingStarted = false;
  std::string VoiceMailPartner;
  bool Recording = false;
  bool StatusSeen = false;
  platform::OleDate InProgressStart;
  bool WasActiveAtStart = false;
  std::string RawAudioFolder;
  std::string Notes;
  std::string StoredSubject;
  std::string StoredNotes;
  platform::OleDate FinishTime;
  std::string RecordingFolder;
  int UnlistedCount = 0;  // active-call lists in a row that left the call out

  bool IsIncomingCall() const { return VoiceCallType == "INCOMING_PSTN" || VoiceCallType == "INCOMING_P2P"; }
  bool IsPstn() const {
    const std::string& type = Kind == ConversationKind::VoiceMail ? VoiceMailType : VoiceCallType;
    return type == "INCOMING_PSTN" || type == "OUTGOING_PSTN";
  }
  bool IsOutgoing() const {
    const std::string& type = Kind == ConversationKind::VoiceMail ? VoiceMailType : VoiceCallType;
    return type == "OUTGOING_PSTN" || type == "OUTGOING_P2P" || type == "OUTGOING";
  }
  bool IsIncomingVoiceMail() const { return VoiceMailType == "INCOMING"; }

  // Who sent it and who took part, as filed: the members sent an incoming
  // call or voice mail, the user (`me`) everything else.
  void SetSenderAndMembers(const std::string& me) {
    const bool incoming = Kind == ConversationKind::VoiceMail ? IsIncomingVoiceMail() : IsIncomingCall();
    From = incoming ? Members : me;
    TrueMembers = incoming ? me : Members;
  }

  // The other party: the sender of an incoming call, else the first
  // recipient with the address that stands beside its name.
  std::pair<std::string, std::string> OtherParty() const;
};

// A Skype user as the link has learnt it.
struct TOmbrelStoredUser {
  std::string OnlineStatus;
  std::string Handle;
  std::string FullName;
  std::string Birthday;
  std::string Sex;
  std::string Language;
  std::string Country;
  std::string Province;
  std::string City;
  std::string PhoneHome;
  std::string PhoneOffice;
  std::string PhoneMobile;
  std::string PhoneHomeDigits;  // last six digits, for matching numbers
  std::string PhoneOfficeDigits;
  std::string PhoneMobileDigits;
  std::string Homepage;
  std::string About;
  bool AboutKnown = false;
  platform::OleDate CameOnlineTime;  // 0 while off-line
  bool IsFriend = false;
};

bool IsOnlineStatusWord(std::string_view status);

// The handler's conversations, keyed by call id or "VM" + voice-mail id.
class TStoredConvList {
 public:
  // Look-ups update LastTouched.
  TOmbrelStoredConv* FindCall(const std::string& call_id, TouchTime now);
  TOmbrelStoredConv* FindVoiceMail(const std::string& voice_mail_id, TouchTime now);
  TOmbrelStoredConv& AddCall(const std::string& call_id, TouchTime now);
  TOmbrelStoredConv& AddVoiceMail(const std::string& voice_mail_id, TouchTime now);
  void Remove(const std::string& key);
  size_t Count() const { return records_.size(); }
  std::vector<std::pair<std::string, TOmbrelStoredConv*>> Entries();

 private:
  // The record under `key`, touched; a new one described by `describe`.
  TOmbrelStoredConv& Add(const std::string& key, TouchTime now,
                         const std::function<void(TOmbrelStoredConv&)>& describe);

  std::map<std::string, std::unique_ptr<TOmbrelStoredConv>> records_;
};

// The handler's users, keyed by Skype name, in the order first seen.
class TStoredUserList {
 public:
  TOmbrelStoredUser* Find(const std::string& handle);
  const TOmbrelStoredUser* Find(const std::string& handle) const;
  TOmbrelStoredUser& FindOrAdd(const std::string& handle);
  size_t Count() const { return order_.size(); }
  TOmbrelStoredUser& At(size_t index) { return *users_.at(order_.at(index)); }
  const TOmbrelStoredUser& At(size_t index) const { return *users_.at(order_.at(index)); }

 private:
  std::map<std::string, std::unique_ptr<TOmbrelStoredUser>> users_;
  std::vector<std::string> order_;
};

}  // namespace dravenly
