/*
 * Turns each application status into its readable name.
 */
#include "core/app_status.h"

namespace dravenly {

std::string_view AppStatusName(AppStatus status) {
  switch (status) {
    case AppStatus::None:
      return "none";
    case AppStatus::Attached:
      return "attached";
    case AppStatus::SkypeNotRunning:
      return "Skype not running";
    case AppStatus::CannotAttach:
      return "cannot attach (refused, authorisation pending or capture library missing)";
    case AppStatus::Attaching:
      return "attaching";
    case AppStatus::JustStarted:
      return "just started";
    case AppStatus::SiblingRecords:
      return "the sibling product records instead";
  }
  // Reached only for a value outside the enum's named members, such as one cast from a number.
  return "unknown";
}

}  // namespace dravenly
