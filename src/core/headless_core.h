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

// The application core without windows: the same objects the program makes
// (settings, recorder, coordinator with the Skype session and the store)
// on the loop and desktop it is given, for the companion tool and the
// tests. Start attaches to Skype through the session's own ping; calls are
// then followed, recorded and filed as in the program. Stop files what is
// still active.
class HeadlessCore {
 public:
  HeadlessCore(platform::MessageLoop& loop, platform::DesktopWindows& desktop,
               CallObserver* observer = nullptr, SkypeEnvironment environment = RealSkypeEnvironment());
  ~HeadlessCore();
  HeadlessCore(const HeadlessCore&) = delete;
  HeadlessCore& operator=(const HeadlessCore&) = delete;

  void Start();
  void Stop();

  TOmbrelAddin& Addin() { return addin_; }
  TOmbrelHandler* Coordinator() { return addin_.Coordinator(); }
  AppStatus Status() const { return app_status_.Get(); }

 private:
  // Headless: a newer version is logged, never asked about.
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
  LoggedUpdatePrompt update_prompt_;
  TOmbrelRecorder recorder_{loop_};
  RecorderForCalls recorder_for_calls_{recorder_};
  TOmbrelAddin addin_;
  bool started_ = false;
};

}  // namespace dravenly
