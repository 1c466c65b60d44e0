// Users, friends and the stored records of calls and voice mails: what the
// link collects from USER notifications, how a record's parties are worked
// out before it is filed, and the purge of records left behind.
#include "skype/skype_users.h"

#include <utility>

#include "core/diagnostic_log.h"
#include "core/text_utils.h"
#include "skype/skype_text.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

// The purge runs at most once per this many ticks; together with kKeepUntouchedMs, a record last
// touched at tick T can go at the first purge after T+300000, which may be up to about T+360000.
constexpr uint32_t kPurgeEveryMs = 60'000;
constexpr uint32_t kKeepUntouchedMs = 300'000;

// Accepts a name only if it is non-empty, is not the user's own handle, is not "echo123" and does
// not start with '+'; ProcessUser applies the same handle tests before telling the owner of a
// status change.
bool IsListedFriend(const std::string& name, const std::string& own_handle) {
  return !name.empty() && name != own_handle && name != "echo123" && name.front() != '+';
}

// Repeatedly takes the piece before the next comma until the text is used up, so an empty text
// gives an empty list.
std::vector<std::string> SplitFriendList(std::string text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    auto [name, rest] = SplitAtComma(text);
    names.push_back(std::move(name));
    text = std::move(rest);
  }
  return names;
}

// USER properties kept as Skype sends them.
struct PlainProperty {
  const char* name;
  // A member pointer, so that one loop in SetUserProperty can write whichever listed field matches
  // the property name.
  std::string TOmbrelStoredUser::*field;
};
constexpr PlainProperty kPlainProperties[] = {
    {"FULLNAME", &TOmbrelStoredUser::FullName}, {"BIRTHDAY", &TOmbrelStoredUser::Birthday},
    {"SEX", &TOmbrelStoredUser::Sex},           {"PROVINCE", &TOmbrelStoredUser::Province},
    {"CITY", &TOmbrelStoredUser::City},         {"HOMEPAGE", &TOmbrelStoredUser::Homepage},
};

// Numbers, with their last digits kept beside them for matching.
struct PhoneProperty {
  const char* name;
  std::string TOmbrelStoredUser::*number;
  // Filled from LastDigits(value) each time the number itself is set.
  std::string TOmbrelStoredUser::*digits;
};
constexpr PhoneProperty kPhoneProperties[] = {
    {"PHONE_HOME", &TOmbrelStoredUser::PhoneHome, &TOmbrelStoredUser::PhoneHomeDigits},
    {"PHONE_OFFICE", &TOmbrelStoredUser::PhoneOffice, &TOmbrelStoredUser::PhoneOfficeDigits},
    {"PHONE_MOBILE", &TOmbrelStoredUser::PhoneMobile, &TOmbrelStoredUser::PhoneMobileDigits},
};

}  // namespace

// The owner may be null; every call to it is guarded.
SkypeUsers::SkypeUsers(SkypeLink& link, const SkypeTold& told, const SkypeLinkServices& services,
                       SkypeHandlerOwner* owner)
    : link_(link), told_(told), services_(services), owner_(owner) {}

void SkypeUsers::RegisterIn(SkypeDispatcher& dispatcher) {
  // Every USER notification passes the text after the keyword to ProcessUser.
  dispatcher.Register("USER", [this](const std::string& rest) { ProcessUser(rest); });
}

TouchTime SkypeUsers::TouchNow() const {
  return {link_.Now(), link_.TickCount()};
}

// The property runs up to the first blank and the value is everything after it, so "CITY New York"
// gives CITY and "New York"; with no blank the value is empty.
void SkypeUsers::ProcessUser(const std::string& rest) {
  const auto [handle, property_and_value] = SplitKeyword(rest);
  if (handle.empty()) return;
  const size_t blank = property_and_value.find(' ');
  const std::string property = property_and_value.substr(0, blank);
  const std::string value = blank == std::string::npos ? std::string() : property_and_value.substr(blank + 1);
  // A record is created for any non-empty handle, even when the property is then ignored.
  TOmbrelStoredUser& user = users_.FindOrAdd(handle);
  if (property == "ONLINESTATUS") {
    SetUserOnlineStatus(user, value);
    // The status is stored for every handle, but the owner hears only about other listed users;
    // FullName falls back to the handle so the owner always gets a name.
    if (handle == told_.FCurrentUserHandle || handle == "echo123" || handle.front() == '+') return;
    if (user.FullName.empty()) user.FullName = handle;
    if (owner_) owner_->SkypeUserOnlineStatusChanged(handle, user.FullName, user.CameOnlineTime, value);
    return;
  }
  if (property == "ABOUT") {
    // AboutKnown is set even for an empty value, which keeps any earlier text while marking the
    // property as answered.
    user.AboutKnown = true;
    if (!value.empty()) user.About = value;
    return;
  }
  // Empty values for all other properties are dropped, so earlier values survive.
  if (!value.empty()) SetUserProperty(user, property, value);
}

void SkypeUsers::SetUserProperty(TOmbrelStoredUser& user, const std::string& property,
                                 const std::string& value) {
  for (const PlainProperty& plain : kPlainProperties)
    if (property == plain.name) user.*plain.field = value;
  for (const PhoneProperty& phone : kPhoneProperties) {
    if (property != phone.name) continue;
    user.*phone.number = value;
    user.*phone.digits = LastDigits(value);
  }
  if (property == "LANGUAGE" || property == "COUNTRY") {
    // "de German": the code first, then the name.
    const size_t space = value.find(' ');
    // With no space the whole value is kept.
    const std::string name = space == std::string::npos ? value : value.substr(space + 1);
    (property == "LANGUAGE" ? user.Language : user.Country) = name;
  }
}

void SkypeUsers::SetUserOnlineStatus(TOmbrelStoredUser& user, const std::string& status) {
  // A repeated status returns early, so CameOnlineTime is not restamped; going online stamps the
  // current time, going offline clears it, and a change between two online words keeps the earlier
  // stamp.
  if (user.OnlineStatus == status) return;
  const bool was_online = IsOnlineStatusWord(user.OnlineStatus);
  const bool is_online = IsOnlineStatusWord(status);
  if (was_online && !is_online) user.CameOnlineTime = {};
  if (!was_online && is_online) user.CameOnlineTime = link_.Now();
  user.OnlineStatus = status;
}

void SkypeUsers::ReadFriends() {
  link_.SendCommandAndWait("SEARCH", "FRIENDS", "USERS");
  std::vector<std::string> friends;
  // The list is read from told_.FFriends after the SEARCH command has been waited for.
  for (auto& name : SplitFriendList(told_.FFriends))
    if (IsListedFriend(name, told_.FCurrentUserHandle)) friends.push_back(std::move(name));
  no_friends_ = friends.empty();
  // The owner is given the last accepted friend, and only when at least one is accepted.
  if (!friends.empty() && owner_) owner_->LastFriendRead(friends.back());
  for (const auto& name : friends)
    for (const char* property : {"FULLNAME", "PHONE_HOME", "PHONE_OFFICE", "PHONE_MOBILE", "ONLINESTATUS"})
      link_.SendData("GET USER " + name + " " + property);
}

void SkypeUsers::RefreshFriendFlags() {
  link_.SendCommandAndWait("SEARCH", "FRIENDS", "USERS");
  // Whole names only: "bob" is not a friend because "bobby" is.
  std::string listed = ",";
  for (const auto& name : SplitFriendList(told_.FFriends)) listed += name + ",";
  for (size_t i = 0; i < users_.Count(); ++i) {
    TOmbrelStoredUser& user = users_.At(i);
    // Only users already stored get a flag here; a friend with no record yet is left out.
    user.IsFriend = listed.find("," + user.Handle + ",") != std::string::npos;
  }
}

std::string SkypeUsers::DisplayName(const std::string& handle) const {
  const TOmbrelStoredUser* user = users_.Find(handle);
  return user && !user->FullName.empty() ? user->FullName : handle;
}

bool SkypeUsers::IsUserOffline(const std::string& handle) const {
  const TOmbrelStoredUser* user = users_.Find(handle);
  // An unknown handle or an empty status counts as offline, and any status other than "OFFLINE"
  // counts as not offline.
  return !user || user->OnlineStatus.empty() || user->OnlineStatus == "OFFLINE";
}

std::string SkypeUsers::PhoneNumberOfType(const std::string& handle, std::string_view type) const {
  const TOmbrelStoredUser* user = users_.Find(handle);
  if (!user) return {};
  if (type == "Business") return user->PhoneOffice;
  if (type == "Cell") return user->PhoneMobile;
  if (type == "Home") return user->PhoneHome;
  // Any other type word gives an empty string.
  return {};
}

void SkypeUsers::UpdateParties(TOmbrelStoredConv& conversation) const {
  const std::string& me = told_.FCurrentUserHandle;
  conversation.FromIsMe = conversation.From == me;
  auto resolve = [&](const std::string& handle) -> std::pair<std::string, std::string> {
    // The own handle takes its name and address from the records service; without one, both are
    // empty.
    if (handle == me && services_.records)
      return {services_.records->OwnDisplayName(), services_.records->OwnAddress()};
    if (handle == me) return {};
    return {DisplayName(handle), handle};
  };
  // For other handles the address is the handle and the name is DisplayName's result.
  std::tie(conversation.FromName, conversation.FromAddress) = resolve(conversation.From);
  WriteLog(2, "TOmbrelSkypeHandler: sc.TrueMembers = " + conversation.TrueMembers);
  conversation.Names.clear();
  conversation.Addresses.clear();
  conversation.Recipients.clear();
  std::string members = conversation.TrueMembers;
  // Names and Addresses stay parallel, one entry per non-empty member, duplicates included; for
  // TrueMembers "me bob" with From "me", Recipients holds only bob's name.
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

void SkypeUsers::PurgeStoredObjects(const std::string& current_call_id) {
  // The first call always runs, because there is no earlier tick yet.
  if (last_purge_tick_ && link_.TicksSince(*last_purge_tick_) < kPurgeEveryMs) return;
  last_purge_tick_ = link_.TickCount();
  for (const auto& [key, record] : conversations_.Entries()) {
    // Active records, voice mails, the call in progress and records touched within
    // kKeepUntouchedMs are all kept.
    if (record->Active || record->Kind == ConversationKind::VoiceMail) continue;
    if (!current_call_id.empty() && record->CallId == current_call_id) continue;
    if (link_.TicksSince(record->LastTouchedTick) <= kKeepUntouchedMs) continue;
    const int call_id = StrToIntSafe(record->CallId);
    // The call window is told before removal, but only when CallId converts to a nonzero number.
    if (call_id != 0) services_.call_window.Post(kMsgCallDropped, static_cast<uintptr_t>(call_id));
    conversations_.Remove(key);
  }
}

}  // namespace dravenly
