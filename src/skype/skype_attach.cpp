// The link's attach: Discover and Skype's answer, starting Skype when it is
// not running, its main window, and whether the sibling product records.
#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/system_utils.h"
#include "core/translate.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "skype/skype_link.h"

namespace dravenly {

bool SkypeLink::LoadSiblingInstalled() {
  try {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::LocalMachine,
                                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                                 platform::RegAccess::ReadOnly);
    const std::string folder = key ? key->ReadString("ProgramFilesDir").value_or("") : "";
    return !folder.empty() && platform::Exists(folder + "/ombrel/ombrel.dll");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.Create: ") + error.what());
    return false;
  }
}

void SkypeLink::BroadcastDiscover() {
  desktop_.Broadcast(FDiscoverMsg, FMsgWindow, 0);
}

bool SkypeLink::AttachToSkype(uint32_t timeout_ms) {
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: start");
  if (state_.FAttaching || GShuttingDown) return false;
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 1");
  if (!environment_.is_process_running("SKYPE.EXE")) {
    LinkGone();
    return false;
  }
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 2");
  if (CurrentAppStatus() != AppStatus::CannotAttach) SetAppStatus(AppStatus::Attaching);
  state_.FAttaching = true;
  // Cleared on every way out, an exception included: left set, it would turn
  // every later attach and ping into nothing while the status reads attached.
  struct Release {
    LinkState& state;
    ~Release() {
      state.FAttaching = false;
      state.FAttachTried = true;
    }
  } release{state_};
  const bool had_attached = state_.FHadAttached;
  StartDiscovery();
  const uint32_t start = loop_.clock().TickCount();
  ProcessMessagesOnce();  // Skype may have answered already
  StepProgress(5);
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 4");
  while (!EndingProgram()) {
    if (state_.FAttached) {
      if (FinishAttach(had_attached)) {
        WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: finish");
        return true;
      }
      continue;
    }
    const bool user_is_asked = ClearTheWay();
    if (TicksSince(start) > timeout_ms) {
      AttachTimedOut();
      break;
    }
    Pump(10);
    if (EndingProgram()) break;
    // Skype may have missed it while starting; not while it asks the user.
    if (TicksSince(state_.last_discover_tick) > 1000 && !user_is_asked) {
      BroadcastDiscover();
      state_.FLastDiscoverTime = Now();
      state_.last_discover_tick = loop_.clock().TickCount();
    }
    StepProgress(5);
  }
  return false;
}

void SkypeLink::StartDiscovery() {
  hooks_.AttachStarting();
  state_.FAttached = false;
  search_answer_owed_ = false;
  search_error_.clear();
  WriteLog(2, "*********Attaching....");
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: 3");
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: before PostMessage");
  BroadcastDiscover();
  WriteLog(2, "TOmbrelSkypeHandler.AttachToSkype: after PostMessage");
  NoteSent();
  state_.FLastDiscoverTime = state_.FLastSendTime;
  state_.last_discover_tick = state_.last_send_tick;
}

void SkypeLink::LinkGone() {
  state_.FHadAttached = false;
  // A link to a process that is gone is no link; on X11 a restarted Skype
  // may even get the old window's id back and swallow our texts.
  state_.FAttached = false;
  state_.SkypeAPIWindowHandle = 0;
  capture_injected_ = false;
  SetAppStatus(AppStatus::SkypeNotRunning);
  hooks_.SkypeLost();
}

bool SkypeLink::FinishAttach(bool had_attached) {
  if (state_.FFirstAttachTime.days == 0) state_.FFirstAttachTime = Now();
  WriteLog(1, "TOmbrelSkypeHandler.AttachToSkype: FOmbrelRecorder.Recording = False");
  SetAppStatus(AppStatus::Attached);
  state_.FHadAttached = true;
  try {
    SetGaveSkypePermission();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.AttachToSkype: ") + error.what());
  }
  InjectOrWarn();
  if (GShuttingDown) return false;
  // Quiet: re-attaching from here would wait for this very attach. A
  // window that is gone already means Skype went away (or the answer
  // lied); keep looking until the time-out.
  if (!SendData("SEARCH ACTIVECALLS", SendMode::Quiet)) {
    WriteLog(1, "TOmbrelSkypeHandler.AttachToSkype: Skype's window " +
                    std::to_string(state_.SkypeAPIWindowHandle) + " went away right after attaching");
    state_.FAttached = false;
    state_.FHadAttached = had_attached;
    state_.SkypeAPIWindowHandle = 0;
    SetAppStatus(AppStatus::Attaching);
    return false;
  }
  search_answer_owed_ = true;
  return true;
}

pid_t SkypeLink::SkypeProcess() {
  return state_.SkypeAPIWindowHandle ? desktop_.OwnerProcess(state_.SkypeAPIWindowHandle) : 0;
}

bool SkypeLink::InjectCaptureLibrary() {
  capture_injected_ =
      !environment_.inject_capture_library || environment_.inject_capture_library(SkypeProcess());
  return capture_injected_;
}

void SkypeLink::UninjectCaptureLibrary() {
  capture_injected_ = false;
  if (environment_.uninject_capture_library) environment_.uninject_capture_library(SkypeProcess());
}

void SkypeLink::InjectOrWarn() {
  UninjectCaptureLibrary();
  if (InjectCaptureLibrary()) return;
  if (!state_.FHookWarningShown) {
    state_.FHookWarningShown = true;
    Ui().ShowMessage(
        platform::MessageBoxKind::Warning,
        Tr("WARNING: Calls will not be recorded due to problem communicating with Skype.  If this "
           "is your first time using Dravenly, and you have configured your anti-virus with "
           "\"real time\" or \"on access\" detection, please try again with that setting turned "
           "off."),
        platform::MessageBoxButtons::Ok);
  }
  SetAppStatus(AppStatus::CannotAttach);
}

bool SkypeLink::ClearTheWay() {
  if (desktop_.FindWindowByClass(kSkypeGettingStartedClass)) {
    CloseGettingStartedWindow();
    BroadcastDiscover();
  }
  const platform::DesktopWindow acl_window = desktop_.FindWindowByClass(kSkypeAuthorisationClass);
  if (!acl_window) return false;
  SetAppStatus(AppStatus::CannotAttach);
  desktop_.BringToForeground(acl_window);
  return true;
}

void SkypeLink::AttachTimedOut() {
  if (!environment_.is_process_running("SKYPE.EXE")) {
    state_.FHadAttached = false;
    SetAppStatus(AppStatus::SkypeNotRunning);
  } else if (!state_.FHadAttached) {
    SetAppStatus(AppStatus::CannotAttach);
  }
  WriteLog(2, "*********Attach timed out");
}

void SkypeLink::EnsureSkypeRunningAndAttached(int force) {
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Start");
  if (GShuttingDown) return;
  if (state_.FAttaching && !WaitUntilNotAttachingToSkype()) return;
  if (force == 1) state_.FAttached = false;
  if (state_.FAttached) return;
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Calling AttachToSkype");
  if (!AttachToSkype(2000) && !AttachAtLength()) return;
  if (GShuttingDown) return;
  hooks_.Introduce();
  if (!state_.FAttached && !GShuttingDown)
    throw SkypeLinkError(Tr("Unable to initiate communication with Skype"));
}

bool SkypeLink::WaitUntilNotAttachingToSkype() {
  WriteLog(2, "In WaitUntilNotAttachingToSkype");
  // The attach runs further up this thread's stack and cannot end before
  // we return; only its answer can come meanwhile.
  Wait([this] { return !state_.FAttaching || state_.FAttached; }, 60'000, 10);
  if (EndingProgram()) return false;
  if (state_.FAttaching && !state_.FAttached) {
    WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: WaitUntilNotAttachingToSkype timed out");
    throw SkypeLinkError(
        Tr("There was a problem connecting to Skype.  Please restart Skype then try again."));
  }
  WriteLog(2, "WaitUntilNotAttachingToSkype: finish");
  return !state_.FAttaching;  // answered; the attach up the stack introduces us
}

bool SkypeLink::AttachAtLength() {
  if (GShuttingDown) return false;
  // A Skype that runs may still be asking the user or logging in; a second
  // copy would take the link away from the user's own.
  if (!environment_.is_process_running("SKYPE.EXE")) {
    WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Calling RunSkype");
    RunSkype();
    if (GShuttingDown) return false;
    WriteLog(
        2, "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Just did RunSkype, now calling AttachToSkype");
  } else {
    WriteLog(2,
             "TOmbrelSkypeHandler.EnsureSkypeRunningAndAttached: Skype runs, waiting longer for its answer");
  }
  if (AttachToSkype(60'000)) return true;
  if (GShuttingDown) return false;
  throw SkypeLinkError(Tr("Unable to initiate communication with Skype"));
}

void SkypeLink::RunSkype() {
  state_.FHadAttached = false;
  const std::string path = ReadSkypePath();
  WriteLog(2, "TOmbrelSkypeHandler.RunSkype: exe = " + path);
  if (path.empty()) throw SkypeLinkError(Tr("Skype is not installed"));
  if (GShuttingDown) return;
  state_.FWeStartedSkype = true;
  environment_.start_program(path, {"/nosplash"});
  if (!Wait([this] { return GetSkypeMainWindowHandle() != 0; }, 30'000, 100) && !EndingProgram())
    WriteLog(1, "TOmbrelSkypeHandler.WaitUntilSkypeIsRunning: Timed out waiting for Skype to start");
}

platform::DesktopWindow SkypeLink::GetSkypeMainWindowHandle() {
  const platform::DesktopWindow result = FindSkypeMainWindow(
      desktop_, environment_, [](int level, const std::string& text) { WriteLog(level, text); });
  WriteLog(2, "TOmbrelSkypeHandler.GetSkypeMainWindowHandle: Result = " + std::to_string(result));
  return result;
}

void SkypeLink::MinimiseSkypeMainWindow() {
  if (const platform::DesktopWindow window = GetSkypeMainWindowHandle()) desktop_.Minimise(window);
}

void SkypeLink::EnsureSkypeMainWindowIsOpen() {
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: start");
  if (!GetSkypeMainWindowHandle()) {
    WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: 1");
    EnsureSkypeRunningAndAttached(0);
    if (GShuttingDown) return;
    WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: 2");
    SendCommandAndWait("CALL", "0", "CALL");
  }
  WriteLog(2, "TOmbrelSkypeHandler.EnsureSkypeMainWindowIsOpen: finish");
}

void SkypeLink::CheckSiblingProduct() {
  if (!state_.FSiblingInstalled) return;
  if (environment_.is_process_running("OUTLOOK.EXE")) {
    if (CurrentAppStatus() != AppStatus::SiblingRecords) UninjectCaptureLibrary();
    SetAppStatus(AppStatus::SiblingRecords);
  } else {
    if (CurrentAppStatus() == AppStatus::SiblingRecords) InjectCaptureLibrary();
    SetAppStatus(AppStatus::Attached);
  }
}

}  // namespace dravenly
