#include "core/update_check.h"

#include <charconv>
#include <exception>
#include <utility>

#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "core/translate.h"
#include "platform/ole_date.h"

namespace dravenly {

namespace {

constexpr uintptr_t kUpdateTimerId = 1;
// The manual check fires the timer almost at once and looks for the reply
// this often.
constexpr uint32_t kManualTimerMs = 10;
constexpr uint32_t kManualStepMs = 10;
// A program that has been running this long may prompt without an earlier
// prompt on record (1/288 of a day).
constexpr uint32_t kRunningBeforeFirstPromptMs = 300000;
constexpr std::string_view kVersionKey = "latestversion=";
// Longer than any version; a longer run is not one.
constexpr size_t kMaxVersionLength = 64;

// The integer a version component stands for: 0 when it is empty, not a
// number or out of range.
int ComponentValue(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

// The text before the next point (all of it when there is none); `rest`
// moves past the point.
std::string_view NextComponent(std::string_view& rest) {
  const size_t point = rest.find('.');
  const std::string_view component = rest.substr(0, point);
  rest = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  return component;
}

}  // namespace

TUpdateCheck::TUpdateCheck(platform::MessageLoop& loop, TOmbrelHelper& options, UpdatePrompt& prompt,
                           platform::UiServices& ui, std::unique_ptr<platform::HttpGetter> http,
                           std::string latest_version_url)
    : loop_(loop),
      options_(options),
      prompt_(prompt),
      ui_(ui),
      http_(http ? std::move(http) : std::make_unique<platform::BackgroundHttpGet>(loop)),
      url_(std::move(latest_version_url)) {
  window_ = loop_.CreateWindow([this](const platform::Message& message) { return HandleMessage(message); });
}

TUpdateCheck::~TUpdateCheck() {
  loop_.DestroyWindow(window_);
  // Cancels a running request before anything it would call back goes.
  http_.reset();
}

void TUpdateCheck::Initialize(std::string current_version) {
  current_version_ = std::move(current_version);
  latest_version_ = current_version_;
  newer_available_ = false;
  start_tick_ = loop_.clock().TickCount();
  running_five_minutes_ = false;
  loop_.SetTimer(window_, kUpdateTimerId, kFirstCheckMs);
}

void TUpdateCheck::StopTimers() {
  loop_.KillTimer(window_, kUpdateTimerId);
}

intptr_t TUpdateCheck::HandleMessage(const platform::Message& message) {
  if (message.id == platform::kWmTimer && message.wparam == kUpdateTimerId) {
    try {
      OnCheckForUpdatesTimer();
    } catch (const std::exception& error) {
      WriteLog(1, std::string("TOmbrelHandler.OnCheckForUpdatesTimer raised exception: ") + error.what());
    }
  }
  return 0;
}

void TUpdateCheck::OnCheckForUpdatesTimer() {
  if (GShuttingDown) return;
  // The first check comes six minutes after start, the later ones daily.
  loop_.SetTimer(window_, kUpdateTimerId, kCheckIntervalMs);
  DoCheckForUpdatesHTTPGet();
}

void TUpdateCheck::DoCheckForUpdatesHTTPGet() {
  if (GShuttingDown) return;
  WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: start");
  const std::string url = url_.empty() ? GLatestVersionURL : url_;
  WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: 1");
  if (!platform::IsHttpUrl(url)) {
    CheckFailed("only http and https addresses are fetched: <" + url.substr(0, 200) + ">");
    WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: finish");
    return;
  }
  WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: 2");
  // The reply of a check still running serves this one too.
  if (!http_->Start(url, [this](platform::HttpGetResult result) { HandleReply(std::move(result)); })) {
    WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: a check is still running");
    return;
  }
  WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: 3");
}

void TUpdateCheck::HandleReply(platform::HttpGetResult result) {
  if (GShuttingDown) return;
  WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: 4");
  try {
    if (!result.ok) {
      CheckFailed(result.error);
    } else {
      WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: 5");
      OnHTTPGetComplete(result.body);
    }
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelHandler.OnHTTPGetComplete: Exception raised: ") + error.what());
    if (last_outcome_ == Outcome::None) last_outcome_ = Outcome::Failed;
  }
  WriteLog(3, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: finish");
}

void TUpdateCheck::CheckFailed(const std::string& message) {
  WriteLog(1, "TOmbrelHandler.DoCheckForUpdatesHTTPGet: Exception raised: " + message);
  last_outcome_ = Outcome::Failed;
}

std::string TUpdateCheck::ParseLatestVersion(std::string_view body) {
  const size_t key = body.find(kVersionKey);
  if (key == std::string_view::npos) return {};
  const std::string_view after = body.substr(key + kVersionKey.size());
  const size_t end = after.find_first_not_of("0123456789.");
  const std::string_view run = after.substr(0, end);
  if (run.size() > kMaxVersionLength || run.find_first_of("0123456789") == std::string_view::npos) return {};
  return std::string(run);
}

void TUpdateCheck::OnHTTPGetComplete(const std::string& body) {
  const std::string latest = ParseLatestVersion(body);
  if (latest.empty()) {
    // Not the reply we asked for (a portal's page, an error text): nothing
    // learnt, so nothing changes.
    CheckFailed("no version in the reply");
    return;
  }
  latest_version_ = latest;
  WriteLog(2, "TOmbrelHandler.OnHTTPGetComplete: FLatestVersionAvailable = <" + latest_version_ +
                  ">; FCurrentVersion = <" + current_version_ + ">");
  newer_available_ = VersionGreaterThan(latest_version_, current_version_);
  last_outcome_ = Outcome::Succeeded;
  if (ShouldPrompt()) {
    WriteLog(1, "TOmbrelHandler.OnHTTPGetComplete: showing updates dialog. FLatestVersionAvailable = " +
                    latest_version_ + "; FCurrentVersion = " + current_version_);
    ShowUpdateDialog();
  }
}

bool TUpdateCheck::VersionGreaterThan(std::string_view a, std::string_view b) {
  for (int step = 0; step < 4; ++step) {
    const int x = ComponentValue(NextComponent(a));
    const int y = ComponentValue(NextComponent(b));
    WriteLog(2, "TOmbrelHandler.VersionGreaterThan: c1 = <" + std::to_string(x) + ">; c2 = <" +
                    std::to_string(y) + ">");
    if (x > y) return true;
    if (x < y) return false;
  }
  return false;
}

bool TUpdateCheck::RunningOverFiveMinutes() {
  // Latched: the tick wraps after 49 days.
  if (!running_five_minutes_)
    running_five_minutes_ = platform::TicksSince(loop_.clock(), start_tick_) > kRunningBeforeFirstPromptMs;
  return running_five_minutes_;
}

bool TUpdateCheck::ShouldPrompt() {
  if (!newer_available_ || dialog_showing_) return false;
  if (manual_check_) return true;
  const std::string& stamp = options_.FLastPromptForUpdate;
  if (stamp.empty()) return RunningOverFiveMinutes();
  const std::optional<platform::OleDate> last_prompt =
      stamp.size() == 14 ? platform::ParseStampDigits(stamp) : std::nullopt;
  if (!last_prompt) {
    // Read as "now", a damaged stamp would keep every later prompt away.
    WriteLog(2, "TOmbrelHandler.OnHTTPGetComplete: LastPromptForUpdate <" + stamp.substr(0, 64) +
                    "> is not a date; taken as never prompted");
    return RunningOverFiveMinutes();
  }
  const double days_since_prompt = loop_.clock().Now().days - last_prompt->days;
  return days_since_prompt > options_.FUpdateReminderDays;
}

void TUpdateCheck::ShowUpdateDialog() {
  std::optional<UpdatePrompt::Reminder> reminder;
  dialog_showing_ = true;
  try {
    reminder = prompt_.Show(current_version_, latest_version_);
  } catch (...) {
    dialog_showing_ = false;
    throw;
  }
  dialog_showing_ = false;
  dialog_shown_ = true;
  // Closed with the window's close box: nothing is stored.
  if (reminder) UpdateDialogClosed(*reminder);
}

void TUpdateCheck::UpdateDialogClosed(UpdatePrompt::Reminder reminder) {
  options_.FLastPromptForUpdate = NowStamp(loop_.clock().Now());
  switch (reminder) {
    case UpdatePrompt::Reminder::OneWeek:
      options_.FUpdateReminderDays = 7;
      break;
    case UpdatePrompt::Reminder::OneMonth:
      options_.FUpdateReminderDays = 30;
      break;
    case UpdatePrompt::Reminder::Tomorrow:
      options_.FUpdateReminderDays = 1;
      break;
  }
  try {
    options_.SaveToRegistry();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelHandler.UpdateDialogClosed: unexpected exception: ") + error.what());
  }
}

void TUpdateCheck::CheckForUpdatesManually() {
  if (GShuttingDown || manual_check_) return;
  dialog_shown_ = false;
  manual_check_ = true;
  last_outcome_ = Outcome::None;
  // The timer fires inside the wait and starts the request; a request
  // already running answers this check instead.
  loop_.SetTimer(window_, kUpdateTimerId, kManualTimerMs);
  // The wait handles messages: the program may quit and free this check
  // meanwhile, and then nothing of it may be touched again.
  const std::weak_ptr<bool> alive = alive_;
  loop_.WaitUntil(
      [this, alive] { return alive.expired() || GShuttingDown || last_outcome_ != Outcome::None; },
      kManualCheckWaitMs, kManualStepMs);
  if (alive.expired() || GShuttingDown) return;
  manual_check_ = false;
  // Back on the daily round, also when a running request answered before
  // the timer fired.
  loop_.SetTimer(window_, kUpdateTimerId, kCheckIntervalMs);
  if (dialog_shown_) return;
  if (last_outcome_ == Outcome::Succeeded)
    ui_.ShowMessage(platform::MessageBoxKind::Information, Tr("There are no updates available at this time."),
                    platform::MessageBoxButtons::Ok);
  else
    ui_.ShowMessage(platform::MessageBoxKind::Information, Tr("Unable to check for updates at this time."),
                    platform::MessageBoxButtons::Ok);
}

}  // namespace dravenly
