#pragma once

#include <string>

namespace dravenly::platform {

// Start at login through the XDG autostart folder:
// $XDG_CONFIG_HOME/autostart/<entry_name>.desktop.

// Writes the entry so that `command_path` starts at login; an empty path
// removes the entry. Throws std::system_error when the file cannot be written.
void WriteAutostartEntry(const std::string& entry_name, const std::string& display_name,
                         const std::string& command_path);
// True when an entry exists, runs something and is not hidden.
bool AutostartEntryEnabled(const std::string& entry_name);

}  // namespace dravenly::platform
