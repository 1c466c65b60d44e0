#include "callwindow/main_window_core.h"

#include <exception>
#include <utility>

#include "core/diagnostic_log.h"
#include "core/ombrel_handler.h"
#include "core/runtime.h"
#include "core/translate.h"

namespace dravenly {

namespace {

constexpr uintptr_t kStartupTimer = 1;
constexpr uintptr_t kPollTimer = 2;
constexpr uintptr_t kEndingTimer = 3;
// How often an ending looks again whether the windows and waits it waits
// for are gone.
constexpr uint32_t kEndingRetryMs = 20;
// The window reads the record often while monitoring: never block it long.
constexpr uint32_t kChannelLockMs = 100;

std::string Describe(const std::exception& error) {
  return error.what();
}

}  // namespace

MainWindowCore::MainWindowCore(MainWindowServices services, MainWindowView& view)
    : services_(std::move(services)),
      view_(view),
      core_(services_.loop, services_.desktop, services_.observer, services_.environment,
            services_.update_prompt, services_.format_chooser) {}

MainWindowCore::~MainWindowCore() {
  try {
    WriteLog(2, "TCallWindowForm2_.FormDestroy: start");
    if (!GShutdownStarted) {
      if (handler_) handler_->SendPendingEdits();
      ShutdownApplication();
    }
    if (window_) {
      services_.loop.DestroyWindow(window_);
      if (GCallWindowFormHandle == window_) GCallWindowFormHandle = {};
    }
    handler_.reset();
    WriteLog(2, "TCallWindowForm2_.FormDestroy: finish");
  } catch (...) {
    // The program is ending; nothing is left to tell.
  }
}

void MainWindowCore::FormCreate() {
  WriteLog(2, "Starting");
  if (const auto& error = Settings().LoadError())
    Ui().ShowMessage(platform::MessageBoxKind::Error, Tr("Exception Occurred in FormCreate: ") + *error,
                     platform::MessageBoxButtons::Ok);
  try {
    window_ =
        services_.loop.CreateWindow([this](const platform::Message& message) { return OnMessage(message); });
    GCallWindowFormHandle = window_;
    handler_ = std::make_unique<TCallWindowHandler>(CallWindowServices{
        services_.loop, Settings(), app_status_, handler_core_, view_, [this] { return ReadChannel(); }});
    handler_->Initialize();
    services_.loop.SetTimer(window_, kStartupTimer, kStartupDelayMs);
  } catch (const std::exception& error) {
    Ui().ShowMessage(platform::MessageBoxKind::Error,
                     Tr("Exception Occurred in FormCreate: ") + Describe(error),
                     platform::MessageBoxButtons::Ok);
  }
  WriteLog(2, "FormCreate complete");
}

void MainWindowCore::EnablePolling() {
  polling_ = true;
  SetPollInterval(monitoring_ ? kMonitorPollMs : kPollMs);
}

void MainWindowCore::SetPollInterval(uint32_t interval_ms) {
  if (polling_ && window_) services_.loop.SetTimer(window_, kPollTimer, interval_ms);
}

intptr_t MainWindowCore::OnMessage(const platform::Message& message) {
  try {
    switch (message.id) {
      case platform::kWmTimer:
        if (message.wparam == kStartupTimer) {
          services_.loop.KillTimer(window_, kStartupTimer);
          OnStartupTimer();
        } else if (message.wparam == kPollTimer) {
          OnPollTimer();
        } else if (message.wparam == kEndingTimer) {
          FinishEndingWhenWindowsClosed();
        }
        return 0;
      case kMsgRecordingStarted:
        monitoring_ = true;
        SetPollInterval(kMonitorPollMs);
        break;
      case kMsgRecordingStopped:
        monitoring_ = false;
        SetPollInterval(kPollMs);
        break;
      case kMsgHideTrayIcon:
        view_.HideTrayIconUnlessCallShown();
        return 0;
      default:
        break;
    }
    if (handler_) handler_->HandleMessage(message.id, message.wparam);
  } catch (const std::exception& error) {
    WriteLog(2, "TCallWindowForm_.WndProc: Exception Occurred: " + Describe(error));
  }
  return 0;
}

void MainWindowCore::OnStartupTimer() {
  try {
    core_.Start();
    started_ = true;
    view_.Refresh();
  } catch (const std::exception& error) {
    WriteLog(1, "TCallWindowForm_.OnStartupTimer: unexpected exception: " + Describe(error));
  }
}

// A failing update would fail again 25 times a second: the timer stops.
void MainWindowCore::OnPollTimer() {
  try {
    view_.Poll();
  } catch (const std::exception& error) {
    services_.loop.KillTimer(window_, kPollTimer);
    polling_ = false;
    Ui().ShowMessage(platform::MessageBoxKind::Error, Tr("Exception Occurred in OnTimer: ") + Describe(error),
                     platform::MessageBoxButtons::Ok);
  }
}

std::optional<TRecMonCopy> MainWindowCore::ReadChannel() {
  TRecMonChannel* channel = core_.RecMonChannel();
  if (!channel) return std::nullopt;
  return channel->Copy(kChannelLockMs);
}

bool MainWindowCore::CaptureInjected() const {
  return GOmbrelHandler && GOmbrelHandler->Skype().CaptureInjected();
}

bool MainWindowCore::Quit() {
  WriteLog(2, "TCallWindowForm2_.Quit: start");
  if (ending_) return true;
  if (handler_ && handler_->CallInProgress()) {
    Ui().ShowMessage(platform::MessageBoxKind::Information,
                     Tr("Please finish the call before quitting Dravenly."), platform::MessageBoxButtons::Ok);
    return false;
  }
  BeginEnding();
  WriteLog(2, "TCallWindowForm2_.Quit: finish");
  return true;
}

void MainWindowCore::EndedWithoutQuit() {
  if (ending_ || GShutdownStarted) return;
  WriteLog(1, "TCallWindowForm2_: the session ends without Quit; shutting down");
  BeginEnding();
}

void MainWindowCore::BeginEnding() {
  ending_ = true;
  GQuitRequested = true;
  if (handler_) handler_->SendPendingEdits();
  FinishEndingWhenWindowsClosed();
}

// The shutdown frees what the other windows and the link's waits still use:
// it runs only once they have closed and every such wait has returned.
void MainWindowCore::FinishEndingWhenWindowsClosed() {
  const bool link_waiting = GOmbrelHandler && GOmbrelHandler->Skype().Waiting();
  if ((!view_.CloseOtherWindows() || link_waiting) && window_) {
    services_.loop.SetTimer(window_, kEndingTimer, kEndingRetryMs);
    return;
  }
  services_.loop.KillTimer(window_, kEndingTimer);
  ShutdownApplication();
  services_.loop.Quit();
}

void MainWindowCore::ShutdownApplication() {
  if (GShutdownStarted) return;
  GShutdownStarted = true;
  core_.Stop();
}

}  // namespace dravenly
