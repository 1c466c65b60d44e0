/*
 * Tests the update check. First come the pure version comparison and the parsing of the reply
 * body. Then the timed rounds run on a manual loop with a virtual clock, a scripted getter and a
 * scripted dialog. Last, real requests go to a loopback HTTP server, with replies delivered by a
 * poll loop. Initialize sets the current version, and a timer starts the first request after
 * kFirstCheckMs and repeats every kCheckIntervalMs. Each reply is parsed and compared, and a newer
 * version may raise the dialog, depending on the last-prompt stamp and the reminder days; the
 * dialog's answer is stored and saved. A manual check waits for its reply and shows a message box
 * when the dialog does not appear.
 */
#include "core/update_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/app_globals.h"
#include "core/diagnostic_log.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "core_fixture.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using platform::HttpGetResult;
using platform::MessageBoxKind;
using Reminder = UpdatePrompt::Reminder;

// The message-box texts a manual check ends with; the German test expects a translation of the
// second.
constexpr const char* kNoUpdates = "There are no updates available at this time.";
constexpr const char* kCheckFailed = "Unable to check for updates at this time.";
// The version passed to Initialize; a reply with it or an older version means no update.
constexpr const char* kCurrent = "2.0.0.1";

// The update dialog, scripted: records each showing and answers with the
// queued choices (the close box when the queue is empty).
class ScriptedPrompt final : public UpdatePrompt {
 public:
  struct Shown {
    std::string current;
    std::string latest;
  };
  // Each showing is recorded before the answer is taken, so tests can count prompts even when the
  // dialog is closed.
  std::optional<Reminder> Show(const std::string& current, const std::string& latest) override {
    shown.push_back({current, latest});
    if (answers.empty()) return std::nullopt;
    const std::optional<Reminder> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<Shown> shown;
  std::deque<std::optional<Reminder>> answers;
};

// Answers every request at once through the loop with the reply set, or
// keeps it running when `hold` is set, until Deliver.
class ScriptedGetter final : public platform::HttpGetter {
 public:
  explicit ScriptedGetter(platform::MessageLoop& loop) : loop_(loop) {}
  bool Start(std::string url, Done done) override {
    // Refuses a second request while one is pending, so at most one runs at a time; Busy reports
    // the same.
    if (pending_) return false;
    urls.push_back(url);
    pending_ = std::move(done);
    if (!hold) Deliver();
    return true;
  }
  bool Busy() const override { return static_cast<bool>(pending_); }
  void Deliver() {
    // The callback is moved into the task and the current reply is captured. A later change to
    // reply leaves a queued delivery alone, and clearing pending_ lets the next Start through.
    loop_.PostTask([this, done = std::move(pending_), result = reply] { done(result); });
    pending_ = nullptr;
  }
  // A successful 200 reply carrying the given body.
  static HttpGetResult Body(std::string body) { return {true, 200, std::move(body), {}}; }

  // Newer than kCurrent by default, so an unscripted check finds an update.
  HttpGetResult reply = Body("latestversion=2.1.0.7");
  bool hold = false;
  std::vector<std::string> urls;

 private:
  platform::MessageLoop& loop_;
  Done pending_;
};

TEST(VersionGreaterThan, ComparesUpToFourNumericComponents) {
  const struct {
    const char* a;
    const char* b;
    bool greater;
  } cases[] = {
      {"2.10", "2.9", true},
      {"2.0.0.0", "2.0.0.0", false},
      {"3", "2.9.9.9", true},
      {"2.9", "2.10", false},
      {"2.0.0.2", "2.0.0.1", true},
      {"2.1", "2.0.9", true},
      {"2.0.0.1.9", "2.0.0.1.1", false},  // a fifth component is never looked at
      {"2.x", "2.0", false},
      {"2..1", "2.0.1", false},
      {"", "", false},
      {"1", "", true},
      {"99999999999", "1", false},  // out of range counts as 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(TUpdateCheck::VersionGreaterThan(c.a, c.b), c.greater) << c.a << " > " << c.b;
}

// The version is the run of digits and points right after the key. It stops at the first other
// character, such as the line break in the third case. It is empty when the key is missing, has
// nothing after it, or has only points after it.
TEST(ParseLatestVersion, TakesTheDigitsAndPointsAfterTheKey) {
  const struct {
    const char* body;
    const char* version;
  } cases[] = {
      {"latestversion=2.1.0.7", "2.1.0.7"},
      {"<html><p>latestversion=2.1.0.7</p></html>", "2.1.0.7"},
      {"latestversion=3.0\r\nother=1", "3.0"},
      {"latestversion=", ""},
      {"latestversion=abc", ""},
      {"latestversion=...", ""},
      {"<html>Welcome to the hotel network</html>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TUpdateCheck::ParseLatestVersion(c.body), c.version) << c.body;
}

// The check on the manual loop's virtual clock with a scripted getter.
class UpdateCheckTest : public CoreTest {
 protected:
  UpdateCheckTest() {
    // The check takes ownership of the getter; the raw pointer stays behind so tests can script
    // replies and read the requested addresses.
    auto getter = std::make_unique<ScriptedGetter>(loop_);
    getter_ = getter.get();
    // Held in an optional so a test can destroy the check or build it again with other arguments.
    check_.emplace(loop_, options_, prompt_, ui_, std::move(getter), "http://updates.invalid/latestversion2");
  }

  TUpdateCheck& check() { return *check_; }
  // Moves time on, then handles what fell due at its end: a reply posted by
  // a timer that fired on the last millisecond.
  void Advance(uint64_t ms) {
    loop_.AdvanceTime(ms);
    loop_.ProcessMessages();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& message : ui_.messages()) texts.push_back(message.text);
    return texts;
  }
  void SetLastPrompt(double days_ago) {
    // Stamps the last prompt days_ago before the virtual now, at 86400 seconds a day; 8 days gives
    // 691200 seconds back.
    options_.FLastPromptForUpdate = NowStamp(loop_.clock().Now().PlusSeconds(-days_ago * 86400.0));
  }

  TOmbrelHelper options_;
  ScriptedPrompt prompt_;
  ScriptedGetter* getter_ = nullptr;
  std::optional<TUpdateCheck> check_;
};

TEST_F(UpdateCheckTest, FirstCheckAfterSixMinutesThenDaily) {
  check().Initialize(kCurrent);
  EXPECT_EQ(check().FLatestVersionAvailable(), kCurrent);
  // One millisecond before the first check, nothing has been requested.
  Advance(TUpdateCheck::kFirstCheckMs - 1);
  EXPECT_TRUE(getter_->urls.empty());
  // At kFirstCheckMs exactly the request starts, and the posted reply runs in the same Advance, so
  // the latest version is already updated.
  Advance(1);
  ASSERT_EQ(getter_->urls.size(), 1u);
  EXPECT_EQ(getter_->urls[0], "http://updates.invalid/latestversion2");
  EXPECT_EQ(check().FLatestVersionAvailable(), "2.1.0.7");
  EXPECT_TRUE(check().NewerAvailable());
  Advance(TUpdateCheck::kCheckIntervalMs - 1);
  EXPECT_EQ(getter_->urls.size(), 1u);
  Advance(1);
  EXPECT_EQ(getter_->urls.size(), 2u);
  // From then on the check repeats every kCheckIntervalMs.
  Advance(TUpdateCheck::kCheckIntervalMs);
  EXPECT_EQ(getter_->urls.size(), 3u);
}

TEST_F(UpdateCheckTest, TheAddressDefaultsToTheProgramsOwn) {
  BuildWebAddresses("en");
  // The old check is destroyed first so only the new check, built without an address, uses the
  // default.
  check_.reset();
  auto getter = std::make_unique<ScriptedGetter>(loop_);
  ScriptedGetter& seen = *getter;
  check_.emplace(loop_, options_, prompt_, ui_, std::move(getter));
  check().Initialize(kCurrent);
  check().DoCheckForUpdatesHTTPGet();
  ASSERT_EQ(seen.urls.size(), 1u);
  EXPECT_EQ(seen.urls[0], GLatestVersionURL);
  EXPECT_TRUE(seen.urls[0].ends_with("/latestversion2"));
}

TEST_F(UpdateCheckTest, PromptRule) {
  const struct {
    const char* name;
    const char* latest;
    std::optional<double> last_prompt_days_ago;  // nullopt: never prompted
    int reminder_days;
    bool prompted;
    const char* stamp = "";  // written as it stands, when set
  } cases[] = {
      {"never prompted, newer", "2.1.0.7", std::nullopt, 1, true},
      {"prompted 3 days ago, remind after 7", "2.1.0.7", 3.0, 7, false},
      {"prompted 8 days ago, remind after 7", "2.1.0.7", 8.0, 7, true},
      {"prompted 2 days ago, remind tomorrow", "2.1.0.7", 2.0, 1, true},
      {"prompted 20 days ago, remind after 30", "2.1.0.7", 20.0, 30, false},
      {"same version", kCurrent, std::nullopt, 1, false},
      {"older version", "1.9", 100.0, 1, false},
      {"damaged stamp", "2.1.0.7", std::nullopt, 30, true, "2026O105090000"},
      {"stamp too short", "2.1.0.7", std::nullopt, 30, true, "2026010509"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_.reset();
    prompt_.shown.clear();
    auto getter = std::make_unique<ScriptedGetter>(loop_);
    getter->reply = ScriptedGetter::Body(std::string("latestversion=") + c.latest);
    check_.emplace(loop_, options_, prompt_, ui_, std::move(getter), "http://updates.invalid/v");
    // The stamp is cleared, then set from days_ago, then overwritten with the raw text when a case
    // has one.
    options_.FLastPromptForUpdate.clear();
    if (c.last_prompt_days_ago) SetLastPrompt(*c.last_prompt_days_ago);
    if (*c.stamp) options_.FLastPromptForUpdate = c.stamp;
    options_.FUpdateReminderDays = c.reminder_days;
    check().Initialize(kCurrent);
    Advance(TUpdateCheck::kFirstCheckMs);
    EXPECT_EQ(check().FLatestVersionAvailable(), c.latest);
    ASSERT_EQ(prompt_.shown.size(), c.prompted ? 1u : 0u);
    if (c.prompted) {
      EXPECT_EQ(prompt_.shown[0].current, kCurrent);
      EXPECT_EQ(prompt_.shown[0].latest, c.latest);
    }
  }
}

TEST_F(UpdateCheckTest, NeverPromptedWaitsUntilFiveMinutesOfRunning) {
  check().Initialize(kCurrent);
  // At 299 seconds of running, a check finds the newer version but does not prompt.
  Advance(299000);
  check().DoCheckForUpdatesHTTPGet();
  loop_.ProcessMessages();
  EXPECT_TRUE(check().NewerAvailable());
  EXPECT_TRUE(prompt_.shown.empty());
  // Two seconds later, past five minutes, the same check prompts.
  Advance(2000);
  check().DoCheckForUpdatesHTTPGet();
  loop_.ProcessMessages();
  EXPECT_EQ(prompt_.shown.size(), 1u);
}

TEST_F(UpdateCheckTest, ClosingTheDialogStoresTheReminderAndSaves) {
  const struct {
    std::optional<Reminder> choice;
    int days;
  } cases[] = {{Reminder::Tomorrow, 1}, {Reminder::OneWeek, 7}, {Reminder::OneMonth, 30}};
  for (const auto& c : cases) {
    options_.FLastPromptForUpdate.clear();
    options_.FUpdateReminderDays = 99;
    prompt_.answers = {c.choice};
    check().Initialize(kCurrent);
    Advance(TUpdateCheck::kFirstCheckMs);
    // Closing the dialog with a choice stamps the virtual now and sets the choice's day count.
    // Both reach the registry, so the settings were saved.
    const std::string stamp = NowStamp(loop_.clock().Now());
    EXPECT_EQ(options_.FLastPromptForUpdate, stamp);
    EXPECT_EQ(options_.FUpdateReminderDays, c.days);
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("LastPromptForUpdate"), stamp);
    EXPECT_EQ(key->ReadDword("UpdateReminderDays"), static_cast<uint32_t>(c.days));
  }
}

TEST_F(UpdateCheckTest, OneWeekKeepsTheAutomaticPromptAwayButNotTheManualCheck) {
  prompt_.answers = {Reminder::OneWeek, Reminder::OneWeek};
  check().Initialize(kCurrent);
  Advance(TUpdateCheck::kFirstCheckMs);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  // Six daily rounds after the first check make seven requests, but six days is less than the week
  // chosen, so no second prompt.
  for (int day = 1; day <= 6; ++day) Advance(TUpdateCheck::kCheckIntervalMs);
  EXPECT_EQ(getter_->urls.size(), 7u);
  EXPECT_EQ(prompt_.shown.size(), 1u);

  // A manual check prompts despite the reminder and shows no message box.
  check().CheckForUpdatesManually();
  EXPECT_EQ(prompt_.shown.size(), 2u);
  EXPECT_TRUE(Messages().empty());
  // The timer is back on its daily round from the manual check on.
  const size_t requests = getter_->urls.size();
  // The daily timer restarted at the manual check: 100 ms short of an interval nothing is
  // requested, and at the full interval one request is.
  Advance(TUpdateCheck::kCheckIntervalMs - 100);
  EXPECT_EQ(getter_->urls.size(), requests);
  Advance(100);
  EXPECT_EQ(getter_->urls.size(), requests + 1);
}

TEST_F(UpdateCheckTest, TheCloseBoxStoresNothing) {
  options_.FUpdateReminderDays = 7;
  check().Initialize(kCurrent);
  // No queued answer means the close box, so the stamp and the reminder days stay as they were.
  check().CheckForUpdatesManually();
  EXPECT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(options_.FLastPromptForUpdate, "");
  EXPECT_EQ(options_.FUpdateReminderDays, 7);
  EXPECT_TRUE(Messages().empty());  // the dialog was shown: no box
}

TEST_F(UpdateCheckTest, ManualCheckSaysWhatItFound) {
  const struct {
    const char* name;
    HttpGetResult reply;
    bool hold;  // the reply never comes
    const char* message;
  } cases[] = {
      {"same version", ScriptedGetter::Body("latestversion=2.0.0.1"), false, kNoUpdates},
      {"older version", ScriptedGetter::Body("latestversion=1.5"), false, kNoUpdates},
      {"no version in the reply", ScriptedGetter::Body("<html>Sign in to the network</html>"), false,
       kCheckFailed},
      {"not found", {false, 404, "", "the server answered with status 404"}, false, kCheckFailed},
      {"no reply", {}, true, kCheckFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.Clear();
    getter_->reply = c.reply;
    getter_->hold = c.hold;
    // Each manual check reports through an Information box: same or older gives kNoUpdates, and an
    // unreadable body, an error status or no reply gives kCheckFailed.
    check().Initialize(kCurrent);
    check().CheckForUpdatesManually();
    EXPECT_TRUE(prompt_.shown.empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(ui_.messages().at(0).kind, MessageBoxKind::Information);
    // The held request is delivered and run so the getter is no longer busy and the next case's
    // Start is accepted.
    if (c.hold) getter_->Deliver();
    loop_.ProcessMessages();
  }
}

TEST_F(UpdateCheckTest, AFailedCheckChangesNothing) {
  // Stamped now with thirty days, so the first check's newer version does not prompt.
  options_.FLastPromptForUpdate = NowStamp(loop_.clock().Now());
  options_.FUpdateReminderDays = 30;
  check().Initialize(kCurrent);
  Advance(TUpdateCheck::kFirstCheckMs);
  ASSERT_EQ(check().FLatestVersionAvailable(), "2.1.0.7");
  // Every failure, including a 500 whose body would parse, leaves the known latest version and
  // NewerAvailable as they were.
  const HttpGetResult failures[] = {
      ScriptedGetter::Body("no key here"),
      ScriptedGetter::Body("latestversion=x"),
      {false, 500, "latestversion=9.9", "the server answered with status 500"},
      {false, 0, "", "Connection refused"},
  };
  for (const HttpGetResult& failure : failures) {
    getter_->reply = failure;
    Advance(TUpdateCheck::kCheckIntervalMs);
    EXPECT_EQ(check().FLatestVersionAvailable(), "2.1.0.7");
    EXPECT_TRUE(check().NewerAvailable());
  }
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(UpdateCheckTest, AManualCheckDuringARunningRequestTakesItsReply) {
  check().Initialize(kCurrent);
  getter_->hold = true;
  options_.FUpdateReminderDays = 30;
  SetLastPrompt(1);
  Advance(TUpdateCheck::kFirstCheckMs);
  // The daily request is held, so a check is running when the manual one begins.
  ASSERT_TRUE(check().CheckRunning());
  // The reply comes while the manual check waits.
  loop_.PostTask([this] { getter_->Deliver(); });
  check().CheckForUpdatesManually();
  // The manual check starts no second request and takes the reply of the one already running.
  EXPECT_EQ(getter_->urls.size(), 1u);
  EXPECT_EQ(prompt_.shown.size(), 1u);  // manual: prompted despite the reminder
}

// The program quits while the manual check waits for its reply: the check
// is freed under the wait, which then ends without touching it.
TEST_F(UpdateCheckTest, AManualCheckFreedWhileItWaitsEndsQuietly) {
  check().Initialize(kCurrent);
  getter_->hold = true;
  // The task runs while the manual check waits in the loop and destroys the check from under it.
  loop_.PostTask([this] { check_.reset(); });
  // The pointer is taken before the call, since check_ is empty by the time it returns.
  TUpdateCheck* check = &*check_;
  check->CheckForUpdatesManually();
  EXPECT_FALSE(check_.has_value());
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(UpdateCheckTest, NothingRunsAfterShutdownBegan) {
  check().Initialize(kCurrent);
  // With shutdown begun, neither the timer nor a manual check requests or reports anything. The
  // flag is reset so later tests run normally.
  GShuttingDown = true;
  Advance(TUpdateCheck::kFirstCheckMs);
  check().CheckForUpdatesManually();
  GShuttingDown = false;
  EXPECT_TRUE(getter_->urls.empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(UpdateCheckTest, AFailedManualCheckSpeaksTheUsersLanguage) {
  platform::SwitchLanguage("de");
  getter_->reply = {false, 0, "", "Could not connect"};
  check().Initialize(kCurrent);
  check().CheckForUpdatesManually();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Zurzeit kann nicht nach Aktualisierungen gesucht werden."});
}

// The log's threshold and file are fixed by its first line in a process, so
// this runs in a fresh one.
TEST_F(UpdateCheckTest, LogsEachStep) {
  // Runs in a child process under EXPECT_EXIT and must succeed there, because the log's settings
  // are fixed by its first line in a process.
  auto logs_each_step = [this] {
    // Log level 3 is written before the first log line so this run logs every step.
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey, platform::RegAccess::Create)
        ->WriteDword("LogLevel", 3);
    check().Initialize(kCurrent);
    Advance(TUpdateCheck::kFirstCheckMs);
    // The second round fails with 404, which the log reports as an exception between start and
    // finish.
    getter_->reply = {false, 404, "", "the server answered with status 404"};
    Advance(TUpdateCheck::kCheckIntervalMs);
    const std::string text = testing::ReadFile(home_.documents() + "/dravenly.log");
    const std::string step = "TOmbrelHandler.DoCheckForUpdatesHTTPGet: ";
    const std::string expected[] = {
        step + "start",
        step + "1",
        step + "2",
        step + "3",
        step + "4",
        step + "5",
        "TOmbrelHandler.OnHTTPGetComplete: FLatestVersionAvailable = <2.1.0.7>; FCurrentVersion = <2.0.0.1>",
        "TOmbrelHandler.VersionGreaterThan: c1 = <2>; c2 = <2>",
        "TOmbrelHandler.VersionGreaterThan: c1 = <1>; c2 = <0>",
        "(1): Thread " + std::to_string(CurrentThreadId()) +
            ": TOmbrelHandler.OnHTTPGetComplete: showing updates dialog. FLatestVersionAvailable = 2.1.0.7; "
            "FCurrentVersion = 2.0.0.1\r\n",
        step + "finish",
        step + "start",
        step + "4",
        "(1): Thread " + std::to_string(CurrentThreadId()) + ": " + step +
            "Exception raised: the server answered with status 404\r\n",
        step + "finish",
    };
    size_t at = 0;
    // Lines are found in order, each after the end of the previous match. A line without its own
    // ending must match whole text up to the line break. One that already ends with it also
    // carries the thread prefix, which is then checked exactly.
    for (std::string line : expected) {
      if (!line.ends_with("\r\n")) line += "\r\n";  // the whole text of the line
      at = text.find(line, at);
      if (at == std::string::npos) {
        std::fprintf(stderr, "missing <%s> in order in:\n%s", line.c_str(), text.c_str());
        break;
      }
      at += line.size();
    }
    // The child removes the temporary home itself, since the exit skips the fixture's teardown.
    std::filesystem::remove_all(home_.root());  // the child exits without the fixture's cleanup
    return at != std::string::npos;
  };
  // Asks GoogleTest to run the child in a fresh run of the test binary instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(logs_each_step() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckTest, StopTimersEndsTheRound) {
  check().Initialize(kCurrent);
  check().StopTimers();
  // After StopTimers, two whole intervals pass without a request.
  Advance(2 * TUpdateCheck::kCheckIntervalMs);
  EXPECT_TRUE(getter_->urls.empty());
}

// A tiny HTTP server on 127.0.0.1: each path answers in its own way.
class LocalHttpServer {
 public:
  LocalHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A zeroed address leaves port 0, so the system picks a free port, which getsockname then
    // reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0)
      ADD_FAILURE() << "no local server";
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The pipe wakes the server thread for shutdown; a byte written to it ends Serve.
    if (pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    // Writes the stop byte first so poll returns and the thread ends before join. Connections held
    // for "/slow" close only after that.
    [[maybe_unused]] const auto written = write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : held_) close(fd);
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> Paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // A failed poll is retried. A readable stop pipe ends the loop before any further connection
      // is accepted.
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // Each client is answered before the next accept, so requests are handled one at a time.
      if (client >= 0) Answer(client);
    }
  }
  void Answer(int client) {
    std::string request;
    char buffer[1024];
    // Reads until the blank line that ends the headers, or until the peer closes or errors.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    const size_t start = request.find(' ') + 1;
    // The path is the text between the first and second blanks of a request line such as "GET
    // /newer HTTP/1.1".
    const std::string path = request.substr(start, request.find(' ', start) - start);
    {
      std::lock_guard lock(mutex_);
      paths_.push_back(path);
    }
    if (path == "/slow") {
      // The socket stays open without a reply until the destructor, so the client sees a stall and
      // must time out.
      held_.push_back(client);  // accepted, never answered
      return;
    }
    std::string reply;
    if (path == "/newer")
      reply = Reply("200 OK", "", "<p>latestversion=2.1.0.7</p>");
    else if (path == "/equal")
      reply = Reply("200 OK", "", "latestversion=2.0.0.1");
    else if (path == "/garbage")
      reply = Reply("200 OK", "", "<html>Welcome</html>");
    else if (path == "/redirect")
      reply = Reply("302 Found", "Location: /newer\r\n", "");
    else if (path == "/loop")
      reply = Reply("302 Found", "Location: /loop\r\n", "");
    else if (path == "/to-file")
      reply = Reply("302 Found", "Location: file:///etc/passwd\r\n", "");
    else if (path == "/big")
      reply = Reply("200 OK", "", std::string(100 * 1024, 'x') + "latestversion=3.0");
    else
      reply = Reply("404 Not Found", "", "latestversion=9.9");
    for (size_t sent = 0; sent < reply.size();) {
      // MSG_NOSIGNAL turns a peer that already closed into an error return instead of a SIGPIPE.
      const ssize_t put = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<size_t>(put);
    }
    close(client);
  }
  static std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
    // Content-Length is taken from the body and Connection is close. Extra headers must bring
    // their own line ending, since a single "\r\n" follows them to end the header block.
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  // Written on the server thread and read by the test thread, so access goes through mutex_.
  std::vector<std::string> paths_;
  // Used on the server thread until the destructor has joined it.
  std::vector<int> held_;
};

// The identity, English texts, the loop and the user interface of a test,
// set before the settings load.
struct CoreGlobals {
  CoreGlobals(platform::MessageLoop& loop, platform::UiServices& ui) {
    // no_proxy makes loopback requests go straight to the local server instead of through any
    // proxy set in the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    InitIdentityGlobals();
    InitTranslations();
    platform::SwitchLanguage("");
    SetMainLoop(&loop);
    SetUi(&ui);
  }
  ~CoreGlobals() {
    // The loop and interface globals are cleared so nothing points at members of a finished test.
    SetMainLoop(nullptr);
    SetUi(nullptr);
  }
};

// The real request on a worker thread, its reply delivered by the poll loop.
class UpdateCheckHttpTest : public ::testing::Test {
 protected:
  // A manual check of `url`; the message box it ended with, if any.
  std::vector<std::string> CheckManually(const std::string& url) {
    // A null getter lets the check make its own requests to the given address.
    TUpdateCheck check(loop_, options_, prompt_, ui_, nullptr, url);
    check.Initialize(kCurrent);
    ui_.Clear();
    check.CheckForUpdatesManually();
    // Read before the check is destroyed at the end of this function.
    latest_ = check.FLatestVersionAvailable();
    std::vector<std::string> texts;
    for (const auto& message : ui_.messages()) texts.push_back(message.text);
    return texts;
  }

  testing::TempHome home_;
  platform::PollMessageLoop loop_;
  platform::ScriptedUiServices ui_;
  // Declared after loop_ and ui_ and before options_, so the globals point at them before the
  // settings load.
  CoreGlobals globals_{loop_, ui_};
  TOmbrelHelper options_;
  ScriptedPrompt prompt_;
  LocalHttpServer server_;
  std::string latest_;
};

TEST_F(UpdateCheckHttpTest, ManualCheckAgainstALocalServer) {
  const struct {
    const char* path;
    bool prompted;
    const char* message;  // "" when the dialog was shown instead
    std::vector<std::string> requests;
  } cases[] = {
      {"/newer", true, "", {"/newer"}},
      {"/equal", false, kNoUpdates, {"/equal"}},
      {"/garbage", false, kCheckFailed, {"/garbage"}},
      {"/missing", false, kCheckFailed, {"/missing"}},
      {"/redirect", true, "", {"/redirect", "/newer"}},
      {"/to-file", false, kCheckFailed, {"/to-file"}},
      {"/big", false, kCheckFailed, {"/big"}},
      {"/loop", false, kCheckFailed, std::vector<std::string>(6, "/loop")},  // five redirects at most
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    prompt_.shown.clear();
    const std::vector<std::string> messages = CheckManually(server_.Url(c.path));
    EXPECT_EQ(prompt_.shown.size(), c.prompted ? 1u : 0u);
    EXPECT_EQ(latest_, c.prompted ? "2.1.0.7" : kCurrent);
    if (*c.message)
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(messages.empty());
    const std::vector<std::string> paths = server_.Paths();
    // Only the paths this case added are compared, starting from the count seen after the previous
    // case.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(seen), paths.end()), c.requests);
    seen = paths.size();
  }
}

TEST_F(UpdateCheckHttpTest, AStalledServerTimesOut) {
  // The server never answers "/slow", so the manual check gives up and reports the failure.
  EXPECT_EQ(CheckManually(server_.Url("/slow")), std::vector<std::string>{kCheckFailed});
  EXPECT_EQ(server_.Paths(), std::vector<std::string>{"/slow"});
}

TEST_F(UpdateCheckHttpTest, OnlyHttpAddressesAreAskedFor) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1:1/latestversion2", "gopher://127.0.0.1/",
                          "HTTP:/missing-slashes", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(CheckManually(url), std::vector<std::string>{kCheckFailed});
    // The rfind at position 0 only checks that the error text starts with that phrase. These
    // addresses never reach the server, and the scheme test ignores case.
    EXPECT_EQ(platform::HttpGet(url).error.rfind("only http and https", 0), 0u);
  }
  EXPECT_TRUE(server_.Paths().empty());
  EXPECT_TRUE(platform::IsHttpUrl("HTTPS://example.invalid/"));
}

TEST_F(UpdateCheckHttpTest, DestroyingTheCheckDuringARequestIsSafe) {
  {
    TUpdateCheck check(loop_, options_, prompt_, ui_, nullptr, server_.Url("/slow"));
    check.Initialize(kCurrent);
    check.DoCheckForUpdatesHTTPGet();
    ASSERT_TRUE(check.CheckRunning());
    // Waits until the server has recorded the request, so the worker's request is surely running
    // when the check goes out of scope.
    ASSERT_TRUE(loop_.WaitUntil([this] { return !server_.Paths().empty(); }, 5000, 10));
  }
  // Whatever the worker left behind finds the check gone.
  loop_.WaitProcessingMessages(50);
  EXPECT_TRUE(prompt_.shown.empty());
  EXPECT_TRUE(ui_.messages().empty());
}

}  // namespace
}  // namespace dravenly
