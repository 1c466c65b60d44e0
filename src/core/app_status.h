#pragma once

#include <string_view>

namespace dravenly {

// Where the program stands with Skype (GAppStatus); the numbers are the ones
// the log shows.
enum class AppStatus {
  None = 0,
  Attached = 1,
  SkypeNotRunning = 2,
  CannotAttach = 3,
  Attaching = 4,
  JustStarted = 5,
  SiblingRecords = 6,
};

constexpr int AppStatusNumber(AppStatus status) {
  return static_cast<int>(status);
}

// For people: "attached", "Skype not running", ...
std::string_view AppStatusName(AppStatus status);

}  // namespace dravenly
