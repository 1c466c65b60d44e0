#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skype/link_services.h"
#include "skype/skype_dispatcher.h"
#include "skype/skype_link.h"
#include "skype/skype_owner.h"
#include "skype/skype_told.h"
#include "skype/stored_objects.h"

namespace dravenly {

// Skype's users and the stored records of calls and voice mails: what USER
// notifications tell of each user, the friends list, the parties of a
// record, and the purge of records nobody touched for five minutes.
class SkypeUsers {
 public:
  SkypeUsers(SkypeLink& link, const SkypeTold& told, const SkypeLinkServices& services,
             SkypeHandlerOwner* owner);

  void RegisterIn(SkypeDispatcher& dispatcher);

  void ReadFriends();
  void RefreshFriendFlags();
  std::string DisplayName(const std::string& handle) const;
  bool IsUserOffline(const std::string& handle) const;
  // A user's number of a default type: "Business" (office), "Cell" (mobile)
  // or "Home"; empty for other types or unknown users.
  std::string PhoneNumberOfType(const std::string& handle, std::string_view type) const;
  void UpdateParties(TOmbrelStoredConv& conversation) const;
  // Keeps `current_call_id`'s record, which the Call Details window shows.
  void PurgeStoredObjects(const std::string& current_call_id = {});

  TStoredConvList& Conversations() { return conversations_; }
  TStoredUserList& Users() { return users_; }
  const TStoredUserList& Users() const { return users_; }
  // Now, for the records' look-ups.
  TouchTime TouchNow() const;
  bool FNoFriends() const { return no_friends_; }

 private:
  void ProcessUser(const std::string& rest);
  void SetUserOnlineStatus(TOmbrelStoredUser& user, const std::string& status);
  void SetUserProperty(TOmbrelStoredUser& user, const std::string& property, const std::string& value);

  SkypeLink& link_;
  const SkypeTold& told_;
  SkypeLinkServices services_;
  SkypeHandlerOwner* owner_;
  TStoredConvList conversations_;
  TStoredUserList users_;
  bool no_friends_ = false;
  std::optional<uint32_t> last_purge_tick_;
};

}  // namespace dravenly
