/*
 * Tests RecordingWarnings::Step, which is called once per poll with a WarningInputs snapshot. It
 * returns a WarningAction that says whether to show, hide or leave the warning balloon, gives the
 * balloon's text, and says whether to hang up. Between steps it keeps the tick at which monitoring
 * of the shown call began, one-shot flags, repeat times, and a hang-up allowed once per program.
 * Each test therefore feeds steps in time order and uses a fresh instance where it needs clean
 * state. Log lines go to the diagnostic log at a level read from the registry, and the tests count
 * them in the log file.
 */
#include "callwindow/recording_warnings.h"

#include "core/diagnostic_log.h"
#include "core_fixture.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using Balloon = WarningAction::Balloon;

const platform::OleDate kStart{46027.375};
constexpr uint64_t kTick0 = 5'000'000;  // the tick when monitoring began

// Balloon texts are compared exactly, line breaks and double spaces included.
const char kPoorText[] =
    "WARNING: This PC is having difficulty recording the call, due to either a) too many other applications "
    "running or b) insufficient CPU speed.  Please close other applications that are not needed.\r\n\r\n"
    "See the \"Advanced\" tab for recording statistics.";
const char kFairText[] =
    "WARNING: Please close other applications in order to obtain the best possible recording quality.\r\n\r\n"
    "See the \"Advanced\" tab for recording statistics.";
const char kFailureText[] =
    "WARNING: Recording has stopped due to an internal error - please restart your system and contact "
    "support "
    "if the problem recurs.";
const char kMemoryText[] =
    "WARNING: Recording is not working correctly due to an internal error - please restart your system and "
    "contact support if the problem recurs.";
const char kNoAudioText[] =
    "WARNING: No audio detected for last 30 seconds.  Recording may not be working correctly.  If so, stop "
    "the call, close and restart then try again.";

class RecordingWarningsTest : public CoreTest {
 protected:
  // The "Showing ..." lines are level 2; tests may raise it before the first line.
  RecordingWarningsTest() { SetLogLevel(2); }
  static void SetLogLevel(uint32_t level) {
    // Writes the log level where the diagnostic log reads it, creating the key if needed.
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                platform::RegAccess::Create)
        ->WriteDword("LogLevel", level);
  }
  // A healthy recording of call "7", `ms` after monitoring began; the
  // recording started with the monitoring and has heard both sides.
  static WarningInputs At(uint64_t ms) {
    WarningInputs in;
    in.recording = true;
    in.shown_call_id = "7";
    in.now_ms = kTick0 + ms;
    in.start_time = kStart;
    // Wall time moves with the tick, so the recording's start equals the monitoring's start.
    in.now = kStart.PlusSeconds(ms / 1000.0);
    in.local_side_changed_since_start = true;
    // Audio heard at this very tick keeps the no-audio warning away.
    in.last_audio_activity_ms = in.now_ms;
    return in;
  }
  static WarningInputs Poor(uint64_t ms) {
    WarningInputs in = At(ms);
    // 60 % is the lowest poor percentage.
    in.buffer_pct = 60;
    return in;
  }
  std::string LogText() const { return testing::ReadFile(home_.documents() + "/dravenly.log"); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Searching on from at + 1 counts overlapping matches too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  RecordingWarnings warnings_;
};

TEST_F(RecordingWarningsTest, TitleAndTimeOut) {
  EXPECT_STREQ(RecordingWarnings::kBalloonTitle, "Recording Warning");
  EXPECT_EQ(RecordingWarnings::kBalloonTimeoutMs, 60000);
}

TEST_F(RecordingWarningsTest, BalloonsWaitTwentySecondsOfMonitoring) {
  // The first step starts the monitoring. Balloons wait until a full 20000 ms has passed, then
  // show once.
  EXPECT_EQ(warnings_.Step(Poor(0)).balloon, Balloon::Leave);
  EXPECT_EQ(warnings_.Step(Poor(19999)).balloon, Balloon::Leave);
  const WarningAction shown = warnings_.Step(Poor(20000));
  EXPECT_EQ(shown.balloon, Balloon::Show);
  EXPECT_EQ(shown.text, kPoorText);
  EXPECT_EQ(warnings_.Step(Poor(20040)).balloon, Balloon::Leave) << "once per monitoring";
  // At log level 2, the showing is logged together with the buffer percentage.
  EXPECT_NE(LogText().find("Showing poor health warning: FBufPctFull = 60"), std::string::npos) << LogText();

  // Another call shown: its own 20 s and its own one-shot.
  WarningInputs other = Poor(30000);
  other.shown_call_id = "8";
  EXPECT_EQ(warnings_.Step(other).balloon, Balloon::Leave);
  // The new call's 20 s run from its first step at 30000 ms, so it shows at 50000 ms.
  other.now_ms += 19999;
  EXPECT_EQ(warnings_.Step(other).balloon, Balloon::Leave);
  other.now_ms += 1;
  EXPECT_EQ(warnings_.Step(other).text, kPoorText);
}

TEST_F(RecordingWarningsTest, OneShotsAreClearedWhileNotRecordingOrPaused) {
  struct Case {
    const char* what;
    bool recording, paused;
  } cases[] = {{"stopped", false, false}, {"paused", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWarnings warnings;
    warnings.Step(Poor(0));
    ASSERT_EQ(warnings.Step(Poor(20000)).balloon, Balloon::Show);
    ASSERT_EQ(warnings.Step(Poor(21000)).balloon, Balloon::Leave);
    // A step that is not recording, or is paused, resets the one-shots but keeps the call's
    // monitoring start.
    WarningInputs idle = Poor(22000);
    idle.recording = c.recording;
    idle.paused = c.paused;
    EXPECT_EQ(warnings.Step(idle).balloon, Balloon::Leave) << "nothing else happens";
    // Same call again: the monitoring's 20 s have passed, the one-shot is back.
    EXPECT_EQ(warnings.Step(Poor(23000)).text, kPoorText);
  }
}

TEST_F(RecordingWarningsTest, AtMostOneWarningByPriority) {
  struct Case {
    bool failed, memory;
    int pct;
    const char* text;
  } cases[] = {
      {true, true, 100, kFailureText}, {false, true, 100, kMemoryText}, {false, false, 100, kPoorText},
      {false, false, 60, kPoorText},   {false, false, 59, kFairText},   {false, false, 30, kFairText},
  };
  // The priority order is recording failure, memory error, poor (60 % and up), then fair (30 to 59
  // %). Only the first text that applies is shown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.pct);
    RecordingWarnings warnings;
    WarningInputs in = At(0);
    in.recording_failed = c.failed;
    in.memory_error = c.memory;
    in.buffer_pct = c.pct;
    // This is a fresh instance per case: the first step starts monitoring, and the step 20 s later
    // shows.
    warnings.Step(in);
    in = At(20000);
    in.recording_failed = c.failed;
    in.memory_error = c.memory;
    in.buffer_pct = c.pct;
    const WarningAction action = warnings.Step(in);
    EXPECT_EQ(action.balloon, Balloon::Show);
    EXPECT_EQ(action.text, c.text);
  }
  // 29 % falls through to the audio check, which sees recent audio.
  WarningInputs quiet = At(40000);
  quiet.buffer_pct = 29;
  RecordingWarnings warnings;
  EXPECT_EQ(warnings.Step(quiet).balloon, Balloon::Leave);
  // With no warning due once the 20 s have passed, the balloon is told to hide instead of being
  // left.
  quiet.now_ms += 20000;
  quiet.last_audio_activity_ms = quiet.now_ms;
  EXPECT_EQ(warnings.Step(quiet).balloon, Balloon::Hide);
}

TEST_F(RecordingWarningsTest, RepeatsFailureOncePerMonitoringAndMemoryEverySeventySeconds) {
  std::vector<std::pair<uint64_t, Balloon>> failure = {
      {0, Balloon::Leave}, {20000, Balloon::Show}, {90000, Balloon::Leave}, {500000, Balloon::Leave}};
  // A failure shows once per monitoring: it does not show again at 90000 or 500000 ms, and it is
  // logged once.
  for (const auto& [ms, balloon] : failure) {
    WarningInputs in = At(ms);
    in.recording_failed = true;
    EXPECT_EQ(warnings_.Step(in).balloon, balloon) << ms;
  }
  EXPECT_EQ(Count(LogText(), "Showing failure warning"), 1u);

  RecordingWarnings memory_warnings;
  std::vector<std::pair<uint64_t, Balloon>> memory = {{0, Balloon::Leave},      {20000, Balloon::Show},
                                                      {89999, Balloon::Leave},  {90000, Balloon::Show},
                                                      {100000, Balloon::Leave}, {160000, Balloon::Show}};
  // Memory errors repeat 70000 ms after the last showing: at 20000, at 90000 (not 89999), then at
  // 160000, logged three times.
  for (const auto& [ms, balloon] : memory) {
    WarningInputs in = At(ms);
    in.memory_error = true;
    EXPECT_EQ(memory_warnings.Step(in).balloon, balloon) << ms;
  }
  EXPECT_EQ(Count(LogText(), "Showing memory error warning"), 3u);
}

TEST_F(RecordingWarningsTest, NoAudioWarningAfterThirtySilentSecondsEveryTwoMinutes) {
  struct Step {
    uint64_t ms;
    std::optional<uint64_t> audio_ms;  // last audio activity, after monitoring began
    Balloon balloon;
  } steps[] = {
      {0, std::nullopt, Balloon::Leave},     // inside the 20 s
      {25000, std::nullopt, Balloon::Hide},  // running 29 s or less
      {29400, std::nullopt, Balloon::Hide},  // 29.4 s rounds to 29
      {30000, 0, Balloon::Hide},             // audio 30 s ago counts as recent
      {30001, 0, Balloon::Show},             // silent for longer
      {100000, 0, Balloon::Leave},           // within two minutes of the last one
      {140000, 139000, Balloon::Hide},       // sound came back
      {170000, 139000, Balloon::Show},       // silent again, 120 s after the first
      {289999, 139000, Balloon::Leave},
      {290000, 139000, Balloon::Show},
  };
  // With no audio ever heard, silence counts from the start. It is rounded to whole seconds and
  // must exceed 30: 30000 ms is still recent, 30001 warns. A repeat needs 120000 ms since the last
  // showing, so 100000 is left alone, 170000 shows, 289999 is too soon and 290000 shows.
  for (const Step& s : steps) {
    WarningInputs in = At(s.ms);
    in.last_audio_activity_ms = s.audio_ms ? std::optional<uint64_t>(kTick0 + *s.audio_ms) : std::nullopt;
    const WarningAction action = warnings_.Step(in);
    EXPECT_EQ(action.balloon, s.balloon) << s.ms;
    if (action.balloon == Balloon::Show) {
      EXPECT_EQ(action.text, kNoAudioText);
    }
  }
  EXPECT_EQ(Count(LogText(), "Showing \"no audio activity\" warning"), 3u);
}

TEST_F(RecordingWarningsTest, SilentMicHangsUpOncePerProgram) {
  struct Step {
    double seconds;  // since the recording started
    bool hang_up;
  } steps[] = {{4.4, false}, {4.6, true}, {5.0, false}, {9.0, false}};
  for (const Step& s : steps) {
    // The wall time since the recording started decides: at 4.4 s it is too early, at 4.6 s the
    // call hangs up, and it never hangs up again in this program.
    WarningInputs in = At(static_cast<uint64_t>(s.seconds * 1000));
    in.now = kStart.PlusSeconds(s.seconds);
    in.local_side_changed_since_start = false;
    EXPECT_EQ(warnings_.Step(in).hang_up, s.hang_up) << s.seconds;
  }
  // A later call, silent too: logged, never hung up again.
  WarningInputs later = At(600000);
  later.shown_call_id = "9";
  later.local_side_changed_since_start = false;
  // A later silent call is logged, but the once-per-program hang-up is already spent.
  EXPECT_FALSE(warnings_.Step(later).hang_up);
  // The local side speaking: nothing at all.
  later.local_side_changed_since_start = true;
  EXPECT_FALSE(warnings_.Step(later).hang_up);

  const std::string log = LogText();
  EXPECT_EQ(Count(log, "No mic samples in this call"), 4u) << log;
  EXPECT_EQ(Count(log, "Doing preventative hangup"), 1u) << log;
  EXPECT_EQ(log.find("CallHasBeenRecordingForMoreThan5Seconds"), std::string::npos) << "level 4 only";
}

TEST_F(RecordingWarningsTest, NoHangUpWhileTheCaptureLibraryIsNotInSkype) {
  WarningInputs in = At(6000);
  in.local_side_changed_since_start = false;
  in.capture_injected = false;
  // Without the capture library in Skype there is no hang-up. The reason is logged once for the
  // call despite repeated steps.
  EXPECT_FALSE(warnings_.Step(in).hang_up);
  EXPECT_FALSE(warnings_.Step(in).hang_up);
  const std::string log = LogText();
  // Said once a call: the window asks 25 times a second.
  EXPECT_EQ(
      Count(log,
            "No mic samples in this call, but the capture library is not in Skype: no preventative hangup"),
      1u)
      << log;
  EXPECT_EQ(Count(log, "Doing preventative hangup"), 0u);

  // The once-per-program hang-up was not spent.
  in.capture_injected = true;
  // That refusal did not use up the hang-up: with injection it comes at once, then never again.
  EXPECT_TRUE(warnings_.Step(in).hang_up);
  EXPECT_FALSE(warnings_.Step(in).hang_up);
}

TEST_F(RecordingWarningsTest, NonsenseStartTimeIsNeverALongSilentRecording) {
  // A zero start date, or one an hour after now, never counts as recording for long. There is no
  // hang-up, and with no audio ever heard the balloon only hides.
  for (const platform::OleDate start : {platform::OleDate{}, kStart.PlusSeconds(3600)}) {
    WarningInputs in = At(60000);
    in.start_time = start;
    in.local_side_changed_since_start = false;
    in.last_audio_activity_ms.reset();
    RecordingWarnings warnings;
    // Starts the monitoring, so the later step falls past the 20 s.
    warnings.Step(At(0));
    const WarningAction action = warnings.Step(in);
    EXPECT_FALSE(action.hang_up);
    EXPECT_EQ(action.balloon, Balloon::Hide);
  }
}

TEST_F(RecordingWarningsTest, RunningTimeLinesOnlyAboveLevelThree) {
  // At level 4 the running-time lines appear, with the seconds since the start being 6 at 6000 ms.
  SetLogLevel(4);
  warnings_.Step(At(6000));
  const std::string log = LogText();
  EXPECT_NE(log.find("CallHasBeenRecordingForMoreThan5Seconds: timeSinceStartRec = "), std::string::npos)
      << log;
  EXPECT_NE(log.find("CallHasBeenRecordingForMoreThan5Seconds: secsSinceStartRec = 6"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace dravenly
