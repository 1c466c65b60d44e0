#pragma once

#include <string>

namespace dravenly::platform {

// A restart goes through the desktop's session manager, never straight to
// the system: the session manager ends the session first, so the other
// programs can save their work or the user can cancel.
struct RestartRequestResult {
  bool accepted = false;
  std::string answered_by;  // the session manager that took the request
  std::string errors;       // why each one asked did not, "; "-separated
};

// Asks on the user's session bus (DBUS_SESSION_BUS_ADDRESS, else the runtime
// folder's "bus"), in this order: GNOME's session manager, Xfce's, KDE's
// logout prompt. Accepted means one of them answered the call without error.
RestartRequestResult RequestRestartFromSessionManager();

}  // namespace dravenly::platform
