/*
 * Exercises the conversation-record store through TOmbrelOutlookHelper on a temporary home folder.
 * Each test creates records with CreateConversation, fills them through calls such as
 * RecordConversationFacts, AttachRecording and SetConversationNotes, and reads them back as
 * E4Fields or as e4.ini text on disk. A record's id is its folder path, so tests compare ids
 * directly with folder paths. Settings such as FCallStoreId, FCallFolderId and FCallFolderName,
 * the global GMaxPrevCallsShown and the fixture clock decide where records are filed and which
 * records the folder lists hold. The clock is advanced between creations so each new record gets a
 * later time.
 */
#include "store/conversation_records.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/translation.h"
#include "store_fixture.h"

namespace dravenly {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Builds on StoreTest, which supplies home_, settings_, loop_ and ui_. Each test gets one
// TOmbrelOutlookHelper, and the first test expects that helper to be the global
// GConversationRecords.
class ConversationRecordsTest : public StoreTest {
 protected:
  // This is the default Conversations path under the temporary Documents folder. Tests that switch
  // language or choose another folder compare against other paths.
  std::string conversations_ = home_.documents() + "/Dravenly/Conversations";

  // The recorder's way: a time-named folder in the Conversations folder.
  std::string RecordIntoConversations(const std::string& folder_name) {
    // The fixed file name lets the moved-recording test find the file again beside its record.
    const std::string path = conversations_ + "/" + folder_name + "/Recorded Call.mp3";
    WriteFile(path, "ID3 audio");
    return path;
  }

  // Template for an incoming call. Duration is an OleDate counted in days, so 65/86400 is 65
  // seconds. Passing an empty recording makes a record with no audio.
  NewConversation IncomingCall(const std::string& recording) {
    NewConversation call;
    call.subject = "Call from Zoë";
    call.duration = platform::OleDate{65 / 86400.0};
    call.recording_path = recording;
    call.incoming = true;
    call.recipient_names = {"me"};
    call.sender_address = "zoe.mueller";
    call.sender_name = "Zoë Müller";
    return call;
  }

  // Counts only subfolders, not files, so it shows whether a second record or a second
  // Conversations folder was made.
  size_t FolderCount(const std::string& path) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path)) count += entry.is_directory();
    return count;
  }

  TOmbrelOutlookHelper records_;
};

TEST_F(ConversationRecordsTest, CallRecordedInItsOwnFolderIsFiledBesideTheRecording) {
  // Constructing the helper must make it the process-wide GConversationRecords.
  EXPECT_EQ(GConversationRecords, &records_);
  const std::string recording = RecordIntoConversations("2026-01-05 08-59-00");
  const std::string id = records_.CreateConversation(IncomingCall(recording));
  EXPECT_EQ(id, conversations_ + "/2026-01-05 08-59-00");
  EXPECT_EQ(FolderCount(conversations_), 1u);  // no second time-named folder
  records_.RecordConversationFacts(id, true, true, "");
  records_.AttachRecording(id, recording, "", "title");

  const auto item = records_.GetMailItemByEntryId(id);
  ASSERT_NE(item, nullptr);
  const E4Fields& f = item->Fields();
  // ConvType is 1 for a call here, and 2 for a voice mail in the outgoing test.
  EXPECT_EQ(f.ConvType, 1);
  EXPECT_TRUE(f.Incoming);
  EXPECT_EQ(f.Subject, "Call from Zoë");
  EXPECT_EQ(f.SenderName, "Zoë Müller");
  EXPECT_EQ(f.SenderEmailAddress, "zoe.mueller");
  EXPECT_EQ(f.FirstRecipientName, "me");
  // ReceivedTime is the fixture clock's time at creation unless SetConversationTime replaces it.
  EXPECT_EQ(f.ReceivedTime, loop_.clock().Now());
  EXPECT_EQ(f.AudioFlag, "Y");
  EXPECT_EQ(f.MCallFlag, "Y");
  // Mended: the record names the recording beside it, so it can be played.
  EXPECT_EQ(f.AudioFileName, recording);
  EXPECT_EQ(records_.GetItemAudioFile(item), recording);
  // No audio is embedded in the record, so extraction yields an empty string and playback relies
  // on the stored path.
  EXPECT_EQ(records_.ExtractAudioAttachment(item), "");
  EXPECT_EQ(records_.GetItemEntryId(item), id);
}

// With or without the option, a record names its recording wherever it lies:
// the store keeps no copy, so without the link it could not be played.
TEST_F(ConversationRecordsTest, RecordingElsewhereGetsANewFolderAndALink) {
  // The recording lies outside Conversations, so the record gets a fresh folder there and only
  // names the file.
  const std::string recording = home_.root() + "/Recordings/Recording of Zoë.mp3";
  WriteFile(recording, "audio");
  // Both values of the option must give the same result: a new folder under Conversations and
  // AudioFileName holding the original path.
  for (const bool link : {true, false}) {
    settings_.FStoreEachRecordingInAFolderWithHyperlink = link;
    // Gives each pass a later creation time than the one before.
    loop_.clock().Advance(1000);
    const std::string id = records_.CreateConversation(IncomingCall(recording));
    EXPECT_EQ(std::filesystem::path(id).parent_path(), conversations_);
    records_.RecordConversationFacts(id, true, true, "");
    records_.AttachRecording(id, recording, "", "title");
    const auto item = records_.GetMailItemByEntryId(id);
    EXPECT_EQ(item->Fields().AudioFlag, "Y");
    EXPECT_EQ(item->Fields().AudioFileName, recording) << link;
    EXPECT_EQ(records_.GetItemAudioFile(item), recording) << link;
    EXPECT_TRUE(std::filesystem::exists(recording));  // never moved or copied
  }
}

// An outgoing call with false facts leaves sender, MCallFlag and AudioFlag empty and drops the
// voice-mail key. FirstRecipientName is the first entry of recipient_names.
TEST_F(ConversationRecordsTest, OutgoingCallsAndVoiceMails) {
  NewConversation outgoing;
  outgoing.subject = "Call to Bob";
  outgoing.recipient_names = {"bob", "carol"};
  const std::string call = records_.CreateConversation(outgoing);
  records_.RecordConversationFacts(call, false, false, "key-ignored");
  auto f = records_.GetMailItemByEntryId(call)->Fields();
  EXPECT_EQ(f.SenderName, "");
  EXPECT_EQ(f.SenderEmailAddress, "");
  EXPECT_EQ(f.FirstRecipientName, "bob");
  EXPECT_EQ(f.MCallFlag, "");
  EXPECT_EQ(f.VoiceMailKey, "");
  EXPECT_EQ(f.AudioFlag, "");

  // The voice mail reuses the incoming template with the VoiceMail kind, which yields ConvType 2
  // and keeps its voice-mail key.
  NewConversation voice_mail = IncomingCall("");
  voice_mail.kind = ConversationKind::VoiceMail;
  loop_.clock().Advance(1000);
  const std::string mail = records_.CreateConversation(voice_mail);
  records_.RecordConversationFacts(mail, true, true, "vm-42");
  const platform::OleDate left_at = platform::OleDate::FromLocal({2025, 12, 24, 18, 30, 0, 0});
  // Replaces the creation time, so ReceivedTime reads back as the moment the message was left
  // rather than the clock's time.
  records_.SetConversationTime(mail, left_at);
  f = records_.GetMailItemByEntryId(mail)->Fields();
  EXPECT_EQ(f.ConvType, 2);
  EXPECT_EQ(f.VoiceMailKey, "vm-42");
  EXPECT_EQ(f.ReceivedTime, left_at);
}

// Notes go into the Body line of e4.ini with CR and LF written as <cr><lf>, so multi-line notes
// stay on one ini line.
TEST_F(ConversationRecordsTest, NotesSubjectAndDeletion) {
  const std::string recording = RecordIntoConversations("2026-01-05 08-00-00");
  const std::string id = records_.CreateConversation(IncomingCall(recording));
  records_.SetConversationNotes(id, "Call back on Monday.\r\nBring the contract.");
  records_.SetConversationSubject(id, "Contract");
  EXPECT_NE(ReadFile(id + "/e4.ini").find("Body=Call back on Monday.<cr><lf>Bring the contract.\r\n"),
            std::string::npos);
  EXPECT_EQ(records_.GetMailItemByEntryId(id)->Fields().Subject, "Contract");

  // Notes for an id with no record are dropped without creating anything.
  records_.SetConversationNotes(conversations_ + "/no such record", "dropped");  // ignored
  // Deleting removes the record folder with everything in it, including the recording filed there.
  // A second delete finds nothing and does nothing.
  records_.DeleteConversation(id);
  EXPECT_FALSE(Exists(recording));  // the recording lay in the record's folder
  EXPECT_EQ(records_.GetMailItemByEntryId(id), nullptr);
  records_.DeleteConversation(id);  // twice: nothing left to do
}

TEST_F(ConversationRecordsTest, NotesForRecordsOlderThanTheListAreDropped) {
  // With one previous call shown, after the refreshes only the newer record is listed, and notes
  // for the older one are not written.
  GMaxPrevCallsShown = 1;
  const std::string old_id = records_.CreateConversation(IncomingCall(""));
  loop_.clock().Advance(1000);
  // Rereads the call folder so its list includes the record just made before the next step.
  records_.GetCallFolder()->Items().Refresh();
  records_.CreateConversation(IncomingCall(""));
  records_.GetCallFolder()->Items().Refresh();
  records_.SetConversationNotes(old_id, "too late");
  EXPECT_EQ(ReadFile(old_id + "/e4.ini").find("too late"), std::string::npos);
}

// Each case sets the store and folder ids and checks the parent of the new record's folder. A
// chosen absolute path is used and created when missing. An empty store id, an empty folder id or
// a relative path falls back to Conversations.
TEST_F(ConversationRecordsTest, CallFolderFromTheOptions) {
  struct Case {
    std::string store_id;
    std::string folder_id;
    std::string expected_parent;
  };
  // The path is two levels below the home root, so both levels must be created.
  const std::string chosen = home_.root() + "/My Calls/2026";
  const Case cases[] = {
      {"", home_.root() + "/ignored", conversations_},  // no store id: Conversations
      {"store", chosen, chosen},                        // made when missing
      {"store", "", conversations_},                    // nothing named
      {"store", "relative/folder", conversations_},     // not a folder path
  };
  for (const Case& c : cases) {
    settings_.FCallStoreId = c.store_id;
    settings_.FCallFolderId = c.folder_id;
    loop_.clock().Advance(1000);
    const std::string id = records_.CreateConversation(IncomingCall(""));
    EXPECT_EQ(std::filesystem::path(id).parent_path(), c.expected_parent) << c.store_id << "|" << c.folder_id;
  }
}

// The recorder files into Conversations/<time>/ whatever folder the user chose
// for calls, so each record is made in one folder and lies in another.
TEST_F(ConversationRecordsTest, ChosenCallFolderFindsEveryRecordFiledBesideItsRecording) {
  // Chooses another call folder. Records still land in their recording's folder under
  // Conversations, yet the call folder's list must still find them.
  settings_.FCallStoreId = "store";
  settings_.FCallFolderId = home_.root() + "/My Calls";
  for (const char* time : {"2026-01-05 09-00-00", "2026-01-05 09-10-00", "2026-01-05 09-20-00"}) {
    SCOPED_TRACE(time);
    const std::string recording = RecordIntoConversations(time);
    const std::string id = records_.CreateConversation(IncomingCall(recording));
    ASSERT_EQ(id, conversations_ + "/" + time);
    records_.RecordConversationFacts(id, true, true, "");
    records_.AttachRecording(id, recording, "", "title");
    // Notes must save even though the record lies outside the chosen folder.
    EXPECT_TRUE(records_.SetConversationNotes(id, std::string("Notes of ") + time));
    const std::string ini = ReadFile(id + "/e4.ini");
    // Each key is matched as a whole line between CR LF pairs, so a partial match inside another
    // line cannot pass.
    EXPECT_NE(ini.find("\r\nAudioFlag=Y\r\nMCallFlag=Y\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find(std::string("\r\nBody=Notes of ") + time + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\nAudioFileName=" + recording + "\r\n"), std::string::npos) << ini;
    // One object per record: the chosen folder's list shows what was saved.
    const auto listed = records_.GetCallFolder()->Items().Find(id);
    // Both lookups must return the very same object, so a change saved through one is seen through
    // the other.
    EXPECT_EQ(listed.get(), records_.GetMailItemByEntryId(id).get());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->Fields().MCallFlag, "Y");
  }
  // All three records filed beside their recordings are listed under Conversations.
  EXPECT_EQ(records_.GetConversationsFolder()->Items().Count(), 3u);
  const std::string last = conversations_ + "/2026-01-05 09-20-00";
  // Deleting must drop the record from both lists, leaving two under Conversations.
  records_.DeleteConversation(last);
  EXPECT_EQ(records_.GetCallFolder()->Items().Find(last), nullptr);
  EXPECT_EQ(records_.GetConversationsFolder()->Items().Find(last), nullptr);
  EXPECT_EQ(records_.GetConversationsFolder()->Items().Count(), 2u);
}

// Whatever is saved must read back: a save that would pass the reader's
// bound is refused whole, logged, and the record keeps its previous notes.
TEST_F(ConversationRecordsTest, NotesTheReaderCannotReadBackAreRefused) {
  const std::string id = records_.CreateConversation(IncomingCall(""));
  ASSERT_TRUE(records_.SetConversationNotes(id, "kept"));
  E4Fields without_notes = records_.GetMailItemByEntryId(id)->Fields();
  without_notes.Body.clear();
  // room is the number of bytes left for the Body value: the bound minus the ini formatted with an
  // empty Body. Notes of exactly room bytes fit, and room + 1 bytes do not.
  const size_t room = kMaxE4IniBytes - FormatE4Ini(without_notes).size();
  std::string line_breaks;
  // Each two-byte CR LF pair is written as eight bytes, so room/8+1 pairs pass the bound once
  // written while staying far below it in memory. For example, with room 800, 101 pairs are 202
  // bytes in memory but 808 bytes written.
  for (size_t i = 0; i < room / 8 + 1; ++i) line_breaks += "\r\n";  // each written as "<cr><lf>"
  struct Case {
    const char* what;
    std::string notes;
    bool saved;
  };
  // 17 << 20 is 17 MiB, far past any bound. The other cases probe one byte over, growth when
  // written, and the exact bound.
  const Case cases[] = {
      {"17 MB", std::string(17 << 20, 'n'), false},
      {"one byte too many", std::string(room + 1, 'n'), false},
      {"line breaks grow when written", line_breaks, false},
      {"exactly the bound", std::string(room, 'n'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(id + "/e4.ini");
    EXPECT_EQ(records_.SetConversationNotes(id, c.notes), c.saved);
    // A refused save must leave the previous notes both in memory and on disk.
    const std::string expected = c.saved ? c.notes : "kept";
    EXPECT_EQ(records_.GetMailItemByEntryId(id)->Fields().Body, expected);
    // After the refresh the record comes from disk, which shows that saved notes read back within
    // the reader's bound.
    records_.GetCallFolder()->Items().Refresh();  // read back from disk
    const auto reread = records_.GetMailItemByEntryId(id);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->Fields().Body, expected);
    if (c.saved) {
      // Restores the short notes so the next case starts from the same file.
      EXPECT_TRUE(records_.SetConversationNotes(id, "kept"));
    } else {
      EXPECT_EQ(ReadFile(id + "/e4.ini"), before);
    }
  }
}

// GetItemAudioFile resolves a stored path that no longer exists by looking for its file name
// beside the record, and it never rewrites e4.ini.
TEST_F(ConversationRecordsTest, RecordingThatMovedIsFoundBesideItsRecord) {
  const std::string id =
      records_.CreateConversation(IncomingCall(RecordIntoConversations("2026-01-05 08-00-00")));
  const std::string beside = id + "/Recorded Call.mp3";
  const std::string elsewhere = home_.root() + "/Recordings/Other.mp3";
  WriteFile(elsewhere, "audio");
  struct Case {
    std::string stored;
    std::string played;
  };
  // An existing stored path is played as it is. A missing one falls back to the same file name in
  // the record's folder. A name with no match there, a folder path, or an empty value gives an
  // empty string.
  const Case cases[] = {
      {beside, beside},
      {elsewhere, elsewhere},
      // Documents was "Documents" before the desktop's language changed.
      {"/home/old/Documents/Dravenly/Conversations/2026-01-05 08-00-00/Recorded Call.mp3", beside},
      {"/home/old/Recorded Call.mp3", beside},
      {"/home/old/Missing.mp3", ""},
      {"/home/old/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The option is set on every pass, so the lookup is always tested with linking turned on.
    settings_.FStoreEachRecordingInAFolderWithHyperlink = true;
    const auto item = records_.GetMailItemByEntryId(id);
    // Setting the field and calling Save puts the stored path on disk before the lookup.
    item->Fields().AudioFileName = c.stored;
    item->Save();
    const std::string ini = ReadFile(id + "/e4.ini");
    EXPECT_EQ(records_.GetItemAudioFile(item), c.played) << c.stored;
    EXPECT_EQ(ReadFile(id + "/e4.ini"), ini);  // the record stays as it is
  }
}

// Calls filed under one language's folder name stay the calls after the
// desktop's language changed; no second, empty folder is made beside them.
TEST_F(ConversationRecordsTest, ConversationsFolderIsFoundUnderAnyLanguagesName) {
  struct Case {
    const char* what;
    const char* language;
    std::string saved_name;
    std::vector<std::string> with_calls;
    std::vector<std::string> empty;
    std::string expected;
  };
  // Each case lays out folders holding calls and empty folders, sets the language and the saved
  // name, and expects one folder to be chosen. The saved name wins when it holds calls, and a
  // folder holding calls beats an empty one. An existing empty folder is reused, a saved name with
  // a path part is ignored, and a folder in the current language is made only when none exists.
  const Case cases[] = {
      {"filed in English, now German", "de", "Gespräche", {"Conversations"}, {}, "Conversations"},
      {"filed in German, now English", "", "Conversations", {"Gespräche"}, {}, "Gespräche"},
      {"older version's empty folder", "de", "Gespräche", {"Conversations"}, {"Gespräche"}, "Conversations"},
      {"saved name first", "", "Gespräche", {"Conversations", "Gespräche"}, {}, "Gespräche"},
      {"saved name that is no translation", "de", "Anrufe", {"Anrufe", "Gespräche"}, {}, "Anrufe"},
      {"nothing yet: current language", "de", "Gespräche", {}, {}, "Gespräche"},
      {"only empty folders", "de", "Gespräche", {}, {"Conversations"}, "Conversations"},
      {"saved name is not a folder name", "de", "../Gespräche", {"Conversations"}, {}, "Conversations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh home for each case keeps folders from earlier cases out of the search.
    testing::TempHome home;
    const std::string root = home.documents() + "/Dravenly";
    for (const std::string& name : c.with_calls)
      WriteFile(root + "/" + name + "/2026-01-01 10-00-00/e4.ini", "");
    for (const std::string& name : c.empty) std::filesystem::create_directories(root + "/" + name);
    platform::SwitchLanguage(c.language);
    settings_.FCallFolderName = c.saved_name;
    // A new helper for each case, so each choice is made from that case's own folders and
    // settings.
    TOmbrelOutlookHelper records;
    EXPECT_EQ(records.GetConversationsFolder()->Path(), root + "/" + c.expected);
    EXPECT_EQ(records.GetCallFolder()->Path(), root + "/" + c.expected);
    EXPECT_EQ(records.IsInConversationsFolder(root + "/" + c.expected + "/x/a.mp3"), true);
    // No extra folder may be made: the count equals the folders laid out, or one when none
    // existed.
    EXPECT_EQ(FolderCount(root), std::max<size_t>(c.with_calls.size() + c.empty.size(), 1));
  }
}

// Calls moved to another disk and linked back stay the calls in any language.
TEST_F(ConversationRecordsTest, LinkedConversationsFolderIsFoundUnderAnyLanguage) {
  for (const char* language : {"", "de"}) {
    SCOPED_TRACE(language);
    testing::TempHome home;
    const std::string root = home.documents() + "/Dravenly";
    const std::string moved = home.root() + "/bigger disk/Conversations";
    // The one record lies behind a directory symlink. The link must act as the Conversations
    // folder itself in either language, and its record must be counted through it.
    WriteFile(moved + "/2026-01-01 10-00-00/e4.ini", FormatE4Ini(E4Fields{}));
    std::filesystem::create_directories(root);
    std::filesystem::create_directory_symlink(moved, root + "/Conversations");
    platform::SwitchLanguage(language);
    // The saved name follows the current language, so under de it names a folder that does not
    // exist, and the linked English folder must still be found.
    settings_.FCallFolderName = Tr("Conversations");
    TOmbrelOutlookHelper records;
    EXPECT_EQ(records.GetConversationsFolder()->Path(), root + "/Conversations");
    EXPECT_EQ(records.GetCallFolder()->Items().Count(), 1u);
    EXPECT_TRUE(records.IsInConversationsFolder(root + "/Conversations/x/a.mp3"));
    EXPECT_EQ(FolderCount(root), 1u) << "no second folder beside the link";
  }
}

TEST_F(ConversationRecordsTest, StoreFoldersAndRecordsArePrivate) {
  // With a umask of 022, folders would get 0755 and files 0644, so the expected 0700 and 0600
  // modes show the store sets modes itself. This covers the default path, the chosen call folder
  // with its parent, and the Inbox.
  const mode_t umask_before = umask(022);
  settings_.FCallStoreId = "store";
  settings_.FCallFolderId = home_.root() + "/My Calls/2026";
  const std::string chosen_id = records_.CreateConversation(IncomingCall(""));
  settings_.FCallStoreId.clear();
  const std::string id = records_.CreateConversation(IncomingCall(""));
  // The credit warning creates the Inbox, whose mode is checked below.
  records_.CreateCreditWarning("EUR", 120);
  // Restored as soon as the store has made its files, so later tests see the usual mask.
  umask(umask_before);
  auto mode = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Masks off the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    return info.st_mode & 07777;
  };
  for (const std::string& folder :
       {home_.documents() + "/Dravenly", conversations_, id, home_.documents() + "/Dravenly/Inbox",
        home_.root() + "/My Calls", home_.root() + "/My Calls/2026", chosen_id})
    EXPECT_EQ(mode(folder), 0700u) << folder;
  for (const std::string& record : {id, chosen_id}) EXPECT_EQ(mode(record + "/e4.ini"), 0600u) << record;
}

// The whole Conversations prefix is compared ignoring ASCII case. Only a file exactly one folder
// below Conversations counts as inside it.
TEST_F(ConversationRecordsTest, ConversationsFolderComparesIgnoringAsciiCase) {
  // Resolves the Conversations folder before the path checks.
  records_.GetConversationsFolder();
  const std::string upper = home_.documents() + "/DRAVENLY/CONVERSATIONS/x/Recorded Call.mp3";
  EXPECT_TRUE(records_.IsInConversationsFolder(upper));
  EXPECT_TRUE(records_.IsInConversationsFolder(conversations_ + "/x/a.mp3"));
  EXPECT_FALSE(records_.IsInConversationsFolder(conversations_ + "/a.mp3"));
  EXPECT_FALSE(records_.IsInConversationsFolder(conversations_ + "/x/y/a.mp3"));
}

TEST_F(ConversationRecordsTest, TranslatedFolderNames) {
  platform::SwitchLanguage("de");
  // Under de, a fresh store names the folder Gespräche.
  EXPECT_EQ(records_.GetConversationsFolder()->Path(), home_.documents() + "/Dravenly/Gespräche");
}

// What the list of recent recordings asks before it deletes a file.
TEST_F(ConversationRecordsTest, LinksRecordingKnowsEveryKeptRecording) {
  settings_.FCallStoreId = "store";
  settings_.FCallFolderId = home_.root() + "/My Calls";
  const std::string beside = RecordIntoConversations("2026-01-05 08-00-00");
  records_.CreateConversation(IncomingCall(beside));  // filed beside it, not linked
  const std::string elsewhere = home_.root() + "/Recordings/Linked.mp3";
  const std::string in_call_folder = home_.root() + "/Recordings/From the call folder.mp3";
  const std::string loose = home_.root() + "/Recordings/Nobody's.mp3";
  // All three files lie outside every record folder; only the first two get records that name
  // them.
  for (const std::string& path : {elsewhere, in_call_folder, loose}) WriteFile(path, "audio");
  settings_.FCallStoreId.clear();  // filed into Conversations
  const std::string linked_id = records_.CreateConversation(IncomingCall(elsewhere));
  records_.AttachRecording(linked_id, elsewhere, "", "title");
  settings_.FCallStoreId = "store";  // filed into the chosen folder
  loop_.clock().Advance(1000);
  const std::string chosen_id = records_.CreateConversation(IncomingCall(in_call_folder));
  records_.AttachRecording(chosen_id, in_call_folder, "", "title");
  ASSERT_EQ(std::filesystem::path(chosen_id).parent_path(), home_.root() + "/My Calls");
  // Older records than the lists show count as much as new ones.
  GMaxPrevCallsShown = 0;
  records_.GetCallFolder()->Items().Refresh();
  records_.GetConversationsFolder()->Items().Refresh();

  struct Case {
    std::string path;
    bool kept;
  };
  // A file is kept when some record refers to it: one filed beside it, or one naming it from
  // Conversations or from the chosen folder. A doubled slash still matches. An unreferenced,
  // missing or empty path does not match.
  const Case cases[] = {
      {beside, true},
      {elsewhere, true},
      {home_.root() + "/Recordings//Linked.mp3", true},  // spelt otherwise
      {in_call_folder, true},
      {loose, false},
      {home_.root() + "/Recordings/Missing.mp3", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(records_.LinksRecording(c.path), c.kept) << c.path;
}

TEST_F(ConversationRecordsTest, CreditNoticeGoesToTheInbox) {
  // The notice must be the only Inbox entry. It is unread, sent from GSupportEmail, has an empty
  // body, and its ReceivedTime is checked as raw ini text.
  records_.CreateCreditWarning("EUR", 120);
  const std::string inbox = home_.documents() + "/Dravenly/Inbox";
  std::vector<std::filesystem::path> notices;
  for (const auto& entry : std::filesystem::directory_iterator(inbox)) notices.push_back(entry.path());
  ASSERT_EQ(notices.size(), 1u);
  // The entry's folder path serves as its entry id.
  const auto item = records_.GetMailItemByEntryId(notices[0].string());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Fields().Subject, "Your Skype Credit is low: Here is a top-up link for your convenience.");
  EXPECT_TRUE(item->Fields().Unread);
  EXPECT_EQ(item->Fields().SenderName, "Auto-generated Message");
  EXPECT_EQ(item->Fields().SenderEmailAddress, GSupportEmail);
  EXPECT_EQ(item->Fields().Body, "");
  EXPECT_NE(ReadFile(notices[0].string() + "/e4.ini").find("ReceivedTime=18991230000000\r\n"),
            std::string::npos);
}

TEST_F(ConversationRecordsTest, HelpOpensTheWebSite) {
  // ShowHelp opens exactly one address, the help page under GWebDomain as built by
  // BuildWebAddresses. In this fixture, the own display name and address read as empty.
  BuildWebAddresses("en");
  records_.ShowHelp();
  ASSERT_EQ(ui_.opened().size(), 1u);
  EXPECT_EQ(ui_.opened()[0], "https://" + GWebDomain + "/help");
  EXPECT_EQ(records_.OwnDisplayName(), "");
  EXPECT_EQ(records_.OwnAddress(), "");
}

}  // namespace
}  // namespace dravenly
