#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_get.h"
#include "platform/message_loop.h"
#include "platform/ui_services.h"

namespace dravenly {

class TOmbrelHelper;

// The update dialog as the check sees it: shown modally with both versions,
// it gives back when to be reminded, or nothing when it was closed with the
// window's close box (then nothing is stored).
class UpdatePrompt {
 public:
  enum class Reminder { Tomorrow, OneWeek, OneMonth };
  virtual ~UpdatePrompt() = default;
  virtual std::optional<Reminder> Show(const std::string& current_version,
                                       const std::string& latest_version) = 0;
};

// The coordinator's update check: six minutes after start and then once a
// day it asks the vendor's site for the latest version, and prompts when it
// is newer and the user has not been reminded too recently; the menu's
// "Check for Updates..." runs the same check at once and always prompts.
//
// The request runs on a worker thread (the getter) and its reply comes back
// through the loop, so the main thread never blocks on the network; the
// manual check waits for it while handling messages, bounded by the
// request's own time-outs. A check that fails (no reply, a status other than
// 2xx, no version in the reply) changes nothing and is tried again the next
// day. Loop thread only.
class TUpdateCheck {
 public:
  static constexpr uint32_t kFirstCheckMs = 360000;
  static constexpr uint32_t kCheckIntervalMs = 86400000;
  // How long the manual check waits for the reply: past the request's own
  // cap (HttpGetOptions::total_timeout_ms), so normally the request ends it.
  static constexpr uint32_t kManualCheckWaitMs = 12000;

  // `http` null: requests on a worker thread (BackgroundHttpGet) with the
  // default time-outs. `latest_version_url` empty: GLatestVersionURL, read
  // when a check runs.
  TUpdateCheck(platform::MessageLoop& loop, TOmbrelHelper& options, UpdatePrompt& prompt,
               platform::UiServices& ui, std::unique_ptr<platform::HttpGetter> http = nullptr,
               std::string latest_version_url = {});
  ~TUpdateCheck();
  TUpdateCheck(const TUpdateCheck&) = delete;
  TUpdateCheck& operator=(const TUpdateCheck&) = delete;

  // Takes the running program's version as both current and latest, and
  // arms the timer for the first check. Remembers the start.
  void Initialize(std::string current_version);
  void StopTimers();
  // "Check for Updates...".
  void CheckForUpdatesManually();

  void OnCheckForUpdatesTimer();
  void DoCheckForUpdatesHTTPGet();
  void OnHTTPGetComplete(const std::string& body);

  // Up to four point-separated components compared as integers (0 when
  // empty or not a number).
  static bool VersionGreaterThan(std::string_view a, std::string_view b);
  // The run of digits and points after "latestversion="; empty when there is
  // no such key or no digit follows it.
  static std::string ParseLatestVersion(std::string_view body);

  const std::string& FCurrentVersion() const { return current_version_; }
  const std::string& FLatestVersionAvailable() const { return latest_version_; }
  bool NewerAvailable() const { return newer_available_; }
  bool CheckRunning() const { return http_->Busy(); }

 private:
  enum class Outcome { None, Failed, Succeeded };

  intptr_t HandleMessage(const platform::Message& message);
  void HandleReply(platform::HttpGetResult result);
  void CheckFailed(const std::string& message);
  bool RunningOverFiveMinutes();
  bool ShouldPrompt();
  void ShowUpdateDialog();
  void UpdateDialogClosed(UpdatePrompt::Reminder reminder);

  platform::MessageLoop& loop_;
  TOmbrelHelper& options_;
  UpdatePrompt& prompt_;
  platform::UiServices& ui_;
  std::unique_ptr<platform::HttpGetter> http_;
  std::string url_;
  platform::WindowHandle window_;

  std::string current_version_;
  std::string latest_version_;
  bool newer_available_ = false;
  uint32_t start_tick_ = 0;
  bool running_five_minutes_ = false;
  bool dialog_showing_ = false;
  bool dialog_shown_ = false;
  bool manual_check_ = false;
  Outcome last_outcome_ = Outcome::None;
  // Gone with the check: a wait it runs learns so.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dravenly
