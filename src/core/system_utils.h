#pragma once

#include <string>
#include <string_view>

#include "platform/ui_services.h"

namespace dravenly {

// True when a process of that program name runs (case-insensitive; a
// trailing ".exe" is ignored on either side). Looks at 5000 processes at most.
bool IsProcessRunning(std::string_view program_name);
bool IsSkypeRunning();
// Opens a URL, file or folder with the desktop's program for it.
bool OpenInShell(const std::string& target);
// Asks the desktop's session manager to restart; true when the request was
// accepted, else the user is told to restart.
bool RestartWindows();
// Always true here: the code paths written for older systems never run.
bool IsVistaOrLater();
bool OpenSkypeCreditPage();

// The legal notice about recording other parties; Yes or No.
platform::MessageBoxResult ConfirmLegalNotice();
bool GetScreenReaderFlag();
// Remembers that the user granted the program access in Skype.
void SetGaveSkypePermission();

}  // namespace dravenly
