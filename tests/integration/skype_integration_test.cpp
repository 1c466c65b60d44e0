// The link against the Skype peer (tools/skype-sim) as separate processes on
// the X server named by DISPLAY (CI starts Xvfb). Skipped without one.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/app_globals.h"
#include "core_fixture.h"
#include "platform/known_folders.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "skype/skype_handler.h"
#include "skype_process.h"
#include "this_displays_skype.h"

namespace dravenly {
namespace {

using testing::SkypeProcess;
using testing::ThisDisplaysSkype;

// What `dravenlyctl skype` did against this display's Skype.
struct DravenlyctlRun {
  int exit_code = -1;
  std::string printed;  // its standard output
};

// Runs dravenlyctl from the program folder as "skype --timeout 5" in a child process whose
// standard output is the pipe's write end. The parent reads everything up to end of file before it
// calls waitpid, so a child that prints more than the pipe holds is never left blocked while the
// parent waits for it.
DravenlyctlRun RunDravenlyctlSkype() {
  int output[2];
  if (pipe(output) != 0) return {};
  const pid_t ctl = fork();
  // Child side: if execl returns, the program could not be started, and _exit(127) ends the copy
  // of the test at once, with 127 as the exit code the parent then sees.
  if (ctl == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    const std::string path = platform::ProgramFolder() + "dravenlyctl";
    execl(path.c_str(), path.c_str(), "skype", "--timeout", "5", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its own copy of the write end; otherwise read would never see end of file
  // once the child has exited.
  close(output[1]);
  DravenlyctlRun run;
  char buffer[4096];
  // The loop ends on end of file (0) or on an error (-1), so a read error keeps whatever was
  // printed before it.
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
    run.printed.append(buffer, static_cast<size_t>(got));
  close(output[0]);
  int status = 0;
  // Only a normal exit sets exit_code; a child ended by a signal leaves it at -1.
  if (waitpid(ctl, &status, 0) == ctl && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

class SkypeIntegrationTest : public ::testing::Test {
 protected:
  // The main loop is set before the desktop and the link are made from it. The link gets the
  // desktop by reference, so TearDown resets the link first, then the desktop, and clears the main
  // loop last.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    InitIdentityGlobals();
    app_status_.Set(AppStatus::JustStarted);
    SetMainLoop(&loop_);
    desktop_ = platform::OpenX11Desktop(loop_);
    link_ = std::make_unique<TOmbrelSkypeHandler>(
        loop_, *desktop_, SkypeLinkServices{app_status_, call_window_}, nullptr, ThisDisplaysSkype());
    link_->StopAllTimers();  // the tests tick the ping themselves
  }
  void TearDown() override {
    link_.reset();
    desktop_.reset();
    SetMainLoop(nullptr);
  }

  AppStatus CurrentAppStatus() const { return app_status_.Get(); }
  // The peer's record of the texts it received, as lines such as "<- NAME Dravenly"; the tests
  // only look for these lines and do not check their order.
  std::string Log() { return testing::ReadFile(home_.root() + "/skype.log"); }

  testing::TempHome home_;
  platform::PollMessageLoop loop_;
  // The program's own wiring: the status in GAppStatus, posts to the Call
  // Details window (none here).
  GlobalAppStatus app_status_;
  CallWindowFormPoster call_window_{loop_};
  std::unique_ptr<platform::DesktopWindows> desktop_;
  std::unique_ptr<TOmbrelSkypeHandler> link_;
};

TEST_F(SkypeIntegrationTest, AttachesAndIntroducesItself) {
  // The peer runs with the handle "zoe", so the handle checked below comes from this peer and not
  // from a default.
  SkypeProcess skype(home_.root(), {"--handle", "zoe"});
  link_->EnsureSkypeRunningAndAttached(0);
  // The device names are asked last and without a wait; Skype answers in order.
  EXPECT_TRUE(loop_.WaitUntil([&] { return !link_->Told().FAudioIn.empty(); }, 5'000, 10));
  EXPECT_EQ(CurrentAppStatus(), AppStatus::Attached);
  EXPECT_EQ(link_->Told().FCurrentUserHandle, "zoe");
  EXPECT_EQ(link_->Told().FProtocol, 5);
  EXPECT_EQ(link_->Told().FConnStatus, "ONLINE");
  EXPECT_EQ(link_->Told().FIPCountry, "de");
  EXPECT_EQ(link_->DisplayName("bob"), "Bob Builder");
  EXPECT_EQ(link_->Told().FAudioIn, "USB Headset Mono");
  // An empty FLastError means that no command of the attach sequence failed.
  EXPECT_EQ(link_->State().FLastError, "");
  const std::string log = Log();
  for (const char* line :
       {"<- NAME Dravenly", "<- PROTOCOL 5", "<- GET SKYPEVERSION", "<- GET CONNSTATUS",
        "<- GET CURRENTUSERHANDLE", "<- GET PROFILE IPCOUNTRY", "<- SEARCH FRIENDS",
        "<- GET USER bob FULLNAME", "<- SEARCH VOICEMAILS", "<- GET AUDIO_OUT", "<- GET AUDIO_IN"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SkypeIntegrationTest, StartsSkypeWhenItIsNotRunning) {
  const std::string control = home_.root() + "/skype.ctl";
  // Set before the link starts the peer so that the started process inherits them. They are
  // removed again right after, so later tests that start their own peers do not get them.
  setenv("SKYPE_SIM_CONTROL", control.c_str(), 1);
  setenv("SKYPE_SIM_LOG", (home_.root() + "/skype.log").c_str(), 1);
  // No peer is running here. The link has to find Skype through this SkypePath value, which points
  // at the peer program built next to the tests.
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Skype\\Phone",
                              platform::RegAccess::Create)
      ->WriteString("SkypePath", platform::ProgramFolder() + "skype");
  link_->EnsureSkypeRunningAndAttached(0);
  unsetenv("SKYPE_SIM_CONTROL");
  unsetenv("SKYPE_SIM_LOG");
  EXPECT_TRUE(link_->State().FWeStartedSkype);
  EXPECT_EQ(CurrentAppStatus(), AppStatus::Attached);
  EXPECT_NE(Log().find("<- NAME Dravenly"), std::string::npos);
  // It is ours to stop: ask it to quit and wait until it has.
  SkypeProcess::WaitUntilAnswering(control);
  ASSERT_EQ(SkypeProcess::Control(control, "quit").rfind("ok", 0), 0u);
  // Passes once the link finds no Skype main window, which shows that the peer has really gone.
  EXPECT_TRUE(loop_.WaitUntil([&] { return !link_->GetSkypeMainWindowHandle(); }, 3'000, 10));
}

TEST_F(SkypeIntegrationTest, WaitsForTheUserToAllow) {
  // The peer keeps the attach pending for 1500 ms; the 10000 ms budget leaves room for that delay.
  SkypeProcess skype(home_.root(), {"--attach", "pending", "--pending-ms", "1500"});
  EXPECT_TRUE(link_->AttachToSkype(10'000));
  EXPECT_EQ(CurrentAppStatus(), AppStatus::Attached);
  EXPECT_NE(Log().find("attach " + std::to_string(link_->message_window()) + " 1"), std::string::npos);
}

// Every client of the display sees Discover; one that answers at once with a
// window of its own (of Skype's class, even) must not become Skype.
TEST_F(SkypeIntegrationTest, AStrangerAnsweringDiscoverIsNotTakenForSkype) {
  SkypeProcess skype(home_.root(), {});
  auto stranger = platform::OpenX11Desktop(loop_);
  const uint32_t discover = stranger->RegisterMessage(kDiscoverMessage);
  const uint32_t attach = stranger->RegisterMessage(kAttachMessage);
  // Set before any message can reach the handler. The lambda captures it by reference, so it sees
  // the real window id.
  platform::DesktopWindow impostor = 0;
  int answers = 0;
  impostor = stranger->CreateWindow(kSkypeMainWindowClass, "Skype - mallory",
                                    {[&](uint32_t message, uint32_t wparam, uint32_t) {
                                       // The handler answers every Discover with an attach naming
                                       // the impostor window, but skips a Discover whose wparam is
                                       // the impostor itself.
                                       if (message != discover || wparam == impostor) return;
                                       stranger->PostMessage(wparam, attach, impostor, 0);
                                       ++answers;
                                     },
                                     {},
                                     {}});
  // Four rounds give the impostor's early answer several chances to win the race against the real
  // peer.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(link_->AttachToSkype(5'000));
    EXPECT_NE(link_->State().SkypeAPIWindowHandle, impostor);
    EXPECT_EQ(platform::ProcessImageName(desktop_->OwnerProcess(link_->State().SkypeAPIWindowHandle)),
              "skype");
  }
  // Shows that the impostor really answered, so the checks above are not passed by default.
  EXPECT_GT(answers, 0);
  // Texts from the impostor never reach the link.
  stranger->SendCopyData(impostor, link_->message_window(), "CONNSTATUS OFFLINE");
  // The round trip gives the forged text time to reach the link before the status is checked.
  link_->SendCommandAndWait("GET", "CONNSTATUS", "CONNSTATUS");
  EXPECT_EQ(link_->Told().FConnStatus, "ONLINE");
}

TEST_F(SkypeIntegrationTest, RefusedStaysUnattached) {
  SkypeProcess skype(home_.root(), {"--attach", "refuse"});
  EXPECT_FALSE(link_->AttachToSkype(2'000));
  EXPECT_EQ(link_->State().last_attach_answer, 2);
  EXPECT_EQ(CurrentAppStatus(), AppStatus::CannotAttach);
}

TEST_F(SkypeIntegrationTest, ClosesTheGettingStartedWindow) {
  SkypeProcess skype(home_.root(), {});
  ASSERT_TRUE(link_->AttachToSkype(5'000));
  skype.Control("show-window getting-started");
  // The peer was told to show the window, so the check below can only pass if the link closes it
  // while handling its next command.
  ASSERT_TRUE(desktop_->FindWindowByClass(kSkypeGettingStartedClass));
  link_->SendCommandAndWait("GET", "SKYPEVERSION", "SKYPEVERSION");
  EXPECT_FALSE(desktop_->FindWindowByClass(kSkypeGettingStartedClass));
  EXPECT_EQ(link_->Told().FSkypeVersion, "8.110.0.215");
}

TEST_F(SkypeIntegrationTest, SkypeQuittingAndComingBack) {
  {
    SkypeProcess skype(home_.root(), {});
    link_->EnsureSkypeRunningAndAttached(0);
    ASSERT_EQ(CurrentAppStatus(), AppStatus::Attached);
  }  // quits
  link_->OnPingTimer();
  EXPECT_EQ(CurrentAppStatus(), AppStatus::SkypeNotRunning);
  EXPECT_FALSE(link_->State().FAttached);

  // One ping finds the new peer and attaches again. "alice" is the peer's handle when none is
  // given.
  SkypeProcess again(home_.root(), {});
  link_->OnPingTimer();
  EXPECT_EQ(CurrentAppStatus(), AppStatus::Attached);
  EXPECT_TRUE(link_->State().FAttached);
  EXPECT_EQ(link_->Told().FCurrentUserHandle, "alice");
  EXPECT_EQ(again.Control("status").rfind("ok attached=1", 0), 0u);
}

TEST_F(SkypeIntegrationTest, RepliesThatNeverComeAndErrorReplies) {
  SkypeProcess skype(home_.root(), {});
  ASSERT_TRUE(link_->AttachToSkype(5'000));
  link_->SendCommandAndWait("GET", "USER", "USER");
  EXPECT_EQ(link_->State().FLastError, "Invalid user (8)");
  skype.Control("hang 6");
  link_->SendCommandAndWait("GET", "SKYPEVERSION", "SKYPEVERSION");
  EXPECT_EQ(link_->State().FLastError,
            "Timed out waiting for response from Skype to command: GET SKYPEVERSION");
}

// On X11 Skype decides on NAME: "ERROR 68" refuses the link; "CONNSTATUS
// OFFLINE" means not logged in yet, and the link asks again a second later.
TEST_F(SkypeIntegrationTest, SkypesAnswerToTheNameDecidesTheLink) {
  // control_before goes to the peer before the link sends anything. control_after_second_name is
  // sent by the watch window once two NAMEs are in the log. min_names and max_names allow for
  // timing differences between runs.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* control_before;
    const char* control_after_second_name;
    bool attached;
    size_t min_names, max_names;
  };
  const Case cases[] = {
      {"refused from the start", {"--name-answer", "refuse"}, nullptr, nullptr, false, 1, 1},
      {"refused when told", {}, "name-answer refuse", nullptr, false, 1, 1},
      {"not logged in, then on line", {}, "connstatus OFFLINE", "connstatus ONLINE", true, 3, 4},
      {"logging in", {"--offline-ms", "2000"}, nullptr, nullptr, true, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new peer that writes the same log, so the old log is removed to start the
    // count at zero.
    std::remove((home_.root() + "/skype.log").c_str());
    auto names = [this] {
      const std::string log = Log();
      size_t count = 0;
      // Starting the next search one past each hit counts every NAME line once.
      for (size_t at = 0; (at = log.find("<- NAME Dravenly", at)) != std::string::npos; ++at) ++count;
      return count;
    };
    SkypeProcess skype(home_.root(), c.args);
    if (c.control_before) {
      ASSERT_EQ(skype.Control(c.control_before), "ok");
    }
    // Skype changes its mind once the link has asked twice.
    const platform::WindowHandle watch = loop_.CreateWindow([&](const platform::Message& m) {
      if (m.id != platform::kWmTimer || names() < 2) return intptr_t{0};
      loop_.KillTimer(m.window, m.wparam);
      EXPECT_EQ(skype.Control(c.control_after_second_name), "ok");
      return intptr_t{0};
    });
    if (c.control_after_second_name) loop_.SetTimer(watch, 1, 50);
    if (c.attached) {
      link_->EnsureSkypeRunningAndAttached(1);
    } else {
      EXPECT_THROW(link_->EnsureSkypeRunningAndAttached(1), SkypeLinkError);
    }
    // Destroyed before `skype` leaves scope, because the handler refers to it.
    loop_.DestroyWindow(watch);
    EXPECT_EQ(link_->State().FAttached, c.attached);
    EXPECT_EQ(CurrentAppStatus(), c.attached ? AppStatus::Attached : AppStatus::CannotAttach);
    EXPECT_EQ(link_->State().FLastError, c.attached ? "" : "Access denied (68)");
    EXPECT_GE(names(), c.min_names) << Log();
    EXPECT_LE(names(), c.max_names) << Log();
    // PROTOCOL follows only an accepted NAME.
    EXPECT_EQ(Log().find("<- PROTOCOL") != std::string::npos, c.attached);  // a refused link says no more
  }
}

// Once the user allows it, the ping's re-attach gets the link up.
TEST_F(SkypeIntegrationTest, ARefusedNameIsAskedAgainByThePing) {
  SkypeProcess skype(home_.root(), {"--name-answer", "refuse"});
  // The first ping after the refusal leaves the link unattached. Once the peer accepts names, the
  // next ping sends NAME again and attaches.
  EXPECT_THROW(link_->EnsureSkypeRunningAndAttached(0), SkypeLinkError);
  link_->OnPingTimer();
  EXPECT_FALSE(link_->State().FAttached);
  EXPECT_EQ(CurrentAppStatus(), AppStatus::CannotAttach);
  ASSERT_EQ(skype.Control("name-answer ok"), "ok");
  link_->OnPingTimer();
  EXPECT_TRUE(link_->State().FAttached);
  EXPECT_EQ(CurrentAppStatus(), AppStatus::Attached);
  EXPECT_EQ(link_->Told().FCurrentUserHandle, "alice");
}

// The program's exit code tells scripts what Skype said.
TEST_F(SkypeIntegrationTest, DravenlyctlSaysWhetherSkypeTookTheName) {
  const std::pair<const char*, int> cases[] = {{"ok", 0}, {"refuse", 4}};
  for (const auto& [answer, exit_code] : cases) {
    SCOPED_TRACE(answer);
    SkypeProcess skype(home_.root(), {"--name-answer", answer});
    EXPECT_EQ(RunDravenlyctlSkype().exit_code, exit_code);
  }
}

// A friend's name is whatever its owner typed: what dravenlyctl prints of it
// sends no control characters to the user's terminal.
TEST_F(SkypeIntegrationTest, DravenlyctlPrintsSkypesTextsWithoutControlCharacters) {
  SkypeProcess skype(home_.root(), {});
  // The friend's full name holds raw ESC and BEL bytes.
  ASSERT_EQ(skype.Control("friend mallory Mal\x1b]2;owned\x07lory").rfind("ok", 0), 0u);
  const DravenlyctlRun run = RunDravenlyctlSkype();
  EXPECT_EQ(run.exit_code, 0);
  // Expected form: two spaces, the handle, a tab, then the name with each control byte written as
  // "\x" plus two hex digits, then a tab.
  EXPECT_NE(run.printed.find("  mallory\tMal\\x1b]2;owned\\x07lory\t"), std::string::npos) << run.printed;
  EXPECT_EQ(run.printed.find_first_of("\x1b\x07"), std::string::npos);
}

TEST_F(SkypeIntegrationTest, MalformedTextIsCutAtTheBadByte) {
  SkypeProcess skype(home_.root(), {});
  ASSERT_TRUE(link_->AttachToSkype(5'000));
  // dave's name breaks after "Dav". Waiting for erin's notification, which is sent second, gives
  // dave's time to be handled before it is checked.
  skype.Control("notify USER dave FULLNAME Dav\\xc3e Smith");
  skype.Control("notify USER erin FULLNAME Erin");
  EXPECT_TRUE(loop_.WaitUntil([&] { return link_->DisplayName("erin") == "Erin"; }, 1'000, 10));
  EXPECT_EQ(link_->DisplayName("dave"), "Dav");
}

}  // namespace
}  // namespace dravenly
