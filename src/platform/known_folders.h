#pragma once

#include <string>

namespace dravenly::platform {

// Every location comes from the XDG variables or HOME, so tests point them at
// a temporary home and never touch the real one.

// $HOME, else the password database's home; empty when neither is known.
std::string HomeFolder();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::string ConfigFolder();
// XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents; no trailing
// separator; empty when no home is known.
std::string DocumentsFolder();
// $XDG_RUNTIME_DIR, else a private folder under /tmp made for this user.
std::string RuntimeFolder();
// Full path of the running program file (where it was started from, also
// after an upgrade replaced it).
std::string ProgramFile();
// The folder of the program file, with a trailing "/".
std::string ProgramFolder();

}  // namespace dravenly::platform
