/*
 * Tests for TCallWindowHandler, built by Handler() on first use from the test's settings, status
 * board, the RecordingCore that writes each command down as a line, the ScriptedView and a reader
 * of ChannelStandIn. Publish writes a call into the channel record and sends
 * kMsgRefreshCallWindow, the way a new or changed call reaches the window, and Finish stamps the
 * record's call status time so the call shows as finished. The tests advance loop_'s clock to fire
 * the handler's timers, then check what the handler displays, the commands it sent the core, the
 * dialogs in ui_ and the options read back from the registry.
 */
#include "callwindow/call_window_handler.h"

#include <memory>

#include "call_window_fakes.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core_fixture.h"
#include "platform/atomic_file.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using platform::MessageBoxKind;

// The handler reads the program's status through this board, and the tests set status directly to
// pick a case.
class FixedStatus final : public AppStatusBoard {
 public:
  AppStatus Get() const override { return status; }
  void Set(AppStatus value) override { status = value; }
  AppStatus status = AppStatus::Attached;
};

class CallWindowHandlerTest : public CoreTest {
 protected:
  CallWindowHandlerTest() { BuildWebAddresses("en"); }

  // The handler is built lazily, so a test can change settings_, the channel or the registry
  // first, and Initialize then reads them; resetting handler_ forces a fresh build.
  TCallWindowHandler& Handler() {
    if (!handler_) {
      handler_ = std::make_unique<TCallWindowHandler>(
          CallWindowServices{loop_, settings_, status_, core_, view_, [this] { return channel_.Read(); }});
      handler_->Initialize();
    }
    return *handler_;
  }
  // What the Skype link does when a call comes or changes.
  void Publish(const std::string& id, std::vector<std::pair<std::string, std::string>> parties = {}) {
    channel_.ShowCall(id, std::move(parties));
    Handler().HandleMessage(kMsgRefreshCallWindow, 0);
  }
  void Finish() {
    // A call status time set to the clock's now is what turns the shown call into a finished one,
    // as the changed title shows.
    channel_.Record().SetCallStatusTime(loop_.clock().Now());
    Handler().HandleMessage(kMsgRefreshCallWindow, 0);
  }

  TOmbrelHelper settings_;
  FixedStatus status_;
  RecordingCore core_;
  ScriptedView view_;
  ChannelStandIn channel_;
  std::unique_ptr<TCallWindowHandler> handler_;
};

TEST_F(CallWindowHandlerTest, StartsWithNoCallAtTheDefaultLevel) {
  TCallWindowHandler& handler = Handler();
  EXPECT_TRUE(handler.Ready());
  EXPECT_FALSE(handler.CallShown());
  EXPECT_EQ(handler.Level(), 1);
  EXPECT_TRUE(handler.Visible());
  EXPECT_EQ(handler.FTitle(), "Call Details - Dravenly");
  EXPECT_EQ(handler.FSubject(), "Incoming Skype voice call");
  const CallWindowDisplay display = handler.Display();
  EXPECT_EQ(display.summary_lines[1], "Waiting for your next Skype call.");
  EXPECT_EQ(display.call_action_caption, "&Go to Skype");
  EXPECT_FALSE(display.subject_and_notes_editable);
  EXPECT_FALSE(display.can_play);
}

TEST_F(CallWindowHandlerTest, StartMinimizedStartsHidden) {
  // Set before Handler() builds the handler, so Initialize starts at level 0, hidden.
  settings_.FStartMinimized = true;
  EXPECT_EQ(Handler().Level(), 0);
}

TEST_F(CallWindowHandlerTest, ShowsTheCallTheChannelPublishesUntilItFinishes) {
  // Each pair is handle then name; the title uses the name, or the handle when the name is empty,
  // and skips a party with no handle: a, b, skipped, c gives "a, b and c".
  Publish("101", {{"a", ""}, {"bob", "b"}, {"", "ignored"}, {"c", "c"}});
  TCallWindowHandler& handler = Handler();
  EXPECT_EQ(handler.FCallId(), "101");
  EXPECT_EQ(handler.FTitle(), "Call with a, b and c - Dravenly");
  EXPECT_EQ(view_.refreshes, 1);
  const CallWindowDisplay during = handler.Display();
  EXPECT_EQ(during.call_action_caption, "Han&g Up");
  EXPECT_TRUE(during.call_action_enabled);
  EXPECT_FALSE(during.status_line_visible);
  EXPECT_TRUE(during.time_span_visible);
  EXPECT_EQ(during.time_span, "Commenced: 09:00");

  // Five minutes after the 09:00 start, the finished call spans 09:00 to 09:05.
  loop_.AdvanceTime(5 * 60 * 1000);
  Finish();
  EXPECT_EQ(handler.FTitle(), "Finished Call with a, b and c - Dravenly");
  const CallWindowDisplay after = handler.Display();
  EXPECT_EQ(after.time_span, "09:00 to 09:05");
  EXPECT_FALSE(after.call_action_enabled);
  EXPECT_EQ(after.summary_lines[1], "Details of the call have been placed in the following folder:");
}

TEST_F(CallWindowHandlerTest, AnUnreadableChannelKeepsTheLastFacts) {
  Publish("101", {{"a", ""}});
  // A read that fails returns nullopt, and the refresh keeps the call already shown.
  channel_.unreadable = true;
  Handler().HandleMessage(kMsgRefreshCallWindow, 0);
  EXPECT_EQ(Handler().FCallId(), "101");
  EXPECT_EQ(Handler().FTitle(), "Call with a - Dravenly");
}

TEST_F(CallWindowHandlerTest, TypedSubjectGoesToItsCallAfterOneQuietSecond) {
  Publish("101", {{"a", ""}});
  TCallWindowHandler& handler = Handler();
  // Each edit restarts a one-second quiet timer: the edit at 600 ms replaces "Bud", 999 ms later
  // nothing is sent, and at the full second only "Budget" goes to call 101.
  handler.SubjectEdited("Bud");
  loop_.AdvanceTime(600);
  handler.SubjectEdited("Budget");
  loop_.AdvanceTime(999);
  EXPECT_TRUE(core_.commands.empty());
  loop_.AdvanceTime(1);
  EXPECT_EQ(core_.commands, std::vector<std::string>{"subject 101 Budget"});
  EXPECT_EQ(handler.FTitle(), "Budget - Call with a - Dravenly");
  // The timer fires once, with no repeat sends.
  loop_.AdvanceTime(5000);
  EXPECT_EQ(core_.commands.size(), 1u);
}

TEST_F(CallWindowHandlerTest, AnEditStillPendingWhenTheCallChangesGoesToItsOwnCall) {
  Publish("101", {{"a", ""}});
  TCallWindowHandler& handler = Handler();
  handler.NotesEdited("call a back");
  handler.SubjectEdited("Budget");
  // Switching calls sends both pending edits at once to call 101, subject before notes, shows the
  // defaults for 102 and cancels the timers, so nothing more is sent later.
  Publish("102", {{"b", ""}});
  EXPECT_EQ(core_.commands, (std::vector<std::string>{"subject 101 Budget", "notes 101 call a back"}));
  EXPECT_EQ(handler.Notes(), "");
  EXPECT_EQ(handler.FSubject(), "Incoming Skype voice call");
  loop_.AdvanceTime(2000);
  EXPECT_EQ(core_.commands.size(), 2u);
}

TEST_F(CallWindowHandlerTest, ACallShownAgainGetsBackItsStartSubjectAndNotes) {
  Publish("101", {{"a", ""}});
  TCallWindowHandler& handler = Handler();
  const platform::OleDate first_start = handler.StartTime();
  handler.SetSubject("Budget");
  handler.SetNotes("numbers");
  // A minute passes so call 102 gets a start time of its own.
  loop_.AdvanceTime(60 * 1000);
  Publish("102", {{"b", ""}});
  EXPECT_NE(handler.StartTime(), first_start);
  EXPECT_FALSE(handler.WasRecorded());
  handler.SetWasRecorded(true);
  Publish("101", {{"a", ""}});
  // The handler remembers start time, subject and notes for call 101, but not the recorded flag,
  // which is reset when the call is shown again.
  EXPECT_FALSE(handler.WasRecorded());
  EXPECT_EQ(handler.StartTime(), first_start);
  EXPECT_EQ(handler.FSubject(), "Budget");
  EXPECT_EQ(handler.Notes(), "numbers");
  EXPECT_EQ(handler.FTitle(), "Budget - Call with a - Dravenly");
}

TEST_F(CallWindowHandlerTest, SummaryLinesTellWhetherTheShownCallWasRecorded) {
  Publish("101");
  Handler().SetWasRecorded(true);
  EXPECT_EQ(Handler().SummaryLines()[0], "The call in progress is being recorded.");
  EXPECT_EQ(Handler().SummaryLines()[2],
            "A file containing the audio recording will be placed in the folder.");
  Publish("102");
  EXPECT_EQ(Handler().SummaryLines()[0], "");
  Publish("101");
  Finish();
  EXPECT_EQ(Handler().SummaryLines()[0], "The call was recorded.");
  EXPECT_EQ(Handler().SummaryLines()[2], "An audio file has been placed in the folder.");
}

TEST_F(CallWindowHandlerTest, WithoutTheCoreTheProgramsCommandsDoNothing) {
  // With no core attached, every command does nothing and opens no dialog.
  AddinCallWindowCore core;
  core.HangUp("101");
  core.StartRecording();
  core.PlayStoredConversation("/nowhere");
  core.ExecuteTag("About...");
  core.SendFocus();
  EXPECT_EQ(core.Records(), nullptr);
  EXPECT_TRUE(ui_.dialogs().empty());
}

TEST_F(CallWindowHandlerTest, ADroppedCallIsForgottenAndItsPendingEditSent) {
  Publish("101", {{"a", ""}});
  TCallWindowHandler& handler = Handler();
  const platform::OleDate first_start = handler.StartTime();
  handler.SetNotes("kept until dropped");
  handler.SubjectEdited("last words");
  Publish("102", {{"b", ""}});
  core_.commands.clear();
  // The minute apart makes a new start time for 101 distinguishable from its first one.
  loop_.AdvanceTime(60 * 1000);
  // The dropped call's id travels in the message parameter, and its remembered state is discarded,
  // so republishing 101 starts it afresh.
  handler.HandleMessage(kMsgCallDropped, 101);
  Publish("101", {{"a", ""}});
  EXPECT_NE(handler.StartTime(), first_start);
  EXPECT_EQ(handler.Notes(), "");
}

TEST_F(CallWindowHandlerTest, TheHandlerGoingSendsWhatWasJustTyped) {
  Publish("101", {{"a", ""}});
  Handler().NotesEdited("last line");
  // Destroying the handler sends the notes still waiting on their quiet timer.
  handler_.reset();
  EXPECT_EQ(core_.commands, std::vector<std::string>{"notes 101 last line"});
}

TEST_F(CallWindowHandlerTest, NotesAreBackedUpAsUtf16WithByteOrderMark) {
  Publish("101", {{"a", ""}});
  Handler().SetNotes("Zoë");
  // The read is bounded to 1024 bytes, which is plenty for the few bytes expected.
  const auto bytes = platform::ReadFileBounded(home_.documents() + "/Dravenly/callnotes.txt", 1024);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, std::string("\xFF\xFEZ\0o\0\xEB\0", 8));
}

TEST_F(CallWindowHandlerTest, StatusDecidesTheStatusLineAndTheCallActionButton) {
  struct Case {
    AppStatus status;
    bool call;
    const char* status_line;
    const char* caption;
    bool visible;
    const char* action;
  } cases[] = {
      {AppStatus::Attached, false, "All Skype calls will be auto-recorded", "&Go to Skype", true, "focus"},
      {AppStatus::Attached, true, "", "Han&g Up", true, "hang up 101"},
      {AppStatus::SkypeNotRunning, false, "Skype not currently running", "Start S&kype", true, "run skype"},
      {AppStatus::CannotAttach, true, "WARNING: Not connected to Skype", "Get &Help", true, ""},
      {AppStatus::Attaching, false, "Connecting to Skype.  Please wait...", "&Go to Skype", false, "focus"},
      {AppStatus::JustStarted, false, "Starting up. Please wait...", "&Go to Skype", false, "focus"},
      {AppStatus::SiblingRecords, false, "Inactive (Ombrel is running).", "Han&g Up", false, "focus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AppStatusNumber(c.status));
    handler_.reset();
    core_.commands.clear();
    ui_.Clear();
    // An empty call id leaves no call shown for the cases without one.
    channel_.ShowCall(c.call ? "101" : "");
    status_.status = c.status;
    TCallWindowHandler& handler = Handler();
    // Picks up the channel's call directly, with no refresh message, so view_.refreshes is not
    // involved.
    handler.ChangeCurrentlyShownCall();
    const CallWindowDisplay display = handler.Display();
    EXPECT_EQ(display.status_line, c.status_line);
    // The status line is hidden only while attached with a call shown.
    EXPECT_EQ(display.status_line_visible, c.status != AppStatus::Attached || !c.call);
    EXPECT_EQ(display.call_action_caption, c.caption);
    EXPECT_EQ(display.call_action_visible, c.visible);
    handler.CallAction();
    // An empty action means the button opens the help page instead of sending the core a command.
    if (*c.action) {
      EXPECT_EQ(core_.commands, std::vector<std::string>{c.action});
    } else {
      EXPECT_EQ(ui_.opened(), std::vector<std::string>{GWebRoot + "/unabletoconnect"});
    }
  }
}

TEST_F(CallWindowHandlerTest, ClickRecordIsShownWhenRecordingIsNotAutomatic) {
  settings_.FStartRecordingAutomatically = false;
  EXPECT_EQ(Handler().StatusLine(), "Click \"Record\" during any Skype call");
}

TEST_F(CallWindowHandlerTest, ExpansionOperationsSetLevelDefaultAndVisibility) {
  struct Case {
    int from;
    void (TCallWindowHandler::*operation)();
    int level;
    int default_level;
    bool visible;
  } cases[] = {
      {1, &TCallWindowHandler::HideWindow, 0, 1, false}, {2, &TCallWindowHandler::ShowDetails, 2, 2, true},
      {3, &TCallWindowHandler::ShowDetails, 1, 1, true}, {1, &TCallWindowHandler::SimpleView, 3, 3, true},
      {1, &TCallWindowHandler::ShowNotes, 2, 2, true},   {1, &TCallWindowHandler::ToggleNotes, 2, 2, true},
      {2, &TCallWindowHandler::ToggleNotes, 1, 1, true}, {3, &TCallWindowHandler::ToggleNotes, 3, 3, true},
  };
  for (const Case& c : cases) {
    handler_.reset();
    TCallWindowHelper stored;
    // The starting default level is saved to the registry before the handler is built and reads
    // it.
    stored.CallWindowDefaultExpansionLevel = c.from;
    stored.UpdateOptionsInRegistry();
    TCallWindowHandler& handler = Handler();
    (handler.*c.operation)();
    // For example, ShowDetails from 3 goes to 1, ToggleNotes from 2 to 1, and ToggleNotes from 3
    // stays at 3; HideWindow keeps default 1 but hides the window.
    EXPECT_EQ(handler.Level(), c.level) << c.from;
    EXPECT_EQ(handler.Visible(), c.visible) << c.from;
    // A fresh helper reads the options back from the registry, proving the operation saved them.
    const TCallWindowHelper saved;
    EXPECT_EQ(saved.CallWindowDefaultExpansionLevel, c.default_level) << c.from;
    EXPECT_EQ(saved.CallWindowVisible, c.visible) << c.from;
  }
  // The handler from the last case started at default 3, and ShowWindow shows it at that level
  // with the summary title.
  Handler().ShowWindow();
  EXPECT_EQ(Handler().Level(), 3);
  EXPECT_TRUE(Handler().Visible());
  EXPECT_EQ(Handler().FTitle(), "Call Summary - Dravenly");
}

TEST_F(CallWindowHandlerTest, ANewCallShowsTheWindowWhenAutoShowIsOn) {
  Handler().HideWindow();
  settings_.FCallWindowAutoShow = false;
  Publish("101");
  EXPECT_FALSE(Handler().Visible());
  settings_.FCallWindowAutoShow = true;
  Publish("102");
  EXPECT_TRUE(Handler().Visible());
  EXPECT_EQ(Handler().Level(), 1);
}

TEST_F(CallWindowHandlerTest, RecordWarnsWithTheReasonWhenTheCallWillNotBeRecorded) {
  const struct {
    bool will_be_recorded;
    int reason;
    const char* warning;
  } cases[] = {
      {true, 0, ""},
      {false, 2, "Recording is not currently configured."},
      {false, 3,
       "Dravenly cannot record at present because Ombrel is active.  Please use Ombrel to record this call."},
      {false, 0, "Recording is currently disabled."},
  };
  for (const auto& c : cases) {
    core_.commands.clear();
    ui_.Clear();
    // The record is set before Publish so the refresh reads these values; a reason of 0 with no
    // recording gives the disabled warning.
    channel_.Record().SetWillBeRecorded(c.will_be_recorded);
    channel_.Record().SetNotRecordedReason(c.reason);
    Publish("101");
    Handler().StartRecording();
    if (c.will_be_recorded) {
      EXPECT_EQ(core_.commands, std::vector<std::string>{"start recording"});
      EXPECT_TRUE(ui_.messages().empty());
    } else {
      EXPECT_TRUE(core_.commands.empty());
      ASSERT_EQ(ui_.messages().size(), 1u);
      EXPECT_EQ(ui_.messages()[0].kind, MessageBoxKind::Warning);
      EXPECT_EQ(ui_.messages()[0].text, c.warning);
    }
  }
}

TEST_F(CallWindowHandlerTest, StopAsksThenPausesOrDiscardsTheRecordingItAskedAbout) {
  channel_.Record().SetFileName("/rec/Recorded Call.mp3");
  Publish("101");
  // view_ answers with its default KeepAndPause, so the first stop toggles pause and the second
  // discards the file named in the channel.
  Handler().StopRecording();
  view_.stop_choice = StopRecordingChoice::Discard;
  Handler().StopRecording();
  EXPECT_EQ(view_.events, (std::vector<std::string>{"asked", "asked"}));
  EXPECT_EQ(core_.commands, (std::vector<std::string>{"toggle pause", "discard /rec/Recorded Call.mp3"}));
}

TEST_F(CallWindowHandlerTest, PlayIsOfferedForAFinishedRecordedCall) {
  Publish("101");
  // No file name yet and the call not finished, so play is not offered.
  EXPECT_FALSE(Handler().CanPlayRecording());
  channel_.Record().SetFileName("/rec/Recorded Call.mp3");
  Finish();
  EXPECT_TRUE(Handler().CanPlayRecording());
  Handler().PlayRecording();
  EXPECT_EQ(core_.commands, std::vector<std::string>{"play 101"});
}

TEST_F(CallWindowHandlerTest, RecordingMessagesReachTheWindow) {
  EXPECT_TRUE(Handler().HandleMessage(kMsgRecordingStarted, 0));
  EXPECT_TRUE(Handler().HandleMessage(kMsgRecordingStopped, 0));
  // 1030 is not one of the handler's messages, so it reports the message as not handled.
  EXPECT_FALSE(Handler().HandleMessage(1030, 0));
  EXPECT_EQ(view_.events, (std::vector<std::string>{"started", "stopped"}));
}

TEST_F(CallWindowHandlerTest, MenuCommandsAndTogglesReachTheCoreAndTheOptions) {
  Handler().MenuCommand("Options...");
  EXPECT_EQ(core_.commands, std::vector<std::string>{"tag Options..."});
  Handler().ToggleAutoHide();
  // Each toggle saves the option, as the fresh TOmbrelHelper below reads it back from the
  // registry.
  EXPECT_TRUE(settings_.FCallWindowAutoHide);
  Handler().ToggleStayOnTop();
  Handler().ToggleScreenReader();
  // Only the screen reader toggle shows a message, since it takes effect after a restart.
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(
      ui_.messages()[0].text,
      "Screen Reader Compatibility is now turned ON.  NOTE: You need to restart Dravenly for this change to "
      "become effective.");
  const TOmbrelHelper saved;
  EXPECT_TRUE(saved.FScreenReaderCompatible);
  EXPECT_TRUE(saved.FStayOnTop);
  EXPECT_EQ(Handler().AboutCaption(), "&About Dravenly...");
}

}  // namespace
}  // namespace dravenly
