#pragma once

#include <string>

#include "platform/ole_date.h"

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
};

}  // namespace dravenly
