/*
 * TOmbrelAddin runs the application core's lifetime. OnConnection registers it in GOmbrelAddin,
 * applies the language and runs StartOmbrel, which checks the permission flag, loads the audio
 * library, reads diagnostic mode, builds and initialises the coordinator from the injected maker,
 * and may show the startup wizard. User actions go through Forward to the coordinator's session
 * handler; they do nothing before a coordinator exists or once GShuttingDown is set. DoShutdown,
 * reached from OnBeginShutdown or the destructor, stops timers, sets GShuttingDown, destroys the
 * coordinator and unloads the library, logging each std::exception it catches.
 */
#include "core/ombrel_addin.h"

#include <utility>

#include "audio/wmf_dll_caller.h"
#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/entry.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/system_utils.h"
#include "core/translate.h"
#include "core/version.h"
#include "platform/file_version.h"
#include "platform/registry.h"
#include "skype/skype_environment.h"

namespace dravenly {

TOmbrelAddin* GOmbrelAddin = nullptr;

namespace {

// A missing key, a missing value or a RegistryError all read as false; only a nonzero DWORD is
// true.
bool ReadFlag(const char* name) {
  try {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    return key && key->ReadDword(name).value_or(0) != 0;
  } catch (const platform::RegistryError&) {
    return false;
  }
}

// Empty when no path is recorded or no version can be read; PermissionGuideFor then picks Skype40.
std::string SkypeFileVersion() {
  const std::string path = ReadSkypePath();
  if (path.empty()) return {};
  const auto version = platform::ReadFileVersion(path);
  return version ? platform::FormatFileVersion(*version) : std::string();
}

}  // namespace

platform::SkypePermissionGuide PermissionGuideFor(const std::string& skype_version) {
  // Version texts are compared as strings, character by character: "3.7.0" gives OldSkype, "3.8.1"
  // gives Skype38, and "4.2" or an empty text gives Skype40.
  if (!skype_version.empty() && skype_version < "3.8") return platform::SkypePermissionGuide::OldSkype;
  if (!skype_version.empty() && skype_version < "4.0") return platform::SkypePermissionGuide::Skype38;
  return platform::SkypePermissionGuide::Skype40;
}

TOmbrelAddin::TOmbrelAddin(CoreServicesMaker make_core_services)
    : make_core_services_(std::move(make_core_services)) {}

TOmbrelAddin::~TOmbrelAddin() {
  // Runs the same shutdown as OnBeginShutdown; it returns at once when that already ran or nothing
  // was started.
  DoShutdown();
  // The global is cleared only while it still names this object, leaving another instance's
  // registration alone.
  if (GOmbrelAddin == this) GOmbrelAddin = nullptr;
}

void TOmbrelAddin::OnConnection() {
  if (GShuttingDown) return;
  try {
    WriteLog(1, "TOmbrelAddin.OnConnection start: Version is " + GetCurrentVersion());
    // Set before StartOmbrel so that code reached during start-up can find this object through
    // GOmbrelAddin.
    GOmbrelAddin = this;
    ApplyUserLanguage();
    StartOmbrel();
    WriteLog(2, "TOmbrelAddin.OnConnection finish");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelAddin.OnConnection raised exception: ") + error.what());
  }
}

void TOmbrelAddin::StartOmbrel() {
  // starting_ is true only during start-up; it is cleared after the try block, both on success and
  // after a caught failure.
  starting_ = true;
  WriteLog(2, "TOmbrelAddin.StartOmbrel start");
  try {
    CheckSkypePermission();
    LoadWmfDll();
    diagnostic_mode_ = ReadDiagnosticMode();
    WriteLog(2, "TOmbrelAddin.StartOmbrel: creating handler");
    // coordinator_ is assigned before Initialize, so when Initialize throws, the coordinator still
    // exists and DoShutdown will destroy it.
    coordinator_ = std::make_unique<TOmbrelHandler>(make_core_services_());
    WriteLog(2, "TOmbrelAddin.StartOmbrel: 1");
    WriteLog(2, "TOmbrelAddin.StartOmbrel: initializing handler");
    coordinator_->Initialize();
    WriteLog(2, "TOmbrelAddin.StartOmbrel: starting detector");
    // The codec is adjusted and the wizard shown only when settings exist and the startup wizard
    // is not yet completed.
    if (GOmbrelHelper && !GOmbrelHelper->FV2StartupWizardCompleted) {
      WriteLog(2, "TOmbrelAddin.StartOmbrel: adjusting audio codec");
      coordinator_->AdjustAudioCodecIfNeeded();
      WriteLog(2, "TOmbrelAddin.StartOmbrel: calling ShowStartupWizard");
      ShowStartupWizard();
    }
    WriteLog(2, "TOmbrelAddin.StartOmbrel: handler initialized; starting contact import if needed");
    WriteLog(2, "TOmbrelAddin.StartOmbrel: after SyncStateWithOutlook");
    WriteLog(2, "TOmbrelAddin.StartOmbrel: after RefreshCommandBarItems");
    WriteLog(2, "TOmbrelAddin.StartOmbrel finish");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("Exception raised in OnStartupComplete: ") + error.what());
    // A std::exception anywhere above ends start-up at that step and is shown to the user as well
    // as logged.
    Ui().ShowMessage(platform::MessageBoxKind::Error, Tr("Error during initialization: ") + error.what(),
                     platform::MessageBoxButtons::Ok);
  }
  starting_ = false;
}

void TOmbrelAddin::CheckSkypePermission() {
  // Once the flag is set, the guide is never shown again.
  if (ReadFlag("GaveSkypePermissionFlag")) return;
  const int result = Ui().ShowSkypePermissionGuide(PermissionGuideFor(SkypeFileVersion()));
  // Guide results 1 and 2 both record the permission; 2 and 3 also ask about a restart, and only
  // OK restarts; any other result does nothing more.
  if (result == 1 || result == 2) SetGaveSkypePermission();
  std::string question;
  if (result == 2)
    question =
        Tr("You need to restart your computer to allow Dravenly to connect to Skype.  Click OK to restart "
           "now, or "
           "Cancel if you want to leave this until later.");
  if (result == 3)
    question =
        Tr("You need to restart your computer in order for the Skype Permission Window to appear correctly.  "
           "Click "
           "OK to restart now, or Cancel if you want to leave this until later.");
  if (!question.empty() &&
      Ui().ShowMessage(platform::MessageBoxKind::Warning, question, platform::MessageBoxButtons::OkCancel) ==
          platform::MessageBoxResult::Ok)
    RestartWindows();
}

void TOmbrelAddin::ShowStartupWizard() {
  try {
    WriteLog(2, "TOmbrelAddin.ShowStartupWizard: 1");
    WriteLog(2, "TOmbrelAddin.ShowStartupWizard: 2");
    WriteLog(2, "TOmbrelAddin.ShowStartupWizard: 3");
    // A failure in the wizard is only logged, so StartOmbrel carries on.
    Ui().ShowStartupWizard();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelAddin.ShowStartupWizard raised exception: ") + error.what());
  }
}

void TOmbrelAddin::OnBeginShutdown() {
  WriteLog(1, "TOmbrelAddin.OnBeginShutdown: start");
  try {
    // DoShutdown catches within its steps; this catch covers anything that escapes between them.
    DoShutdown();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelAddin.OnBeginShutdown raised exception: ") + error.what());
  }
  WriteLog(1, "TOmbrelAddin.OnBeginShutdown: finish");
}

// Each step runs whatever the one before it gave: the coordinator's
// destructor files the calls still active, so it must run even when
// stopping a timer failed.
void TOmbrelAddin::DoShutdown() {
  // Returns at once after GShuttingDown is set or when no coordinator exists, so repeated calls
  // shut down only once.
  if (GShuttingDown || !coordinator_) return;
  WriteLog(1, "TOmbrelAddin.DoShutdown: start");
  try {
    WriteLog(2, "TOmbrelAddin.DoShutdown: 0");
    coordinator_->StopTimers();
    WriteLog(2, "TOmbrelAddin.DoShutdown: 0.1");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelAddin.DoShutdown: Exception occurred: ") + error.what());
  }
  WriteLog(2, "TOmbrelAddin.DoShutdown: 1");
  // Set before the coordinator is destroyed, so Forward and OnConnection ignore calls that arrive
  // during teardown.
  GShuttingDown = true;
  // Its destructor shuts the Skype session down, which files the calls
  // still active.
  try {
    coordinator_.reset();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelAddin.DoShutdown: Exception occurred: ") + error.what());
  }
  WriteLog(2, "TOmbrelAddin.DoShutdown: 2");
  if (GOmbrelAddin == this) GOmbrelAddin = nullptr;
  WriteLog(2, "TOmbrelAddin.DoShutdown: 3");
  try {
    // The audio library is unloaded last, after the coordinator is gone.
    UnloadWmfDll();
  } catch (const std::exception&) {
    WriteLog(1, "TOmbrelAddin.DoShutdown 6: Exception occurred");
  }
  WriteLog(1, "TOmbrelAddin.DoShutdown: finish");
}

// Runs the operation on the coordinator's session handler; a std::exception is logged under the
// caller's name and swallowed, so the action's caller never sees it.
void TOmbrelAddin::Forward(const char* name, const std::function<void(TOmbrelSkypeHandler&)>& operation) {
  if (GShuttingDown || !coordinator_) return;
  try {
    operation(coordinator_->Skype());
  } catch (const std::exception& error) {
    WriteLog(1, std::string("Exception occurred in TOmbrelAddin.") + name + ": " + error.what());
  }
}

void TOmbrelAddin::UpdateCallNotes(const std::string& call_id, const std::string& notes) {
  // The lambda captures call_id and notes by reference, which holds because Forward runs it before
  // returning.
  Forward("UpdateCallNotes", [&](TOmbrelSkypeHandler& skype) { skype.UpdateCallNotes(call_id, notes); });
}

void TOmbrelAddin::UpdateCallSubject(const std::string& call_id, const std::string& subject) {
  Forward("UpdateCallSubject",
          [&](TOmbrelSkypeHandler& skype) { skype.UpdateCallSubject(call_id, subject); });
}

void TOmbrelAddin::HangUp(const std::string& call_id) {
  // The log lines are inside the lambda, so nothing is logged when Forward skips the call.
  Forward("HangUp", [&](TOmbrelSkypeHandler& skype) {
    WriteLog(2, "TOmbrelAddin.HangUp: start");
    WriteLog(2, "TOmbrelAddin.HangUp: 1");
    WriteLog(2, "TOmbrelAddin.HangUp: 2");
    skype.HangUp(call_id);
    WriteLog(2, "TOmbrelAddin.HangUp: 3");
  });
}

void TOmbrelAddin::StopRecording() {
  Forward("StopRecording", [](TOmbrelSkypeHandler& skype) { skype.StopRecording(); });
}

void TOmbrelAddin::DiscardRecording(const std::string& file_name) {
  Forward("DiscardRecording", [&](TOmbrelSkypeHandler& skype) { skype.DiscardRecording(file_name); });
}

void TOmbrelAddin::TogglePauseRecording() {
  Forward("TogglePauseRecording", [](TOmbrelSkypeHandler& skype) { skype.TogglePauseRecording(); });
}

void TOmbrelAddin::StartRecording() {
  Forward("StartRecording", [](TOmbrelSkypeHandler& skype) { skype.StartRecording(); });
}

}  // namespace dravenly
