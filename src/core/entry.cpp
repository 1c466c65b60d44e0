/*
 * Start-up steps that depend on the user's registry settings: taking the single-copy lock, reading
 * the screen-reader flag, and switching the interface language, which then sets the web addresses.
 * Each registry read treats a missing key or a RegistryError as "not set", so none of these steps
 * throws a RegistryError to its caller.
 */
#include "core/entry.h"

#include <utility>

#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/registry.h"
#include "platform/translation.h"

namespace dravenly {

std::optional<platform::SingleInstanceLock> TakeSingleCopyLock(platform::UiServices& ui,
                                                               bool* could_not_check) {
  using Outcome = platform::SingleInstanceAttempt::Outcome;
  auto attempt = platform::SingleInstanceLock::TryAcquire(kSingleCopyMutexName);
  // This is set before any message, so after nullopt the caller can tell Failed apart from
  // HeldElsewhere.
  if (could_not_check) *could_not_check = attempt.outcome == Outcome::Failed;
  // HeldElsewhere only shows the information box; nothing is logged on this path.
  if (attempt.outcome == Outcome::HeldElsewhere) {
    ui.ShowMessage(platform::MessageBoxKind::Information,
                   Tr("Dravenly is already running. Click the Dravenly icon in the system tray for options.  "
                      "If you do not see the icon, click the little arrow in the tray to show hidden icons."),
                   platform::MessageBoxButtons::Ok);
  } else if (attempt.outcome == Outcome::Failed) {
    // Not another copy: the user can mend this, so say what went wrong.
    WriteLog(1, "TakeSingleCopyLock: " + attempt.error);
    ui.ShowMessage(platform::MessageBoxKind::Error,
                   Tr("Dravenly cannot start because it cannot check whether another copy is running:") +
                       "\r\n" + attempt.error,
                   platform::MessageBoxButtons::Ok);
  }
  // From here on whatever the platform layer skipped or recovered from is in
  // the log, also what it reported before.
  if (attempt.lock) LogPlatformWarnings();
  // Ownership of the lock passes to the caller; in both refusal cases attempt.lock is empty, so
  // the caller gets nullopt.
  return std::move(attempt.lock);
}

bool IsScreenReaderCompatible() {
  try {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    // Only a present key with a nonzero ScreenReaderCompatible value gives true.
    return key && key->ReadDword("ScreenReaderCompatible").value_or(0) != 0;
  } catch (const platform::RegistryError&) {
    return false;
  }
}

void ApplyUserLanguage() {
  std::string code;
  try {
    if (const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                     platform::RegAccess::ReadOnly))
      code = key->ReadString("LangCode").value_or("");
  } catch (const platform::RegistryError& error) {
    // The error is logged, and the empty code then keeps the current language.
    WriteLog(1, std::string("ApplyUserLanguage: ") + error.what());
  }
  // A missing or empty LangCode leaves the language alone, but the web addresses are still rebuilt
  // from whatever CurrentLanguage reports.
  if (!code.empty()) {
    WriteLog(1, "Using language " + code);
    platform::SwitchLanguage(code);
  }
  BuildWebAddresses(platform::CurrentLanguage());
}

}  // namespace dravenly
