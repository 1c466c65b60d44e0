// The dravenly program itself, as a user starts it: against the Skype peer
// on a private sound server and the test's X server. What the window shows
// is read from the desktop (its title, the windows a process owns) and from
// the diagnostic log; what was filed from the store and the recording.
// Real time: a few seconds of audio each.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "platform/desktop_windows.h"
#include "platform/registry.h"

namespace dravenly::capture_test {
namespace {

namespace fs = std::filesystem;

constexpr double kFarHz = 1000;
constexpr double kFarScale = 0.25;

class DravenlyProgramTest : public CaptureCommandTest {
 protected:
  void SetUp() override {
    CaptureCommandTest::SetUp();
    if (IsSkipped()) return;
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
    WriteWav(far_wav_, 44100, 2, 30, kFarHz, kFarScale);
    // The private sound server made a home of its own, which the program
    // inherits.
    documents_ = std::string(std::getenv("HOME")) + "/Documents";
    fs::create_directories(documents_);
    // The window's own progress lines are what the test reads of it.
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                platform::RegAccess::Create)
        ->WriteDword("LogLevel", 4);
    // A user who has allowed the program in Skype before: the start goes
    // straight to the link, whose attach the tests wait for.
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                platform::RegAccess::Create)
        ->WriteDword("GaveSkypePermissionFlag", 1);
    skype_ = std::make_unique<SkypeProcess>(home_.root(), std::vector<std::string>{});
    desktop_ = platform::OpenX11Desktop(loop_);
  }

  std::unique_ptr<Child> StartDravenly() {
    auto program = std::make_unique<Child>(std::vector<std::string>{platform::ProgramFolder() + "dravenly"});
    EXPECT_TRUE(loop_.WaitUntil(
        [&] { return skype_->Control("status").find("attached=1") != std::string::npos; }, kWaitMs, kPollMs))
        << program->output();
    return program;
  }
  // An incoming call from bob, answered, whose far party plays the tone.
  std::string AnsweredCall() {
    const std::string id = skype_->Control("call-in bob --wav " + far_wav_).substr(3);
    EXPECT_EQ(skype_->Control("answer " + id), "ok");
    return id;
  }
  // The titles of the top-level windows `pid` owns.
  std::vector<std::string> WindowTitles(pid_t pid) {
    std::vector<std::string> titles;
    for (const auto& window : desktop_->TopLevelWindows())
      if (window.pid == pid) titles.push_back(window.title);
    return titles;
  }
  bool HasWindowTitled(pid_t pid, const std::string& part) {
    for (const auto& title : WindowTitles(pid))
      if (title.find(part) != std::string::npos) return true;
    return false;
  }
  // The window is titled after the call: bob by his handle until Skype has
  // told his full name.
  bool WaitForCallWithBob(pid_t pid) {
    return loop_.WaitUntil(
        [&] {
          return HasWindowTitled(pid, "Call with bob") || HasWindowTitled(pid, "Call with Bob Builder");
        },
        kWaitMs, 100);
  }
  bool WaitForWindowTitled(pid_t pid, const std::string& part) {
    return loop_.WaitUntil([&] { return HasWindowTitled(pid, part); }, kWaitMs, 100);
  }
  std::string Log() { return testing::ReadFile(documents_ + "/dravenly.log"); }
  bool WaitForLog(const std::string& part) {
    return loop_.WaitUntil([&] { return Log().find(part) != std::string::npos; }, kWaitMs, 100);
  }
  std::string StoreList() {
    return capture_test::Run(platform::ProgramFolder() + "dravenlyctl store list 2>&1");
  }
  std::string FiledRecording() {
    for (const auto& entry : fs::recursive_directory_iterator(documents_))
      if (entry.path().filename().string().starts_with("Recording of Call")) return entry.path().string();
    return {};
  }

  const std::string far_wav_ = home_.root() + "/far.wav";
  std::string documents_;
  std::unique_ptr<platform::DesktopWindows> desktop_;
};

// A whole call: the window takes the call's title while it is recorded, the
// call is filed with its recording and is then among the previous calls.
TEST_F(DravenlyProgramTest, ACallIsShownRecordedAndFiled) {
  auto program = StartDravenly();
  const std::string id = AnsweredCall();
  ASSERT_TRUE(WaitForLog("Calling RefreshDisplay from WM_CALLWINDOW_REFRESH")) << Log();
  EXPECT_TRUE(WaitForCallWithBob(program->pid())) << ::testing::PrintToString(WindowTitles(program->pid()));
  ASSERT_TRUE(WaitForMoreUplink(3000));
  EXPECT_EQ(skype_->Control("hangup " + id), "ok");
  ASSERT_TRUE(loop_.WaitUntil([&] { return !FiledRecording().empty(); }, kWaitMs, 100)) << Log();
  EXPECT_TRUE(WaitForLog("TCallWindowForm_.RefreshDisplay: play button is enabled")) << Log();

  program->Signal(SIGTERM);
  EXPECT_EQ(program->Finish(), 0) << program->output();
  const std::string recording = FiledRecording();
  EXPECT_EQ(fs::path(recording).filename(), "Recording of Call from Bob Builder.mp3");
  const std::string listed = StoreList();
  EXPECT_NE(listed.find("1 of 1 records"), std::string::npos) << listed;
  const auto mix = Decoded(recording);
  EXPECT_GT(ToneAmplitudeAtEnd(mix, kFarHz, 1.0), 0.3 * kFarScale * 32767) << "bob is not in the recording";
}

// Log-out or kill mid-call: the program ends through its shutdown, which
// files the call in progress with its recording.
TEST_F(DravenlyProgramTest, AStopSignalDuringACallFilesIt) {
  auto program = StartDravenly();
  AnsweredCall();
  ASSERT_TRUE(WaitForCallWithBob(program->pid()));
  ASSERT_TRUE(WaitForMoreUplink(1500));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Finish(), 0) << program->output();
  EXPECT_NE(Log().find("the session ends without Quit"), std::string::npos) << Log();
  EXPECT_FALSE(FiledRecording().empty()) << Log();
  EXPECT_NE(StoreList().find("1 of 1 records"), std::string::npos);
}

// One copy per user: a second start says so in a box and opens no window of
// its own; a stop request ends it as well as the box's OK.
TEST_F(DravenlyProgramTest, ASecondStartShowsTheMessageAndNoWindow) {
  auto first = StartDravenly();
  Child second({platform::ProgramFolder() + "dravenly"});
  EXPECT_TRUE(WaitForWindowTitled(second.pid(), "Dravenly Call Recorder"))
      << ::testing::PrintToString(WindowTitles(second.pid()));
  EXPECT_FALSE(HasWindowTitled(second.pid(), "Call Details"));
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Finish(), 0) << second.output();
  EXPECT_EQ(second.output().find("Unhandled client message"), std::string::npos) << second.output();
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Finish(), 0) << first->output();
}

}  // namespace
}  // namespace dravenly::capture_test
