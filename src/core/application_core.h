#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/recorder.h"
#include "core/app_globals.h"
#include "core/ombrel_addin.h"
#include "core/recorder_for_calls.h"
#include "core/settings.h"

namespace dravenly {

// The application core: settings, recorder, coordinator with the Skype
// session and the store, on the loop and desktop it is given. The program's
// main window owns one; the companion tool and the tests run one without
// windows. Start attaches to Skype through the session's own ping; calls are
// then followed, recorded and filed. Stop files what is still active.
class ApplicationCore {
 public:
  // Without an update prompt a newer version is only logged; without a
  // format chooser the options cannot change the audio format.
  ApplicationCore(platform::MessageLoop& loop, platform::DesktopWindows& desktop,
                  CallObserver* observer = nullptr, SkypeEnvironment environment = RealSkypeEnvironment(),
                  UpdatePrompt* update_prompt = nullptr, FormatChooser* format_chooser = nullptr);
  ~ApplicationCore();
  ApplicationCore(const ApplicationCore&) = delete;
  ApplicationCore& operator=(const ApplicationCore&) = delete;

  void Start();
  void Stop();

  TOmbrelAddin& Addin() { return addin_; }
  TOmbrelHelper& Settings() { return settings_; }
  // Null when the monitor record could not be made.
  TRecMonChannel* RecMonChannel() { return recorder_.GetRecMonChannel(); }
  TOmbrelHandler* Coordinator() { return addin_.Coordinator(); }
  AppStatus Status() const { return app_status_.Get(); }
  // What the coordinator is made with when the core starts.
  CoreServices MakeCoreServices();

 private:
  // Nobody to ask: a newer version is logged.
  class LoggedUpdatePrompt final : public UpdatePrompt {
   public:
    std::optional<Reminder> Show(const std::string& current_version,
                                 const std::string& latest_version) override;
  };

  platform::MessageLoop& loop_;
  platform::DesktopWindows& desktop_;
  CallObserver* observer_;
  SkypeEnvironment environment_;
  TOmbrelHelper settings_;
  GlobalAppStatus app_status_;
  CallWindowFormPoster call_window_{loop_};
  LoggedUpdatePrompt logged_update_prompt_;
  UpdatePrompt& update_prompt_;
  FormatChooser* format_chooser_;
  TOmbrelRecorder recorder_{loop_};
  RecorderForCalls recorder_for_calls_{recorder_};
  TOmbrelAddin addin_;
  bool started_ = false;
};

}  // namespace dravenly
