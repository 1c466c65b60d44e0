#pragma once

#include <optional>

#include "platform/single_instance.h"
#include "platform/ui_services.h"

namespace dravenly {

// The first step of the program: one copy per user. Returns the lock to hold
// for the program's life, and routes the platform's warnings into the log
// from then on; or nullopt after telling the user why not: the "already
// running" message when another copy holds it (no window, no log line), else
// an error naming the reason, which is also logged.
// `could_not_check`, when given, tells a lock that could not be looked at
// (reported to the user) from another copy running.
std::optional<platform::SingleInstanceLock> TakeSingleCopyLock(platform::UiServices& ui,
                                                               bool* could_not_check = nullptr);

// The ScreenReaderCompatible flag; false when missing or unreadable.
bool IsScreenReaderCompatible();

// Switches to the user's chosen language (LangCode), if any, and builds the
// web addresses for the language in use.
void ApplyUserLanguage();

}  // namespace dravenly
