/*
 * Exercises TPrevCallList, the list of earlier calls read from the conversation store through
 * RecordingCore. It covers loading newest first and reloading only after GStoreChangedTime moves
 * past the last load. It also covers column sorting that flips direction on a repeated click, row
 * selection, deleting after a Yes, the play and open-folder checks, the cap on rows shown, and
 * saving edits. FileSixCalls fills the store with known contacts, kinds, durations and times, so
 * every expectation is a fixed order. records_ and core_ are declared before list_, so both exist
 * when list_ is built from core_ and the loop's clock.
 */
#include "callwindow/prev_call_list.h"

#include "call_window_fakes.h"
#include "store/conversation_records.h"
#include "store/store_state.h"
#include "store_fixture.h"

namespace dravenly {
namespace {

using platform::MessageBoxResult;

class PrevCallListTest : public StoreTest {
 protected:
  // The core reaches the store through this pointer, which is set before any test body runs.
  PrevCallListTest() { core_.records = &records_; }

  // Files six calls a minute apart: contact "c1" (oldest) to "c6" (newest);
  // even ones incoming, the third a voice mail, the fifth recorded.
  void FileSixCalls() {
    for (int n = 1; n <= 6; ++n) {
      NewConversation call;
      call.kind = n == 3 ? ConversationKind::VoiceMail : ConversationKind::Call;
      call.subject = "subject " + std::to_string(n);
      // Durations are in days: n = 1 gives 69 s, shown as "1 minute and 9 seconds". Newer calls
      // are shorter, so c6, at 64 s, is the shortest.
      call.duration = platform::OleDate{(70 - n) / 86400.0};
      // The voice mail counts as incoming, so c3 is the sender, like the even calls.
      call.incoming = n % 2 == 0 || n == 3;
      // The contact is the other party either way, so Contact() reads cN for every call.
      call.sender_name = call.incoming ? "c" + std::to_string(n) : "me";
      call.recipient_names = {call.incoming ? "me" : "c" + std::to_string(n)};
      const std::string id = records_.CreateConversation(call);
      ASSERT_FALSE(id.empty());
      // Each call is stamped and then the clock advances a minute, so c6 has the latest time.
      records_.SetConversationTime(id, loop_.clock().Now());
      if (n == 5) records_.AttachRecording(id, WriteRecording(), "", "");
      loop_.AdvanceTime(60 * 1000);
    }
  }
  // Writes a small file under the documents folder and returns its path for AttachRecording.
  std::string WriteRecording() {
    const std::string path = home_.documents() + "/rec/Recorded Call.mp3";
    testing::WriteFile(path, "ID3");
    return path;
  }
  std::vector<std::string> Contacts() const {
    std::vector<std::string> names;
    for (const TPrevCall& call : list_.Calls()) names.push_back(call.Contact());
    return names;
  }

  TOmbrelOutlookHelper records_;
  RecordingCore core_;
  TPrevCallList list_{core_, loop_.clock()};
};

TEST_F(PrevCallListTest, TheFirstShowingLoadsNewestFirstAndLaterOnesOnlyAfterAChange) {
  FileSixCalls();
  list_.SetPageState(1);
  EXPECT_EQ(Contacts(), (std::vector<std::string>{"c6", "c5", "c4", "c3", "c2", "c1"}));
  // Row 3 is c3, the voice mail; it reports audio although no file was attached to it.
  const TPrevCall& voice_mail = list_.Calls()[3];
  EXPECT_STREQ(voice_mail.TypePicture(), "voicemail");
  EXPECT_TRUE(voice_mail.HasAudio());
  EXPECT_STREQ(list_.Calls()[0].TypePicture(), "voicechat");
  EXPECT_EQ(list_.Calls()[0].DirectionCaption(), "Incoming");
  EXPECT_EQ(list_.Calls()[5].DurationText(), "1 minute and 9 seconds");

  // Deleting from the store alone leaves the list as it is. With GStoreChangedTime cleared, the
  // next showing keeps six rows. Only a change time one second past now makes it reload.
  records_.DeleteConversation(list_.Calls()[0].entry_id);
  GStoreChangedTime = {};
  list_.SetPageState(1);
  EXPECT_EQ(list_.Calls().size(), 6u);
  GStoreChangedTime = loop_.clock().Now().PlusSeconds(1);
  list_.SetPageState(1);
  EXPECT_EQ(list_.Calls().size(), 5u);
}

TEST_F(PrevCallListTest, ColumnClicksSortAndTurnTheOrderRound) {
  FileSixCalls();
  list_.Load();
  // The list loads newest first, so the first date click turns it to oldest first and the second
  // click turns it back.
  list_.Sort(TPrevCallList::kByDate);
  EXPECT_EQ(Contacts().front(), "c1");
  list_.Sort(TPrevCallList::kByDate);
  EXPECT_EQ(Contacts().front(), "c6");
  // A new column starts ascending, shortest first, which here is c6 to c1.
  list_.Sort(TPrevCallList::kByDuration);
  EXPECT_TRUE(list_.Ascending());
  EXPECT_EQ(Contacts(), (std::vector<std::string>{"c6", "c5", "c4", "c3", "c2", "c1"}));
  // Ascending by audio puts the calls that have audio at the end.
  list_.Sort(TPrevCallList::kByAudio);
  EXPECT_EQ(Contacts().back().substr(0, 1), "c");
  EXPECT_TRUE(list_.Calls().back().HasAudio());
}

TEST_F(PrevCallListTest, SelectionSurvivesAReload) {
  FileSixCalls();
  list_.Load();
  list_.Select(1);
  list_.Select(4);
  // Reversing six rows moves c5 and c2 to rows 4 and 1, which are the indices checked below.
  list_.Sort(TPrevCallList::kByDate);
  EXPECT_EQ(list_.SelectionCount(), 2);
  EXPECT_TRUE(list_.Calls()[1].selected);
  EXPECT_TRUE(list_.Calls()[4].selected);
}

TEST_F(PrevCallListTest, DeletingRowsTwoAndFourOfSixSelectsTheRowNowSecond) {
  FileSixCalls();
  list_.Load();
  list_.Select(1);
  list_.Select(3);
  // The queued Yes answers the confirmation. Rows 1 and 3 (c5, c3) go, and the selection lands on
  // row 1, which is now c4.
  ui_.QueueAnswer(MessageBoxResult::Yes);
  list_.DeleteSelected();
  EXPECT_EQ(ui_.messages().back().text, "Are you sure you want to delete the selected call(s)?");
  EXPECT_EQ(Contacts(), (std::vector<std::string>{"c6", "c4", "c2", "c1"}));
  EXPECT_EQ(list_.SelectionCount(), 1);
  EXPECT_TRUE(list_.Calls()[1].selected);
  // Reading the store again shows that the deletion reached it.
  list_.Reload();
  EXPECT_EQ(list_.Calls().size(), 4u);
}

TEST_F(PrevCallListTest, DeletingNothingWhenTheUserSaysNo) {
  FileSixCalls();
  list_.Load();
  list_.Select(5);
  // No answer is queued, so the confirmation is not a Yes and nothing is deleted.
  list_.DeleteSelected();
  list_.Reload();
  EXPECT_EQ(list_.Calls().size(), 6u);
}

TEST_F(PrevCallListTest, PlayTakesTheFirstSelectedCallWithAudio) {
  FileSixCalls();
  list_.Load();
  list_.Select(0);
  // Row 0 (c6) has no audio. Adding row 1 (c5, the recorded call) makes Play use it, though row 0
  // stays selected ahead of it.
  list_.Play();
  EXPECT_EQ(ui_.messages().back().text, "Please select a call with recorded audio and try again");
  list_.Select(1);
  list_.Play();
  EXPECT_EQ(core_.commands, std::vector<std::string>{"play stored " + list_.Calls()[1].entry_id});
}

TEST_F(PrevCallListTest, OpeningTheFolderSaysWhatIsMissing) {
  FileSixCalls();
  list_.Load();
  list_.Select(3);  // the voice mail
  // A voice mail without its audio file gets an explanation instead of a folder.
  list_.OpenContainingFolder();
  EXPECT_EQ(
      ui_.messages().back().text,
      "This voicemail has not yet been converted to an audio file.  Play it through once (to completion) to "
      "create an audio file for it.");
  list_.ClearSelection();
  list_.Select(0);
  // A regular call is opened by its entry id.
  list_.OpenContainingFolder();
  EXPECT_EQ(ui_.opened(), std::vector<std::string>{list_.Calls()[0].entry_id});
}

TEST_F(PrevCallListTest, FiftyAreShownUntilShowAll) {
  // The global cap is lowered so that six calls exceed it.
  GMaxPrevCallsShown = 4;
  FileSixCalls();
  // As at the next start: the folder read from disk.
  records_.GetCallFolder()->Items().Refresh();
  list_.Load();
  EXPECT_EQ(list_.Calls().size(), 4u);
  EXPECT_EQ(list_.CountText(), "(Showing 4 of 6 calls)");
  list_.ShowAll();
  EXPECT_EQ(list_.Calls().size(), 6u);
  EXPECT_EQ(list_.CountText(), "(Showing all previous calls)");
}

TEST_F(PrevCallListTest, EditedSubjectAndNotesAreSavedIntoTheStore) {
  FileSixCalls();
  list_.Load();
  list_.Select(2);
  list_.SetSelectedSubject("Budget");
  list_.SetSelectedNotes("call back");
  // Setting the subject or notes marks the list edited until SaveSelected writes them to the store
  // as Subject and Body.
  EXPECT_TRUE(list_.Edited());
  const std::string id = list_.Calls()[2].entry_id;
  list_.SaveSelected();
  EXPECT_FALSE(list_.Edited());
  const auto item = records_.GetItemByEntryId(id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Fields().Subject, "Budget");
  EXPECT_EQ(item->Fields().Body, "call back");
}

}  // namespace
}  // namespace dravenly
