#include "platform/session_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/known_folders.h"
#include "platform/processes.h"
#include "temp_home.h"

namespace dravenly::platform {
namespace {

// A session bus of the test's own, so nothing reaches the user's desktop.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::string& folder) {
    int ready[2];
    if (access("/usr/bin/dbus-daemon", X_OK) != 0 || pipe(ready) != 0) return;
    const std::string listen = "--address=unix:path=" + folder + "/bus";
    const std::string print = "--print-address=" + std::to_string(ready[1]);
    const std::string log_path = folder + "/dbus.log";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (log >= 0) dup2(log, 2);  // its complaints (no fd limit for root here) stay out of the report
      execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(),
            print.c_str(), nullptr);
      _exit(127);
    }
    close(ready[1]);
    // The daemon prints its address once it listens.
    char buffer[512];
    std::string line;
    ssize_t got = 0;
    while (line.find('\n') == std::string::npos && (got = read(ready[0], buffer, sizeof buffer)) > 0)
      line.append(buffer, static_cast<size_t>(got));
    close(ready[0]);
    if (line.find('\n') == std::string::npos) return;
    address_ = line.substr(0, line.find('\n'));
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return !address_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A desktop's session manager: owns its name on the bus, records the calls
// it gets and answers them (or refuses with an error).
class FakeSessionManager {
 public:
  FakeSessionManager(const char* service, const char* path, bool refuses) : refuses_(refuses) {
    if (sd_bus_open_user(&bus_) < 0 || sd_bus_request_name(bus_, service, 0) < 0 ||
        sd_bus_add_object(bus_, nullptr, path, &FakeSessionManager::OnMessage, this) < 0)
      return;
    ready_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20'000);  // wakes for the stop flag too
      }
    });
  }
  ~FakeSessionManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return ready_; }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool WaitForCall(std::chrono::seconds deadline) {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, deadline, [this] { return !calls_.empty(); });
  }

 private:
  static int OnMessage(sd_bus_message* message, void* self, sd_bus_error* error) {
    auto* fake = static_cast<FakeSessionManager*>(self);
    if (sd_bus_message_is_method_call(message, nullptr, nullptr) <= 0) return 0;
    std::string call =
        std::string(sd_bus_message_get_interface(message)) + "." + sd_bus_message_get_member(message);
    if (std::strcmp(sd_bus_message_get_signature(message, 1), "b") == 0) {
      int flag = 0;
      sd_bus_message_read(message, "b", &flag);
      call += flag ? "(true)" : "(false)";
    }
    {
      std::lock_guard lock(fake->mutex_);
      fake->calls_.push_back(call);
    }
    fake->called_.notify_all();
    if (fake->refuses_) return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "not now");
    return sd_bus_reply_method_return(message, "");
  }

  sd_bus* bus_ = nullptr;
  bool refuses_;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<std::string> calls_;
};

struct Desktop {
  const char* service;
  const char* path;
  const char* expected_call;
};
constexpr Desktop kGnome{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                         "org.gnome.SessionManager.Reboot"};
constexpr Desktop kXfce{"org.xfce.SessionManager", "/org/xfce/SessionManager",
                        "org.xfce.Session.Manager.Restart(true)"};
constexpr Desktop kKde{"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt.promptReboot"};

TEST(SessionManager, RestartIsAskedOfTheDesktopThatRuns) {
  struct Running {
    const Desktop* desktop;
    bool refuses;
  };
  struct Case {
    const char* what;
    std::vector<Running> running;
    bool accepted;
    const char* answered_by;
    std::vector<size_t> asked;  // indexes into `running` of the ones that got the call
  };
  const Case cases[] = {
      {"GNOME", {{&kGnome, false}}, true, kGnome.service, {0}},
      {"Xfce, with save", {{&kXfce, false}}, true, kXfce.service, {0}},
      {"KDE's prompt", {{&kKde, false}}, true, kKde.service, {0}},
      {"GNOME first", {{&kKde, false}, {&kGnome, false}}, true, kGnome.service, {1}},
      {"a refusal is no acceptance", {{&kGnome, true}, {&kKde, false}}, true, kKde.service, {0, 1}},
      {"refused by the only one", {{&kXfce, true}}, false, "", {0}},
      {"none answers", {}, false, "", {}},
  };
  for (const Case& c : cases) {
    testing::TempHome home;
    PrivateSessionBus bus(home.root());
    if (!bus.running()) GTEST_SKIP() << "needs dbus-daemon";
    std::vector<std::unique_ptr<FakeSessionManager>> fakes;
    for (const Running& r : c.running) {
      fakes.push_back(std::make_unique<FakeSessionManager>(r.desktop->service, r.desktop->path, r.refuses));
      ASSERT_TRUE(fakes.back()->ready()) << c.what;
    }

    const RestartRequestResult result = RequestRestartFromSessionManager();
    EXPECT_EQ(result.accepted, c.accepted) << c.what << ": " << result.errors;
    EXPECT_EQ(result.answered_by, c.answered_by) << c.what;
    for (size_t i = 0; i < fakes.size(); ++i) {
      const bool asked = std::find(c.asked.begin(), c.asked.end(), i) != c.asked.end();
      const auto calls = fakes[i]->calls();
      if (asked) {
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0], c.running[i].desktop->expected_call) << c.what;
      } else {
        EXPECT_TRUE(calls.empty()) << c.what << ": " << calls.front();
      }
    }
    if (!c.accepted) {
      for (const Desktop* desktop : {&kGnome, &kXfce, &kKde})
        EXPECT_NE(result.errors.find(desktop->service), std::string::npos) << result.errors;
    }
  }
}

// Set in the copy of this program that the bus starts as KDE's prompt: the
// file it makes once it starts.
constexpr const char* kPromptMarker = "DRAVENLY_TEST_PROMPT_MARKER";

// KDE's prompt does not run until asked: the bus starts it on demand, but
// only inside a Plasma session (its ksmserver runs), never on another desktop.
TEST(SessionManager, KdePromptIsStartedOnDemandOnlyInAPlasmaSession) {
  if (const char* marker = std::getenv(kPromptMarker)) {
    if (const char* address = std::getenv("DBUS_STARTER_ADDRESS"))
      setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    // Before taking the name: the queued call is answered as soon as it is
    // taken, and the test looks for the marker right after the answer.
    testing::WriteFile(marker, "");
    FakeSessionManager prompt(kKde.service, kKde.path, false);
    ASSERT_TRUE(prompt.ready());
    EXPECT_TRUE(prompt.WaitForCall(std::chrono::seconds(20)));
    return;
  }
  for (const bool plasma : {true, false}) {
    testing::TempHome home;
    const std::string marker = home.root() + "/prompt-started";
    // In the bus's own service folder, before it starts and reads it.
    std::filesystem::create_directories(home.root() + "/data/dbus-1/services");
    testing::WriteFile(home.root() + "/data/dbus-1/services/org.kde.LogoutPrompt.service",
                       "[D-BUS Service]\nName=org.kde.LogoutPrompt\nExec=/usr/bin/env " +
                           std::string(kPromptMarker) + "=" + marker + " " + ProgramFile() +
                           " --gtest_filter=SessionManager.KdePromptIsStartedOnDemandOnlyInAPlasmaSession\n");
    PrivateSessionBus bus(home.root());
    if (!bus.running()) GTEST_SKIP() << "needs dbus-daemon";
    std::optional<FakeSessionManager> ksmserver;
    if (plasma) {
      ksmserver.emplace("org.kde.ksmserver", "/KSMServer", false);
      ASSERT_TRUE(ksmserver->ready());
    }

    const RestartRequestResult result = RequestRestartFromSessionManager();
    EXPECT_EQ(result.accepted, plasma) << result.errors;
    EXPECT_EQ(result.answered_by, plasma ? kKde.service : "");
    EXPECT_EQ(access(marker.c_str(), F_OK) == 0, plasma) << "prompt started";
  }
}

TEST(SessionManager, WithoutASessionBusNothingIsAccepted) {
  testing::TempHome home;  // its runtime folder has no "bus"
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const RestartRequestResult result = RequestRestartFromSessionManager();
  EXPECT_FALSE(result.accepted);
  EXPECT_FALSE(result.errors.empty());
}

}  // namespace
}  // namespace dravenly::platform
