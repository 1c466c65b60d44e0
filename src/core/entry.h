#pragma once

#include <optional>

#include "platform/single_instance.h"
#include "platform/ui_services.h"

namespace dravenly {

// The first step of the program: one copy per user. Returns the lock to hold
// for the program's life, and routes the platform's warnings into the log
// from then on; or shows the "already running" message and returns nullopt
// (no window, no log line).
std::optional<platform::SingleInstanceLock> TakeSingleCopyLock(platform::UiServices& ui);

// The ScreenReaderCompatible flag; false when missing or unreadable.
bool IsScreenReaderCompatible();

// Switches to the user's chosen language (LangCode), if any, and builds the
// web addresses for the language in use.
void ApplyUserLanguage();

}  // namespace dravenly
