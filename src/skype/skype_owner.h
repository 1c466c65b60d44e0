#pragma once

#include <string>
#include <vector>

#include "platform/ole_date.h"
#include "skype/stored_objects.h"

namespace dravenly {

// What the link tells the program around it (the coordinator implements it).
class SkypeHandlerOwner {
 public:
  virtual ~SkypeHandlerOwner() = default;
  virtual void SkypeUserOnlineStatusChanged(const std::string& /*handle*/, const std::string& /*full_name*/,
                                            platform::OleDate /*came_online*/,
                                            const std::string& /*status*/) {}
  virtual void ShowAllContactsOffline() {}
  virtual void LastFriendRead(const std::string& /*handle*/) {}
  // A call changed; `partners` are its Skype names (or its number).
  virtual void SkypeCallStatusChanged(const std::string& /*call_id*/,
                                      const std::vector<std::string>& /*partners*/,
                                      const TOmbrelStoredConv& /*call*/) {}
  // A recorded call was filed: the other party and the recording.
  virtual void VoiceConversationCreated(const std::string& /*name*/, const std::string& /*address*/,
                                        bool /*suppress*/, const std::string& /*file_name*/) {}
};

}  // namespace dravenly
