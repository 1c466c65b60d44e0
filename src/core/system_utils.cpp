/*
 * Wraps process lookup, shell opening, a session restart request and a few user prompts. Failures
 * are logged, and messages go through Ui(), which stays headless until the program sets its
 * windows' services.
 */
#include "core/system_utils.h"

#include "core/diagnostic_log.h"
#include "core/entry.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/session_manager.h"

namespace dravenly {

bool IsProcessRunning(std::string_view program_name) {
  for (const auto& process : platform::ListProcesses(5000))
    if (platform::ImageNamesMatch(process.image_name, program_name)) return true;
  return false;
}

bool IsSkypeRunning() {
  return IsProcessRunning("SKYPE.EXE");
}

bool OpenInShell(const std::string& target) {
  if (platform::ShellOpen(target)) return true;
  WriteLog(1, "OpenInShell: could not open " + target);
  return false;
}

bool RestartWindows() {
  // On acceptance the log names whichever manager answered; on refusal the collected errors are
  // logged before the user is asked to restart by hand.
  const platform::RestartRequestResult request = platform::RequestRestartFromSessionManager();
  if (request.accepted) {
    WriteLog(1, "RestartWindows: restart asked of " + request.answered_by);
    return true;
  }
  // Restarting behind the desktop's back would cost other programs their
  // unsaved work, so the user restarts instead.
  WriteLog(1, "RestartWindows: no session manager took the request: " + request.errors);
  Ui().ShowMessage(
      platform::MessageBoxKind::Information,
      Tr("Your desktop did not take the request to restart the computer. Please restart it yourself."),
      platform::MessageBoxButtons::Ok);
  return false;
}

bool IsVistaOrLater() {
  return true;
}

bool OpenSkypeCreditPage() {
  return OpenInShell("https://" + GWebDomain + "/DV-product-button-SkypeCredit1");
}

platform::MessageBoxResult ConfirmLegalNotice() {
  // Each sentence goes through Tr on its own, and the parts are joined with CR LF pairs; a doubled
  // pair leaves a blank line between paragraphs.
  const std::string text =
      Tr("Recording of other party(s) may be subject to legal limitations in some jurisdictions.") + "\r\n" +
      Tr("These limitations may require you to notify the other party(s) that a recording is being made, or "
         "may in some cases prevent you from recording the other party(s).") +
      "\r\n\r\n" + Tr("Please check the legal limitations pertaining to your jurisdiction.") + "\r\n\r\n" +
      Tr("By clicking \"Yes\" below, you acknowledge that you accept full responsibility for ensuring that "
         "you "
         "abide by any legal limitations when using this product.");
  return Ui().ShowMessage(platform::MessageBoxKind::Warning, text, platform::MessageBoxButtons::YesNo);
}

bool GetScreenReaderFlag() {
  return IsScreenReaderCompatible();
}

void SetGaveSkypePermission() {
  // Opens with create access, so the key is made if absent. GaveSkypePermissionFlag is in neither
  // settings table, so SaveToRegistry never writes it and ResetToDefaults never deletes it.
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey, platform::RegAccess::Create)
      ->WriteDword("GaveSkypePermissionFlag", 1);
}

}  // namespace dravenly
