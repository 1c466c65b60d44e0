#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "capture/rec_mon_channel.h"
#include "core/folders.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "fake_recorder.h"
#include "skype/skype_text.h"
#include "skype_fixture.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

namespace fs = std::filesystem;

using testing::FakeRecorder;

class RecordingOwner final : public SkypeHandlerOwner {
 public:
  void VoiceConversationCreated(const std::string& name, const std::string& address, bool suppress,
                                const std::string& file_name) override {
    created.push_back(name + "|" + address + "|" + file_name + (suppress ? "|no notice" : ""));
  }
  void SkypeCallStatusChanged(const std::string& call_id, const std::vector<std::string>& partners,
                              const TOmbrelStoredConv& call) override {
    changes.push_back(call_id + " " + (partners.empty() ? "" : partners.front()) + " " +
                      call.VoiceCallStatus);
  }
  std::vector<std::string> created;
  std::vector<std::string> changes;
};

class CallsTest : public SkypeTest {
 protected:
  CallsTest() {
    SkypeLinkServices services = Services(&settings_, &records_);
    services.recorder = &recorder_;
    services.rec_mon = &rec_mon_;
    handler_ =
        std::make_unique<TOmbrelSkypeHandler>(loop_, own_windows_, services, &owner_, skype_.Environment());
  }

  // Attached to the fake Skype long enough ago that calls seen now were not
  // in progress before.
  void Attach() {
    skype_.Start();
    handler_->EnsureSkypeRunningAndAttached(0);
    loop_.clock().Advance(10'000);
  }
  void Say(const std::string& line) {
    const auto [keyword, rest] = SplitKeyword(line);
    handler_->ProcessNotification(keyword, rest);
  }
  // Skype's notifications of one call, and the property replies that follow.
  void Status(int id, const std::string& status, const std::string& partner, const std::string& type) {
    const std::string call = "CALL " + std::to_string(id) + " ";
    Say(call + "STATUS " + status);
    Say(call + "PARTNER_HANDLE " + partner);
    Say(call + "TYPE " + type);
  }
  bool Posted(uint32_t message) const {
    for (const auto& [posted, wparam] : call_window_.posted)
      if (posted == message) return true;
    return false;
  }
  std::shared_ptr<TTazmeerMailItem> Filed(int id) {
    return records_.GetMailItemByEntryId(handler_->ConversationEntryId(std::to_string(id)));
  }

  TOmbrelHelper settings_;
  TOmbrelOutlookHelper records_;
  FakeRecorder recorder_;
  TRecMonChannel rec_mon_;
  RecordingOwner owner_;
  std::unique_ptr<TOmbrelSkypeHandler> handler_;
};

// Without the capture library in Skype no audio comes: the call is filed with
// its (silent) file, but the user is not told it was recorded for them.
TEST_F(CallsTest, ARecordingThatTookInNoAudioIsFiledWithoutTheNotice) {
  recorder_.recorded_audio = false;
  Attach();
  Status(5, "RINGING", "bob", "INCOMING_P2P");
  Status(5, "INPROGRESS", "bob", "INCOMING_P2P");
  ASSERT_TRUE(recorder_.Recording());
  loop_.clock().Advance(5000);
  Status(5, "FINISHED", "bob", "INCOMING_P2P");
  ASSERT_TRUE(Filed(5));
  ASSERT_EQ(owner_.created.size(), 1u);
  EXPECT_TRUE(owner_.created[0].ends_with("|no notice")) << owner_.created[0];
}

TEST_F(CallsTest, AnIncomingCallIsRecordedFiledAndNamedAfterTheCaller) {
  Attach();
  Status(5, "RINGING", "bob", "INCOMING_P2P");
  loop_.clock().Advance(3000);
  Status(5, "INPROGRESS", "bob", "INCOMING_P2P");
  ASSERT_TRUE(recorder_.Recording());
  EXPECT_TRUE(Posted(kMsgRecordingStarted));
  const std::string first_name = recorder_.GetLastFileName();
  EXPECT_EQ(fs::path(first_name).filename(), "Recorded Call.mp3");
  EXPECT_EQ(recorder_.scopes.back(), 2);
  const auto live = rec_mon_.Copy();
  EXPECT_EQ(live->View().CallId(), "5");
  EXPECT_EQ(live->View().CallStatus(), "INPROGRESS");
  EXPECT_EQ(live->View().Party(1), "Bob Builder");

  loop_.clock().Advance(42'000);
  Say("CALL 5 DURATION 42");
  Status(5, "FINISHED", "bob", "INCOMING_P2P");
  EXPECT_FALSE(recorder_.Recording());
  EXPECT_TRUE(Posted(kMsgRecordingStopped));
  const auto item = Filed(5);
  ASSERT_TRUE(item);
  const std::string renamed = fs::path(first_name).parent_path() / "Recording of Call from Bob Builder.mp3";
  EXPECT_EQ(item->Fields().AudioFileName, renamed);
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(first_name));
  EXPECT_FALSE(item->Fields().Subject.empty());
  ASSERT_EQ(owner_.created.size(), 1u);
  EXPECT_EQ(owner_.created[0], "Bob Builder|bob|" + renamed);

  // Filed once, however often the type comes again.
  const std::string entry = handler_->ConversationEntryId("5");
  Say("CALL 5 TYPE INCOMING_P2P");
  EXPECT_EQ(handler_->ConversationEntryId("5"), entry);
}

TEST_F(CallsTest, AMissedCallIsFiledWithoutARecording) {
  Attach();
  Status(7, "RINGING", "carol", "INCOMING_P2P");
  Status(7, "MISSED", "carol", "INCOMING_P2P");
  EXPECT_EQ(recorder_.starts, 0);
  ASSERT_TRUE(Filed(7));
  EXPECT_EQ(Filed(7)->Fields().AudioFileName, "");
  EXPECT_EQ(handler_->Calls().FCallFailedText(), "Call failed: MISSED");
  EXPECT_EQ(handler_->Calls().GetActiveVoiceCallCount(), 0);
}

TEST_F(CallsTest, RingingAfterInProgressLeavesTheCallInProgressAndHoldResyncs) {
  Attach();
  Status(3, "INPROGRESS", "bob", "OUTGOING_P2P");
  Status(3, "RINGING", "bob", "OUTGOING_P2P");
  EXPECT_EQ(handler_->Calls().CurrentCall()->VoiceCallStatus, "INPROGRESS");
  const int restarts = recorder_.restarts;
  Status(3, "LOCALHOLD", "bob", "OUTGOING_P2P");
  EXPECT_GT(recorder_.restarts, restarts);
  EXPECT_TRUE(recorder_.Recording());
}

TEST_F(CallsTest, ACallInProgressAtAttachIsNeverRecorded) {
  skype_.Start();
  handler_->EnsureSkypeRunningAndAttached(0);
  loop_.clock().Advance(2000);
  Status(9, "INPROGRESS", "bob", "INCOMING_P2P");
  EXPECT_EQ(recorder_.starts, 0);
  handler_->StartRecording();
  EXPECT_EQ(recorder_.starts, 0);
  ASSERT_FALSE(ui_.messages().empty());
  EXPECT_EQ(ui_.messages().back().text,
            "Cannot record this call as it was already active prior to Dravenly starting.");
}

TEST_F(CallsTest, WithRecordingOffNothingStartsAndTheWindowIsToldWhy) {
  settings_.FRecordVoiceConvs = false;
  Attach();
  Status(4, "INPROGRESS", "bob", "INCOMING_P2P");
  EXPECT_EQ(recorder_.starts, 0);
  const auto record = rec_mon_.Copy();
  EXPECT_FALSE(record->View().WillBeRecorded());
  EXPECT_EQ(record->View().NotRecordedReason(), 2);
}

// One recorder serves overlapping calls: it stops when the last one ends,
// and a second call's type does not change whose voices are recorded.
TEST_F(CallsTest, OverlappingCallsShareOneRecordingWithTheFirstCallsScope) {
  settings_.FRecordSTS = kRecordMeOnly;
  Attach();
  Status(1, "INPROGRESS", "bob", "INCOMING_P2P");
  EXPECT_EQ(recorder_.scopes.back(), 1);
  Status(2, "RINGING", "+4312345678", "INCOMING_PSTN");
  Status(2, "INPROGRESS", "+4312345678", "INCOMING_PSTN");
  EXPECT_EQ(recorder_.starts, 1);
  EXPECT_EQ(recorder_.scopes.back(), 1);
  Status(1, "FINISHED", "bob", "INCOMING_P2P");
  EXPECT_TRUE(recorder_.Recording());
  Status(2, "FINISHED", "+4312345678", "INCOMING_PSTN");
  EXPECT_FALSE(recorder_.Recording());
  EXPECT_EQ(recorder_.stops, 1);
}

TEST_F(CallsTest, AnOutgoingCallToANumberIsNamedAfterTheNumber) {
  Attach();
  Status(11, "ROUTING", "+4312345678", "OUTGOING_PSTN");
  Status(11, "INPROGRESS", "+4312345678", "OUTGOING_PSTN");
  Status(11, "FINISHED", "+4312345678", "OUTGOING_PSTN");
  const auto item = Filed(11);
  ASSERT_TRUE(item);
  EXPECT_EQ(fs::path(item->Fields().AudioFileName).filename(), "Recording of Call to +4312345678.mp3");
}

// Skype killed mid-call: the call ends with what is known and is filed.
TEST_F(CallsTest, ACallEndsWhenSkypeGoesAway) {
  Attach();
  Status(6, "INPROGRESS", "bob", "INCOMING_P2P");
  ASSERT_TRUE(recorder_.Recording());
  skype_.Quit();
  handler_->OnSkypePingFailed();
  EXPECT_FALSE(recorder_.Recording());
  ASSERT_TRUE(Filed(6));
  EXPECT_TRUE(fs::exists(Filed(6)->Fields().AudioFileName));
  EXPECT_EQ(handler_->Calls().GetActiveVoiceCallCount(), 0);
}

// Skype's list of active calls may cross a call's last status on the way,
// so a connected call ends only when two lists in a row leave it out; a
// status that comes late after all brings it back without a new recording.
TEST_F(CallsTest, ACallSkypeNoLongerListsEnds) {
  Attach();
  Status(6, "INPROGRESS", "bob", "INCOMING_P2P");
  Status(8, "INPROGRESS", "carol", "INCOMING_P2P");
  Status(9, "RINGING", "dave", "INCOMING_P2P");
  Say("CALLS 8");
  EXPECT_FALSE(Filed(6));
  Say("CALLS 8, 9");
  EXPECT_TRUE(recorder_.Recording());
  EXPECT_TRUE(Filed(6));
  EXPECT_FALSE(Filed(8));
  Say("CALLS ");
  Say("CALLS ");
  EXPECT_FALSE(recorder_.Recording());
  ASSERT_TRUE(Filed(8));
  EXPECT_FALSE(Filed(9)) << "a ringing call is asked for its status, never ended for a list";

  const int starts = recorder_.starts;
  Status(6, "INPROGRESS", "bob", "INCOMING_P2P");
  EXPECT_EQ(recorder_.starts, starts) << "a filed call takes no new recording";
  EXPECT_EQ(handler_->Calls().GetActiveVoiceCallCount(), 2);
  Status(6, "FINISHED", "bob", "INCOMING_P2P");
  handler_->Shutdown();
  EXPECT_FALSE(recorder_.Recording());
}

// A call listed in between counts its misses from none again.
TEST_F(CallsTest, TwoMissesMustBeInARow) {
  Attach();
  Status(6, "INPROGRESS", "bob", "INCOMING_P2P");
  Say("CALLS ");
  Say("CALLS 6");
  Say("CALL 6 STATUS INPROGRESS");
  Say("CALLS ");
  EXPECT_TRUE(recorder_.Recording());
  EXPECT_FALSE(Filed(6));
}

// Stopped and started again in one call: the record links the second
// recording; the first stays on disk, out of the recent recordings' reach.
TEST_F(CallsTest, ARecordingStoppedAndStartedAgainKeepsBoth) {
  Attach();
  Status(50, "INPROGRESS", "carol", "INCOMING_P2P");
  const std::string first = recorder_.GetLastFileName();
  handler_->StopRecording();
  loop_.clock().Advance(2000);
  handler_->StartRecording();
  ASSERT_TRUE(recorder_.Recording());
  Status(50, "FINISHED", "carol", "INCOMING_P2P");
  EXPECT_NE(Filed(50)->Fields().AudioFileName, first);
  for (int id = 100; id < 121; ++id) {
    loop_.clock().Advance(1000);
    Status(id, "INPROGRESS", "bob", "INCOMING_P2P");
    Status(id, "FINISHED", "bob", "INCOMING_P2P");
  }
  EXPECT_TRUE(fs::exists(first));
}

TEST_F(CallsTest, AVoiceMailsRecordingEndsWithTheProgram) {
  Attach();
  ASSERT_TRUE(handler_->Calls().StartCallRecording(RecordingKind::VoiceMailPlayback, "VM9"));
  handler_->Shutdown();
  EXPECT_FALSE(recorder_.Recording());
}

// A call that failed and then reports a conversation is not recorded: its
// record is filed and would never take the file.
TEST_F(CallsTest, AFailedCallThatComesBackIsNotRecorded) {
  Attach();
  Status(31, "ROUTING", "bob", "OUTGOING_P2P");
  Status(31, "FAILED", "bob", "OUTGOING_P2P");
  Status(31, "INPROGRESS", "bob", "OUTGOING_P2P");
  EXPECT_EQ(recorder_.starts, 0);
  handler_->Shutdown();
  EXPECT_FALSE(recorder_.Recording());
}

// Call waiting: the recorded call ends while a second one only rings. The
// recording ends with the conversation and stays with its call.
TEST_F(CallsTest, ARingingSecondCallDoesNotTakeTheRecording) {
  Attach();
  Status(40, "INPROGRESS", "carol", "INCOMING_P2P");
  Status(41, "RINGING", "bob", "INCOMING_P2P");
  Status(40, "FINISHED", "carol", "INCOMING_P2P");
  EXPECT_FALSE(recorder_.Recording());
  Status(41, "MISSED", "bob", "INCOMING_P2P");
  EXPECT_NE(Filed(40)->Fields().AudioFileName, "");
  EXPECT_EQ(Filed(41)->Fields().AudioFileName, "");
}

// A recording that went on for a second call belongs to the call it was
// started for, which was filed first: it is linked there when it ends.
TEST_F(CallsTest, ARecordingThatOutlivedItsCallIsLinkedToItLater) {
  Attach();
  Status(42, "INPROGRESS", "carol", "INCOMING_P2P");
  Status(43, "INPROGRESS", "bob", "INCOMING_P2P");
  Status(42, "FINISHED", "carol", "INCOMING_P2P");
  ASSERT_TRUE(Filed(42));
  EXPECT_EQ(Filed(42)->Fields().AudioFileName, "");
  Status(43, "FINISHED", "bob", "INCOMING_P2P");
  const std::string linked = Filed(42)->Fields().AudioFileName;
  EXPECT_EQ(fs::path(linked).filename(), "Recording of Call from carol.mp3");
  EXPECT_TRUE(fs::exists(linked));
}

// What the user stopped stays with its call.
TEST_F(CallsTest, ARecordingTheUserStoppedIsFiledWithItsCall) {
  Attach();
  Status(50, "INPROGRESS", "carol", "INCOMING_P2P");
  handler_->StopRecording();
  EXPECT_TRUE(rec_mon_.Copy()->View().StoppedByUser());
  Status(50, "FINISHED", "carol", "INCOMING_P2P");
  const std::string linked = Filed(50)->Fields().AudioFileName;
  EXPECT_NE(linked, "");
  EXPECT_TRUE(fs::exists(linked));
}

TEST_F(CallsTest, IdsAndValuesSkypeWouldNeverSendChangeNothing) {
  Attach();
  for (const char* line : {"CALL 007 STATUS INPROGRESS", "CALL -5 STATUS RINGING", "CALL 0 STATUS RINGING",
                           "CALL 99999999999999999999 STATUS RINGING", "CALL 5 STATUS",
                           "CALL  STATUS RINGING", "CALL 12x STATUS RINGING"})
    Say(line);
  EXPECT_EQ(recorder_.starts, 0);
  EXPECT_EQ(handler_->Calls().GetActiveVoiceCallCount(), 0);

  Status(7, "INPROGRESS", "bob", "INCOMING_P2P");
  Say("CALLS 007, 1,,x99999999999999999999999");
  Say("CALLS 7");
  EXPECT_TRUE(recorder_.Recording());
  Say("CALL 7 DURATION -3600");
  Status(7, "FINISHED", "bob", "INCOMING_P2P");
  EXPECT_EQ(Filed(7)->Fields().Subject.find('-'), std::string::npos) << Filed(7)->Fields().Subject;
}

// A store that cannot file ends no call's tracking: every call ends, the
// recorder stops, and the recording still gets its name.
TEST_F(CallsTest, AStoreThatCannotFileKeepsNothingRunning) {
  Attach();
  const std::string data = home_.documents() + "/Dravenly";
  Status(60, "INPROGRESS", "carol", "INCOMING_P2P");
  Status(61, "INPROGRESS", "bob", "INCOMING_P2P");
  fs::remove_all(data);
  std::ofstream(data) << "not a folder";
  Say("CALLS ");
  Say("CALLS ");
  EXPECT_FALSE(recorder_.Recording());
  EXPECT_EQ(handler_->Calls().GetActiveVoiceCallCount(), 0);
  handler_->Shutdown();
}

// Skype gone after ten minutes of talk: the call is filed with them.
TEST_F(CallsTest, ACallEndedWithoutSkypeKeepsTheTimeTalked) {
  Attach();
  Status(80, "INPROGRESS", "bob", "INCOMING_P2P");
  Status(81, "RINGING", "carol", "INCOMING_P2P");
  loop_.clock().Advance(600'000);
  skype_.Quit();
  handler_->OnSkypePingFailed();
  ASSERT_TRUE(Filed(80));
  EXPECT_NEAR(Filed(80)->Fields().Duration.days * 86400, 600, 1);
  ASSERT_TRUE(Filed(81));
  EXPECT_EQ(Filed(81)->Fields().AudioFileName, "");
  EXPECT_NE(Filed(81)->Fields().Subject, Filed(80)->Fields().Subject);
}

// The "How to get recording going" dialog handles messages while it is
// open; what they do to the call's record must not reach back.
class DialogHandlingMessages final : public platform::UiServices {
 public:
  platform::MessageBoxResult ShowMessage(platform::MessageBoxKind, std::string_view,
                                         platform::MessageBoxButtons) override {
    return platform::MessageBoxResult::Ok;
  }
  void ShowProblemRecording(const platform::LinkDialogTexts&) override {
    if (while_open) std::exchange(while_open, nullptr)();
  }
  void OpenProgress(platform::ProgressWindow, std::string_view, bool) override {}
  void SetProgress(platform::ProgressWindow, std::string_view, int, int) override {}
  void StepProgress(platform::ProgressWindow, int) override {}
  void CloseProgress(platform::ProgressWindow) override {}
  bool OpenUrl(std::string_view) override { return true; }
  bool OpenFile(std::string_view) override { return true; }
  std::function<void()> while_open;
};

TEST_F(CallsTest, ARecordGoneWhileTheProblemDialogIsOpenIsLeftAlone) {
  DialogHandlingMessages ui;
  SetUi(&ui);
  recorder_.refuse = true;
  Attach();
  ui.while_open = [&] {
    Status(90, "FINISHED", "bob", "INCOMING_P2P");
    loop_.clock().Advance(400'000);
    handler_->PurgeStoredObjects();
  };
  Status(90, "INPROGRESS", "bob", "INCOMING_P2P");
  SetUi(&ui_);
  EXPECT_EQ(handler_->Calls().GetActiveVoiceCallCount(), 0);
}

// A call ending while a voice mail plays leaves that recording alone.
TEST_F(CallsTest, AFinishingCallDoesNotTakeAVoiceMailsRecording) {
  Attach();
  ASSERT_TRUE(handler_->Calls().StartCallRecording(RecordingKind::VoiceMailPlayback));
  EXPECT_EQ(recorder_.scopes.back(), 3);
  Status(12, "RINGING", "bob", "INCOMING_P2P");
  Status(12, "INPROGRESS", "bob", "INCOMING_P2P");
  EXPECT_EQ(recorder_.scopes.back(), 3);
  Status(12, "FINISHED", "bob", "INCOMING_P2P");
  EXPECT_TRUE(recorder_.Recording());
  EXPECT_EQ(Filed(12)->Fields().AudioFileName, "");
}

TEST_F(CallsTest, ADiscardedRecordingLeavesNothingBehind) {
  settings_.FStoreRawAudio = true;
  settings_.FFolderToStoreRawAudioIn = home_.root() + "/raw";
  Attach();
  Status(13, "INPROGRESS", "bob", "INCOMING_P2P");
  const std::string file = recorder_.GetLastFileName();
  const std::string raw_folder = recorder_.GetRawFolder();
  ASSERT_TRUE(fs::exists(file));
  ASSERT_FALSE(raw_folder.empty());

  handler_->DiscardRecording(home_.root() + "/some other recording.mp3");
  EXPECT_TRUE(recorder_.Recording());
  handler_->DiscardRecording(file);
  EXPECT_FALSE(recorder_.Recording());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
  EXPECT_FALSE(fs::exists(raw_folder));
  Status(13, "FINISHED", "bob", "INCOMING_P2P");
  EXPECT_EQ(Filed(13)->Fields().AudioFileName, "");
}

TEST_F(CallsTest, ARefusedStartShowsHowToGetRecordingGoing) {
  recorder_.refuse = true;
  Attach();
  Status(14, "INPROGRESS", "bob", "INCOMING_P2P");
  EXPECT_EQ(ui_.problem_dialogs().size(), 1u);
  EXPECT_FALSE(Posted(kMsgRecordingStarted));
}

TEST_F(CallsTest, NotesAndSubjectReachTheStoreOnceFiled) {
  Attach();
  Status(15, "INPROGRESS", "bob", "INCOMING_P2P");
  handler_->UpdateCallNotes("15", "call back on Monday");
  Status(15, "FINISHED", "bob", "INCOMING_P2P");
  EXPECT_EQ(Filed(15)->Fields().Body, "call back on Monday");
  handler_->UpdateCallSubject("15", "Contract");
  EXPECT_EQ(Filed(15)->Fields().Subject, "Contract");
}

TEST_F(CallsTest, ShutdownFilesTheCallsStillActive) {
  Attach();
  Status(16, "INPROGRESS", "bob", "INCOMING_P2P");
  handler_->Shutdown();
  EXPECT_FALSE(recorder_.Recording());
  ASSERT_TRUE(Filed(16));
  EXPECT_TRUE(fs::exists(Filed(16)->Fields().AudioFileName));
}

TEST_F(CallsTest, ThePurgeKeepsTheCurrentCall) {
  Attach();
  Status(17, "INPROGRESS", "bob", "INCOMING_P2P");
  Status(17, "FINISHED", "bob", "INCOMING_P2P");
  Status(18, "MISSED", "carol", "INCOMING_P2P");
  loop_.clock().Advance(400'000);
  handler_->PurgeStoredObjects();
  EXPECT_NE(handler_->Calls().CurrentCall(), nullptr);
  EXPECT_EQ(handler_->ConversationEntryId("18"), "");
}

}  // namespace
}  // namespace dravenly
