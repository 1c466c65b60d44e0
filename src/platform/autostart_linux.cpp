/*
 * Writes, removes and inspects a desktop entry in the config folder's autostart subfolder, quoting
 * the command for its Exec line and skipping the write when the file already holds the same text.
 */
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/autostart.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace dravenly::platform {
namespace {

std::string EntryPath(const std::string& entry_name) {
  return ConfigFolder() + "/autostart/" + entry_name + ".desktop";
}

// Quoting of an Exec argument as the desktop entry format asks for it.
std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void WriteAutostartEntry(const std::string& entry_name, const std::string& display_name,
                         const std::string& command_path) {
  const std::string path = EntryPath(entry_name);
  if (command_path.empty()) {
    // A missing entry already means disabled, so ENOENT is not an error.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      throw std::system_error(errno, std::generic_category(), "cannot remove " + path);
    return;
  }
  if (!CreateFolders(ConfigFolder() + "/autostart"))
    throw std::system_error(errno, std::generic_category(), "cannot create the autostart folder");
  const std::string contents = "[Desktop Entry]\nType=Application\nName=" + display_name +
                               "\nExec=" + QuoteExecArgument(command_path) +
                               "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  // Every settings save lands here; an unchanged entry is not worth two flushes.
  if (ReadFileBounded(path, contents.size() + 1) == contents) return;
  // Reached when the file is missing, unreadable, different, or longer than the new text, since
  // the bounded read then gives nullopt.
  WriteFileAtomically(path, contents, 0644);
}

bool AutostartEntryEnabled(const std::string& entry_name) {
  std::ifstream entry(EntryPath(entry_name));
  if (!entry) return false;
  bool has_exec = false;
  for (std::string line; std::getline(entry, line);) {
    // Either line disables the entry wherever it stands, even after an Exec line.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    // A bare "Exec=" runs nothing and does not count.
    if (line.starts_with("Exec=") && line.size() > 5) has_exec = true;
  }
  return has_exec;
}

}  // namespace dravenly::platform
