/*
 * Drives MainWindowCore through its message loop. Create builds the core against the loop, the
 * program's own windows and the fake Skype environment, and FormCreate then registers the form
 * handle. The core starts only when its startup timer fires inside
 * WaitProcessingMessages(kStartupDelayMs), so tests that need the handler wait out that delay
 * first. RecordingMainView records what the core asks of the form, so polling rates, events and
 * close requests can be counted. Quit and shutdown are seen through process-wide state
 * (GQuitRequested, GShutdownStarted, GOmbrelHandler, GCallWindowFormHandle), which the fixture
 * resets around each test.
 */
#include "callwindow/main_window_core.h"

#include <optional>

#include "core/ombrel_addin.h"
#include "core/ombrel_handler.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

// The form's side, recorded.
class RecordingMainView final : public MainWindowView {
 public:
  void Refresh() override { ++refreshes; }
  void RecordingStarted() override { events.push_back("recording started"); }
  void RecordingStopped() override { events.push_back("recording stopped"); }
  // Answers without a dialog, so any stop question the core raises goes straight on.
  StopRecordingChoice AskHowToStopRecording() override { return StopRecordingChoice::KeepAndPause; }
  void HideTrayIconUnlessCallShown() override { events.push_back("hide tray icon"); }
  void Poll() override {
    ++polls;
    // A throwing poll lets a test check that the core reports the exception once and stops its
    // timer.
    if (fail_poll) throw std::runtime_error("the record is torn");
  }
  bool CloseOtherWindows() override {
    ++close_requests;
    // With a clock set, the tick of the latest close request shows how soon after Quit the
    // shutdown began asking.
    if (clock) last_close_tick = clock->TickCount();
    // Returning false keeps the shutdown waiting and asking again.
    return windows_closed;
  }

  int refreshes = 0;
  int polls = 0;
  int close_requests = 0;
  bool fail_poll = false;
  bool windows_closed = true;
  std::vector<std::string> events;
  platform::Clock* clock = nullptr;
  uint32_t last_close_tick = 0;
};

class MainWindowCoreTest : public SkypeTest {
 protected:
  // The flags are process-wide and an earlier test may have left them set. The fake Skype is
  // started before any core exists, so the core's attach finds it running.
  MainWindowCoreTest() {
    GShutdownStarted = false;
    GQuitRequested = false;
    skype_.Start();
  }
  ~MainWindowCoreTest() override {
    // The core goes first, while the fake Skype still exists. Destroying it can set
    // GShutdownStarted, so the flags are cleared afterwards.
    window_.reset();
    GShutdownStarted = false;
    GQuitRequested = false;
  }

  MainWindowCore& Create() {
    // FormCreate must follow construction at once. Right after it the form handle is set but the
    // core has not started. The returned reference lives until window_ is reset.
    window_.emplace(MainWindowServices{loop_, own_windows_, skype_.Environment()}, view_);
    window_->FormCreate();
    return *window_;
  }
  // The shown call as call tracking publishes it, then the refresh it posts.
  void ShowCall(const std::string& call_id, const std::string& status) {
    TRecMonChannel channel;
    RecMonCallDetails details;
    details.call_id = call_id;
    details.status = status;
    // Call tracking stamps a call's end.
    if (status == "FINISHED") details.status_time = platform::OleDate{46027.4};
    details.parties[0] = "bob";
    ASSERT_TRUE(channel.PublishCallDetails(details, RecordingRuns::No));
    // The published details reach the core only through this refresh message, so it is posted and
    // processed before returning.
    loop_.Post(GCallWindowFormHandle, kMsgRefreshCallWindow);
    loop_.ProcessMessages();
  }
  int PollsIn(uint32_t ms) {
    // Counts by difference, so polls made earlier in the same test do not matter.
    const int before = view_.polls;
    loop_.WaitProcessingMessages(ms);
    return view_.polls - before;
  }

  RecordingMainView view_;
  std::optional<MainWindowCore> window_;
};

TEST_F(MainWindowCoreTest, TheCoreStartsFromTheStartupTimerOnceTheLoopRuns) {
  MainWindowCore& window = Create();
  EXPECT_TRUE(GCallWindowFormHandle);
  EXPECT_FALSE(window.Started());
  EXPECT_EQ(GOmbrelAddin, nullptr);

  // One startup delay of loop processing starts the core, creates the handler, refreshes the view
  // and shows no message.
  loop_.WaitProcessingMessages(MainWindowCore::kStartupDelayMs);
  EXPECT_TRUE(window.Started());
  ASSERT_NE(GOmbrelHandler, nullptr);
  EXPECT_GE(view_.refreshes, 1);
  EXPECT_TRUE(ui_.messages().empty());

  window_.reset();
  EXPECT_FALSE(GCallWindowFormHandle);
  EXPECT_EQ(GOmbrelHandler, nullptr);
}

TEST_F(MainWindowCoreTest, PollsOftenOnlyWhileARecordingIsMonitored) {
  MainWindowCore& window = Create();
  EXPECT_EQ(PollsIn(3000), 0) << "no polling before the window was shown";
  // EnablePolling gives one poll a second: 3 in 3000 ms.
  window.EnablePolling();
  EXPECT_EQ(PollsIn(3000), 3);

  // A started recording raises the rate to one poll every 40 ms (25 in 1000 ms). After the stop it
  // falls back to once a second (2 in 2000 ms). The view gets each event in the order posted.
  loop_.Post(GCallWindowFormHandle, kMsgRecordingStarted);
  EXPECT_EQ(PollsIn(1000), 25);
  EXPECT_TRUE(window.Monitoring());
  loop_.Post(GCallWindowFormHandle, kMsgRecordingStopped);
  EXPECT_EQ(PollsIn(2000), 2);
  loop_.Post(GCallWindowFormHandle, kMsgHideTrayIcon);
  loop_.ProcessMessages();
  EXPECT_EQ(view_.events,
            (std::vector<std::string>{"recording started", "recording stopped", "hide tray icon"}));
}

TEST_F(MainWindowCoreTest, AFailingPollIsShownOnceAndStopsThePolling) {
  MainWindowCore& window = Create();
  window.EnablePolling();
  view_.fail_poll = true;
  // Only one poll happens in 5000 ms at the one-a-second rate, because the first exception stops
  // the timer. Its text follows a fixed prefix.
  EXPECT_EQ(PollsIn(5000), 1);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, "Exception Occurred in OnTimer: the record is torn");
}

TEST_F(MainWindowCoreTest, QuitIsRefusedDuringACallAndEndsTheProgramAfterIt) {
  MainWindowCore& window = Create();
  loop_.WaitProcessingMessages(MainWindowCore::kStartupDelayMs);
  ShowCall("7", "INPROGRESS");
  ASSERT_TRUE(window.Handler().CallInProgress());

  // During a call, Quit returns false, says why, and leaves the flags and the handler alone.
  EXPECT_FALSE(window.Quit());
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, "Please finish the call before quitting Dravenly.");
  EXPECT_FALSE(GQuitRequested);
  EXPECT_NE(GOmbrelHandler, nullptr);

  ShowCall("7", "FINISHED");
  // Once the call is finished, Quit succeeds and the shutdown has already run when it returns,
  // with no loop processing in between.
  EXPECT_TRUE(window.Quit());
  EXPECT_TRUE(GQuitRequested);
  EXPECT_TRUE(GShutdownStarted);
  EXPECT_EQ(GOmbrelHandler, nullptr);
}

// The silent-microphone rule must know whether the capture library is in
// Skype: refused injection is ordinary.
TEST_F(MainWindowCoreTest, KnowsWhetherTheCaptureLibraryIsInSkype) {
  for (const bool refused : {false, true}) {
    skype_.injection_refused = refused;
    MainWindowCore& window = Create();
    // Before the attach completes the core reports no injection. After it, the result follows
    // whether the fake Skype refused.
    EXPECT_FALSE(window.CaptureInjected());
    loop_.WaitUntil([] { return GOmbrelHandler && GOmbrelHandler->Skype().State().FAttached; }, 30'000, 100);
    EXPECT_EQ(window.CaptureInjected(), !refused);
    // Each pass builds a fresh core, so the old one and the flag its destruction sets are cleared
    // first.
    window_.reset();
    GShutdownStarted = false;
  }
}

// A Quit while a message box or dialog of the program still waits: the
// shutdown waits until they are gone, so no wait returns into freed objects.
TEST_F(MainWindowCoreTest, TheShutdownWaitsForTheOtherWindowsToClose) {
  MainWindowCore& window = Create();
  loop_.WaitProcessingMessages(MainWindowCore::kStartupDelayMs);
  view_.windows_closed = false;
  // Quit still returns true, but with windows left open the shutdown is held. The close request
  // repeats, more than once in 200 ms.
  EXPECT_TRUE(window.Quit());
  loop_.WaitProcessingMessages(200);
  EXPECT_FALSE(GShutdownStarted);
  EXPECT_NE(GOmbrelHandler, nullptr);
  EXPECT_GT(view_.close_requests, 1);

  // Once the windows close, the shutdown runs within 100 ms of loop processing.
  view_.windows_closed = true;
  loop_.WaitProcessingMessages(100);
  EXPECT_TRUE(GShutdownStarted);
  EXPECT_EQ(GOmbrelHandler, nullptr);
}

// Skype that never answers keeps an attach waiting for up to a minute: an
// ending does not sit it out.
TEST_F(MainWindowCoreTest, QuitEndsAWaitForSkypeAtOnce) {
  skype_.mode = testing::FakeSkype::AttachMode::Silent;
  MainWindowCore& window = Create();
  bool was_waiting = false;
  uint32_t quit_tick = 0;
  view_.clock = &loop_.clock();
  // A separate window's timer fires 5000 ms in, during the attach wait, and calls Quit from inside
  // the loop. It kills itself first, so it fires once.
  const platform::WindowHandle quitter = loop_.CreateWindow([&](const platform::Message& message) {
    if (message.id != platform::kWmTimer) return intptr_t{0};
    loop_.KillTimer(message.window, 1);
    was_waiting = GOmbrelHandler && GOmbrelHandler->Skype().Waiting();
    quit_tick = loop_.clock().TickCount();
    window.Quit();
    return intptr_t{0};
  });
  loop_.SetTimer(quitter, 1, 5000);
  loop_.WaitUntil([&] { return GQuitRequested; }, 10'000, 10);
  ASSERT_TRUE(was_waiting) << "the attach was not waiting when Quit came";
  // The 70 s bound covers the attach's own wait of up to a minute, so passing here only shows that
  // the shutdown began.
  ASSERT_TRUE(loop_.WaitUntil([] { return GShutdownStarted; }, 70'000, 10));
  // This is an unsigned difference: the last close request, made just before the shutdown, came
  // less than a second after Quit.
  EXPECT_LT(view_.last_close_tick - quit_tick, 1000u) << "the shutdown sat out the attach's wait";
  loop_.DestroyWindow(quitter);
}

// Log-out or a stop signal: an active call is filed, once, with no question.
TEST_F(MainWindowCoreTest, AnEndWithoutQuitShutsDownOnceWithoutAskingEvenDuringACall) {
  MainWindowCore& window = Create();
  loop_.WaitProcessingMessages(MainWindowCore::kStartupDelayMs);
  ShowCall("7", "INPROGRESS");
  // Ending without Quit shuts down at once, even during a call, and shows no message. A second end
  // and a later Quit ask nothing, and Quit reports success.
  window.EndedWithoutQuit();
  EXPECT_TRUE(GShutdownStarted);
  EXPECT_EQ(GOmbrelHandler, nullptr);
  EXPECT_TRUE(ui_.messages().empty());
  window.EndedWithoutQuit();
  EXPECT_TRUE(window.Quit());
  EXPECT_TRUE(ui_.messages().empty());
}

}  // namespace
}  // namespace dravenly
