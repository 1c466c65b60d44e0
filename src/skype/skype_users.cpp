// Users, friends and the stored records of calls and voice mails: what the
// link collects from USER notifications, and how a record's parties and
// subject are worked out before it is filed.
#include <cmath>
#include <cstdio>

#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "skype/skype_handler.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

constexpr uint32_t kPurgeEveryMs = 60'000;
constexpr uint32_t kKeepUntouchedMs = 300'000;

bool IsListedFriend(const std::string& name, const std::string& own_handle) {
  return !name.empty() && name != own_handle && name != "echo123" && name.front() != '+';
}

std::vector<std::string> SplitFriendList(std::string text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    auto [name, rest] = SplitAtComma(text);
    names.push_back(std::move(name));
    text = std::move(rest);
  }
  return names;
}

// Each outcome word is a literal of its own, so the catalogs get them all.
std::string OutcomeText(const std::string& failure_status) {
  if (failure_status == "CANCELLED") return Tr("(Hung up before other party answered)");
  if (failure_status == "MISSED") return Tr("(Missed Call)");
  if (failure_status == "REFUSED") return Tr("(Refused)");
  return Tr("(Unsuccessful)");
}

}  // namespace

void TOmbrelSkypeHandler::ProcessUser(const std::string& rest) {
  const auto [handle, property_and_value] = SplitKeyword(rest);
  if (handle.empty()) return;
  const size_t blank = property_and_value.find(' ');
  const std::string property = property_and_value.substr(0, blank);
  const std::string value = blank == std::string::npos ? std::string() : property_and_value.substr(blank + 1);
  TOmbrelStoredUser& user = users_.FindOrAdd(handle);
  if (property == "ONLINESTATUS") {
    SetUserOnlineStatus(user, value);
    if (handle == FCurrentUserHandle || handle == "echo123" || handle.front() == '+') return;
    if (user.FullName.empty()) user.FullName = handle;
    if (owner_) owner_->SkypeUserOnlineStatusChanged(handle, user.FullName, user.CameOnlineTime, value);
    return;
  }
  if (property == "ABOUT") {
    user.AboutKnown = true;
    if (!value.empty()) user.About = value;
    return;
  }
  if (value.empty()) return;
  if (property == "FULLNAME")
    user.FullName = value;
  else if (property == "BIRTHDAY")
    user.Birthday = value;
  else if (property == "SEX")
    user.Sex = value;
  else if (property == "PROVINCE")
    user.Province = value;
  else if (property == "CITY")
    user.City = value;
  else if (property == "HOMEPAGE")
    user.Homepage = value;
  else if (property == "LANGUAGE" || property == "COUNTRY") {
    // "de German": the code first, then the name.
    const size_t space = value.find(' ');
    const std::string name = space == std::string::npos ? value : value.substr(space + 1);
    (property == "LANGUAGE" ? user.Language : user.Country) = name;
  } else if (property == "PHONE_HOME") {
    user.PhoneHome = value;
    user.PhoneHomeDigits = LastDigits(value);
  } else if (property == "PHONE_OFFICE") {
    user.PhoneOffice = value;
    user.PhoneOfficeDigits = LastDigits(value);
  } else if (property == "PHONE_MOBILE") {
    user.PhoneMobile = value;
    user.PhoneMobileDigits = LastDigits(value);
  }
}

void TOmbrelSkypeHandler::SetUserOnlineStatus(TOmbrelStoredUser& user, const std::string& status) {
  if (user.OnlineStatus == status) return;
  const bool was_online = IsOnlineStatusWord(user.OnlineStatus);
  const bool is_online = IsOnlineStatusWord(status);
  if (was_online && !is_online) user.CameOnlineTime = {};
  if (!was_online && is_online) user.CameOnlineTime = Now();
  user.OnlineStatus = status;
}

void TOmbrelSkypeHandler::ReadFriends() {
  SendCommandAndWait("SEARCH", "FRIENDS", "USERS");
  std::vector<std::string> friends;
  for (auto& name : SplitFriendList(FFriends))
    if (IsListedFriend(name, FCurrentUserHandle)) friends.push_back(std::move(name));
  FNoFriends = friends.empty();
  if (!friends.empty() && owner_) owner_->LastFriendRead(friends.back());
  for (const auto& name : friends)
    for (const char* property : {"FULLNAME", "PHONE_HOME", "PHONE_OFFICE", "PHONE_MOBILE", "ONLINESTATUS"})
      SendData("GET USER " + name + " " + property);
}

void TOmbrelSkypeHandler::RefreshFriendFlags() {
  SendCommandAndWait("SEARCH", "FRIENDS", "USERS");
  // Whole names only: "bob" is not a friend because "bobby" is.
  std::string listed = ",";
  for (const auto& name : SplitFriendList(FFriends)) listed += name + ",";
  for (size_t i = 0; i < users_.Count(); ++i) {
    TOmbrelStoredUser& user = users_.At(i);
    user.IsFriend = listed.find("," + user.Handle + ",") != std::string::npos;
  }
}

std::string TOmbrelSkypeHandler::DisplayName(const std::string& handle) {
  const TOmbrelStoredUser* user = users_.Find(handle);
  return user && !user->FullName.empty() ? user->FullName : handle;
}

bool TOmbrelSkypeHandler::IsUserOffline(const std::string& handle) {
  const TOmbrelStoredUser* user = users_.Find(handle);
  return !user || user->OnlineStatus.empty() || user->OnlineStatus == "OFFLINE";
}

std::string TOmbrelSkypeHandler::PhoneNumberOfType(const std::string& handle, std::string_view type) {
  const TOmbrelStoredUser* user = users_.Find(handle);
  if (!user) return {};
  if (type == "Business") return user->PhoneOffice;
  if (type == "Cell") return user->PhoneMobile;
  if (type == "Home") return user->PhoneHome;
  return {};
}

void TOmbrelSkypeHandler::UpdateParties(TOmbrelStoredConv& conversation) {
  conversation.FromIsMe = conversation.From == FCurrentUserHandle;
  auto resolve = [this](const std::string& handle) -> std::pair<std::string, std::string> {
    if (handle == FCurrentUserHandle && GConversationRecords)
      return {GConversationRecords->OwnDisplayName(), GConversationRecords->OwnAddress()};
    if (handle == FCurrentUserHandle) return {};
    return {DisplayName(handle), handle};
  };
  std::tie(conversation.FromName, conversation.FromAddress) = resolve(conversation.From);
  WriteLog(2, "TOmbrelSkypeHandler: sc.TrueMembers = " + conversation.TrueMembers);
  conversation.Names.clear();
  conversation.Addresses.clear();
  conversation.Recipients.clear();
  std::string members = conversation.TrueMembers;
  while (!members.empty()) {
    auto [handle, rest] = SplitAtBlank(members);
    members = std::move(rest);
    if (handle.empty()) continue;
    auto [name, address] = resolve(handle);
    conversation.Names.push_back(name);
    conversation.Addresses.push_back(address);
    if (handle != conversation.From) conversation.Recipients.push_back(name);
  }
}

void TOmbrelSkypeHandler::BuildSubject(TOmbrelStoredConv& c) {
  const std::string& type = c.Kind == ConversationKind::VoiceMail ? c.VoiceMailType : c.VoiceCallType;
  const bool incoming_call = type == "INCOMING_PSTN" || type == "INCOMING_P2P";
  const std::string prefix = incoming_call && c.FailureStatus == "MISSED" ? std::string() : Tr("Incoming ");
  std::string subject;
  if (type == "INCOMING_PSTN")
    subject = prefix + Tr("Skype phone call.");
  else if (type == "OUTGOING_PSTN")
    subject = Tr("Outgoing Skype phone call.");
  else if (type == "INCOMING_P2P")
    subject = prefix + Tr("Skype voice call.");
  else if (type == "OUTGOING_P2P")
    subject = Tr("Outgoing Skype voice call.");
  else if (type == "INCOMING")
    subject = Tr("Incoming Skype voice mail.");
  else if (type == "OUTGOING")
    subject = Tr("Outgoing Skype voice mail.");

  if (c.Kind == ConversationKind::Call && !c.Connected) {
    subject += " " + OutcomeText(c.FailureStatus);
  } else if (c.Duration.days != 0) {
    const long total = std::lround(c.Duration.days * 86400.0);
    const long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    std::string duration;
    if (total < 60) {
      duration = TrCount("%d second", "%d seconds", total);
    } else if (total >= 3600) {
      char text[32];
      std::snprintf(text, sizeof text, "%02ld:%02ld", hours, minutes);
      duration = text;
    } else {
      duration = TrCount("%d minute", "%d minutes", minutes);
      if (seconds != 0) duration += Tr(" and ") + TrCount("%d second", "%d seconds", seconds);
    }
    subject += Tr(" Duration: ") + duration;
  }
  c.Subject = subject;
}

void TOmbrelSkypeHandler::PurgeStoredObjects() {
  if (last_purge_tick_ && TicksSince(*last_purge_tick_) < kPurgeEveryMs) return;
  last_purge_tick_ = loop_.clock().TickCount();
  for (const auto& [key, record] : conversations_.Entries()) {
    if (record->Active || record->Kind == ConversationKind::VoiceMail) continue;
    if (TicksSince(record->LastTouchedTick) <= kKeepUntouchedMs) continue;
    const int call_id = StrToIntSafe(record->CallId);
    if (call_id != 0 && GCallWindowFormHandle)
      loop_.Post(GCallWindowFormHandle, kMsgCallDropped, static_cast<uintptr_t>(call_id));
    conversations_.Remove(key);
  }
}

}  // namespace dravenly
