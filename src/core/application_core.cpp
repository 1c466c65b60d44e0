/*
 * Wires the application core: a logging update prompt stands in when none is given, and the add-in
 * gets a factory that builds its services from the core's members. Start and Stop ignore repeats.
 */
#include "core/application_core.h"

#include <utility>

#include "core/diagnostic_log.h"

namespace dravenly {

std::optional<UpdatePrompt::Reminder> ApplicationCore::LoggedUpdatePrompt::Show(
    const std::string& current_version, const std::string& latest_version) {
  WriteLog(1,
           "ApplicationCore: version " + latest_version + " is available (this is " + current_version + ")");
  return std::nullopt;
}

ApplicationCore::ApplicationCore(platform::MessageLoop& loop, platform::DesktopWindows& desktop,
                                 CallObserver* observer, SkypeEnvironment environment,
                                 UpdatePrompt* update_prompt, FormatChooser* format_chooser)
    : loop_(loop),
      desktop_(desktop),
      observer_(observer),
      environment_(std::move(environment)),
      update_prompt_(update_prompt ? *update_prompt : logged_update_prompt_),
      format_chooser_(format_chooser),
      addin_([this] { return MakeCoreServices(); }) {}

CoreServices ApplicationCore::MakeCoreServices() {
  return CoreServices{loop_,
                      desktop_,
                      app_status_,
                      call_window_,
                      settings_,
                      update_prompt_,
                      &recorder_for_calls_,
                      recorder_.GetRecMonChannel(),
                      environment_,
                      nullptr,
                      {},
                      observer_,
                      platform::kWaveMapper,
                      &recorder_,
                      format_chooser_};
}

ApplicationCore::~ApplicationCore() {
  Stop();
}

void ApplicationCore::Start() {
  if (started_) return;
  started_ = true;
  // Clearing GShuttingDown first lets the entry points that return while it is set work again
  // before the add-in connects.
  GShuttingDown = false;
  addin_.OnConnection();
}

void ApplicationCore::Stop() {
  // The destructor also calls Stop, so started_ keeps a second shutdown from reaching the add-in.
  if (!started_) return;
  started_ = false;
  addin_.OnBeginShutdown();
}

}  // namespace dravenly
