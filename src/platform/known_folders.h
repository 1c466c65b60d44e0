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
// The program's private folder (capture library, plugins, audio/, bitmaps/),
// with a trailing "/": ProgramFolderOf(ProgramFile()).
std::string ProgramFolder();
// The private folder of a program file: its own folder when that holds the
// private files (a build folder), else <its folder>/../libexec/dravenly/ when
// that exists and no other user can change it (an installed copy),
// else its own folder.
std::string ProgramFolderOf(const std::string& program_file);
// The translation catalogs of a program file: locale/ beside it (a build
// folder), else <its folder>/../share/locale when no other user can
// change it (an installed copy), else locale/ beside it (none: English).
std::string CatalogFolderOf(const std::string& program_file);

}  // namespace dravenly::platform
