#include "skype/recording_files.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/registry.h"
#include "platform/translation.h"
#include "skype/stored_objects.h"
#include "store/conversation_records.h"
#include "store_fixture.h"

namespace dravenly {
namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegistryKey;
using platform::RegRoot;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kSlotsKey = "Software\\Tazmeer\\RecordedCalls";
// The fixture's clock.
constexpr const char* kTime = "2026-01-05 09-00-00";

class RecordingFilesTest : public StoreTest {
 protected:
  RecordingFiles Files(TOmbrelOutlookHelper* records = nullptr) {
    return RecordingFiles(&settings_, records, loop_.clock());
  }
  std::string Data() const { return home_.documents() + "/Dravenly"; }
  std::string LogText() const { return ReadFile(home_.documents() + "/dravenly.log"); }

  static RegistryKey Slots() {
    return *RegistryKey::Open(RegRoot::CurrentUser, kSlotsKey, RegAccess::Create);
  }
  static std::optional<uint32_t> Next() { return Slots().ReadDword("Next"); }
  static std::optional<std::string> Slot(int n) { return Slots().ReadString(std::to_string(n)); }

  // A recording as the recorder leaves it: a time-named folder a second
  // after the last one, and the file in it.
  std::string Record(RecordingFiles& files) {
    loop_.clock().Advance(1000);
    const std::string name =
        files.RecordingFileName(files.MakeSubDirectoryForRecording().folder, RecordingKind::Call);
    WriteFile(name, "ID3 audio");
    return name;
  }

  static NewConversation Call(const std::string& recording) {
    NewConversation call;
    call.subject = "Call from Zoë";
    call.recording_path = recording;
    call.incoming = true;
    call.sender_name = "Zoë";
    return call;
  }
};

// Default recordings lie where the store files its records, under the name
// the store found its folder by, so a language switch makes no second
// folder and a record lands beside its recording.
TEST_F(RecordingFilesTest, ParentFolderIsTheStoresFolderInEveryLanguage) {
  struct Case {
    const char* what;
    const char* language;
    std::vector<std::string> with_calls;  // store folders that already hold a call
    bool store;
    std::string expected;  // below the data folder
  };
  const Case cases[] = {
      {"German texts, calls filed in English", "de", {"Conversations"}, true, "/Conversations"},
      {"English texts, calls filed in German", "", {"Gespräche"}, true, "/Gespräche"},
      {"German texts, nothing filed yet", "de", {}, true, "/Gespräche"},
      {"English texts, nothing filed yet", "", {}, true, "/Conversations"},
      {"no store", "de", {}, false, "/Conversations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempHome home;
    const std::string data = home.documents() + "/Dravenly";
    for (const std::string& name : c.with_calls)
      WriteFile(data + "/" + name + "/2026-01-01 10-00-00/e4.ini", "");
    platform::SwitchLanguage(c.language);
    std::unique_ptr<TOmbrelOutlookHelper> records;
    if (c.store) records = std::make_unique<TOmbrelOutlookHelper>();
    RecordingFiles files(&settings_, records.get(), loop_.clock());
    EXPECT_EQ(files.GetOrCreateRecordingParentDirectory(), data + c.expected);
    EXPECT_TRUE(fs::is_directory(data + c.expected));
    if (!records) continue;
    // Filed beside its recording, in the folder the store lists.
    const std::string recording = Record(files);
    const std::string id = records->CreateConversation(Call(recording));
    EXPECT_EQ(id, fs::path(recording).parent_path().string());
    EXPECT_EQ(records->GetConversationsFolder()->Path(), data + c.expected);
  }
}

TEST_F(RecordingFilesTest, ParentFoldersFromTheOptions) {
  WriteFile(home_.root() + "/a file", "");
  struct Case {
    const char* what;
    bool linked;
    std::string folder;
    std::string expected;
  };
  const Case cases[] = {
      {"folder of its own", true, home_.root() + "/Calls/2026/", home_.root() + "/Calls/2026"},
      {"none named", true, "", Data()},
      {"relative", true, "Calls", Data()},
      {"cannot be made", true, home_.root() + "/a file/Calls", Data()},
      {"option off", false, home_.root() + "/Calls/2026", Data() + "/Conversations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.FStoreEachRecordingInAFolderWithHyperlink = c.linked;
    settings_.FFolderToStoreHyperlinkedRecordingsIn = c.folder;
    EXPECT_EQ(Files().GetOrCreateRecordingParentDirectory(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
  EXPECT_NE(
      LogText().find("TOmbrelSkypeHandler.GetOrCreateRecordingParentDirectory: unable to create directory " +
                     home_.root() + "/a file/Calls\r\n"),
      std::string::npos)
      << LogText();

  const Case raw_cases[] = {
      {"kept", true, home_.root() + "/Raw/", home_.root() + "/Raw"},
      {"cannot be made", true, home_.root() + "/a file/Raw", Data()},
      {"none named", true, "", Data()},
      {"not kept", false, home_.root() + "/Raw", ""},
  };
  for (const Case& c : raw_cases) {
    SCOPED_TRACE(c.what);
    settings_.FStoreRawAudio = c.linked;
    settings_.FFolderToStoreRawAudioIn = c.folder;
    EXPECT_EQ(Files().GetOrCreateRawRecordingParentDirectory(), c.expected);
  }
  EXPECT_NE(LogText().find(
                "TOmbrelSkypeHandler.GetOrCreateRawRecordingParentDirectory: unable to create directory " +
                home_.root() + "/a file/Raw\r\n"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(RecordingFiles(nullptr, nullptr, loop_.clock()).GetOrCreateRawRecordingParentDirectory(), "");
}

TEST_F(RecordingFilesTest, TwoRecordingsInOneSecondGetTwoFolders) {
  RecordingFiles files = Files();
  const std::string parent = Data() + "/Conversations";
  EXPECT_EQ(files.MakeSubDirectoryForRecording().folder, parent + "/" + kTime);
  EXPECT_EQ(files.MakeSubDirectoryForRecording().folder, parent + "/" + kTime + "-1");
  loop_.clock().Advance(1000);
  EXPECT_EQ(files.MakeSubDirectoryForRecording().folder, parent + "/2026-01-05 09-00-01");
  EXPECT_TRUE(fs::is_directory(parent + "/" + kTime + "-1"));
}

TEST_F(RecordingFilesTest, RawFolders) {
  const std::string parent = Data() + "/Conversations";
  const std::string raw = home_.root() + "/Raw";
  const std::string t = kTime;
  struct Case {
    const char* what;
    std::string raw_parent;              // empty: raw sides not kept
    std::vector<std::string> taken;      // below the parent
    std::vector<std::string> raw_taken;  // below the raw parent
    std::string folder;
    std::string raw_folder;
  };
  const Case cases[] = {
      {"not kept", "", {}, {}, parent + "/" + t, ""},
      {"same name in both", raw, {}, {}, parent + "/" + t, raw + "/" + t},
      {"raw counter goes on", raw, {t}, {t + "-1"}, parent + "/" + t + "-1", raw + "/" + t + "-2"},
      {"taken only among the raw folders", raw, {}, {t}, parent + "/" + t, raw + "/" + t + "-1"},
      {"raw parent is the parent", parent, {t}, {}, parent + "/" + t + "-1", parent + "/" + t + "-1"},
      {"raw parent is the parent in other case",
       Data() + "/CONVERSATIONS",
       {},
       {},
       parent + "/" + t,
       parent + "/" + t},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(parent);
    fs::remove_all(raw);
    for (const std::string& name : c.taken) fs::create_directories(parent + "/" + name);
    for (const std::string& name : c.raw_taken) fs::create_directories(raw + "/" + name);
    settings_.FStoreRawAudio = !c.raw_parent.empty();
    settings_.FFolderToStoreRawAudioIn = c.raw_parent;
    const RecordingFolders folders = Files().MakeSubDirectoryForRecording();
    EXPECT_EQ(folders.folder, c.folder);
    EXPECT_EQ(folders.raw_folder, c.raw_folder);
    EXPECT_TRUE(fs::is_directory(folders.folder));
    if (!c.raw_folder.empty()) {
      EXPECT_TRUE(fs::is_directory(folders.raw_folder));
    }
  }
}

TEST_F(RecordingFilesTest, FileNames) {
  const std::string folder = home_.root() + "/f";
  WriteFile(folder + "/Recorded Call.wma", "");
  WriteFile(folder + "/Other Side.wav", "");  // either side taken moves both on
  WriteFile(folder + "/This Side1.wav", "");
  settings_.FAudioExtension = "wma";
  RecordingFiles files = Files();
  EXPECT_EQ(files.RecordingFileName(folder, RecordingKind::Call), folder + "/Recorded Call1.wma");
  EXPECT_EQ(files.RecordingFileName(folder, RecordingKind::VoiceMail), folder + "/Voice Mail.wma");
  EXPECT_EQ(files.RawSideFileNames(folder), (std::pair<std::string, std::string>{}));  // not kept
  settings_.FStoreRawAudio = true;
  EXPECT_EQ(files.RawSideFileNames(folder),
            (std::pair<std::string, std::string>{folder + "/This Side2.wav", folder + "/Other Side2.wav"}));
  EXPECT_EQ(files.RawSideFileNames(""), (std::pair<std::string, std::string>{}));
  platform::SwitchLanguage("de");
  EXPECT_EQ(files.RawSideFileNames(folder),
            (std::pair<std::string, std::string>{folder + "/Diese Seite.wav", folder + "/Andere Seite.wav"}));
}

// The list of recent recordings deletes the oldest one's file only when no
// record keeps it: the store holds no copy of a filed call's recording.
TEST_F(RecordingFilesTest, TwentyFirstRecordingDeletesOnlyWhatNothingKeeps) {
  struct Case {
    const char* what;
    bool store;
    bool filed;      // the first recording was filed as a record
    bool elsewhere;  // ... lying outside the folders the recorder makes
    bool first_kept;
  };
  const Case cases[] = {
      {"filed beside its record", true, true, false, true},
      {"filed and linked from elsewhere", true, true, true, true},
      {"never filed", true, false, false, false},
      // Not in a folder the recorder made: not the list's to delete (a slot
      // may have been edited to name any file).
      {"never filed, lying elsewhere", true, false, true, true},
      {"no store, beside a record", false, true, false, true},
      {"no store, nothing beside it", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempHome home;
    std::unique_ptr<TOmbrelOutlookHelper> records;
    if (c.store) records = std::make_unique<TOmbrelOutlookHelper>();
    RecordingFiles files(&settings_, records.get(), loop_.clock());
    auto file = [&](const std::string& recording) {
      if (records) {
        const std::string id = records->CreateConversation(Call(recording));
        records->AttachRecording(id, recording, "", "Recording of Conversation.mp3");
      } else {
        WriteFile(fs::path(recording).parent_path().string() + "/e4.ini", "[Main]\r\n");
      }
    };
    std::string first = Record(files);
    if (c.elsewhere) {
      first = home.root() + "/Recordings/Recorded Call.mp3";
      WriteFile(first, "first call");
    }
    files.RememberRecordingInRegistry(first);
    if (c.filed) file(first);
    std::vector<std::string> later;
    for (int i = 2; i <= 21; ++i) {
      later.push_back(Record(files));
      files.RememberRecordingInRegistry(later.back());
      file(later.back());
    }
    EXPECT_EQ(fs::exists(first), c.first_kept);
    for (const std::string& path : later) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(Slot(1), later.back());
    EXPECT_EQ(Slot(2), later.front());
    EXPECT_EQ(Next(), 2u);
    platform::DeleteRegistryKey(RegRoot::CurrentUser, kSlotsKey);
  }
}

TEST_F(RecordingFilesTest, SlotPointerOutOfRangeOrUnreadableStartsAtOne) {
  struct Case {
    const char* what;
    std::optional<platform::RegData> next;
    int slot;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 1},
      {"text", platform::RegData{std::string("7")}, 1},
      {"zero", platform::RegData{uint32_t{0}}, 1},
      {"21", platform::RegData{uint32_t{21}}, 1},
      {"huge", platform::RegData{uint32_t{4000000000u}}, 1},
      {"7", platform::RegData{uint32_t{7}}, 7},
      {"20", platform::RegData{uint32_t{20}}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DeleteRegistryKey(RegRoot::CurrentUser, kSlotsKey);
    if (c.next) {
      platform::RegistryTransaction transaction(RegRoot::CurrentUser);
      transaction.Write(kSlotsKey, "Next", *c.next);
      transaction.Commit();
    }
    Files().RememberRecordingInRegistry("/calls/Zoë.mp3");
    EXPECT_EQ(Slot(c.slot), "/calls/Zoë.mp3");
    EXPECT_EQ(Next(), static_cast<uint32_t>(c.slot % 20 + 1));
  }
}

// What a slot names is data: only a regular file nothing else needs goes.
TEST_F(RecordingFilesTest, SlotValuesThatDeleteNothing) {
  const std::string folder = home_.root() + "/Old";
  const std::string kept = folder + "/kept.mp3";
  const std::string link = folder + "/link.mp3";
  WriteFile(kept, "audio");
  fs::create_symlink(kept, link);
  const std::string recording = home_.root() + "/New/Recorded Call.mp3";
  WriteFile(recording, "new audio");
  struct Case {
    const char* what;
    platform::RegData value;
    std::vector<std::pair<std::string, std::string>> other_slots;
  };
  const Case cases[] = {
      {"a folder", platform::RegData{folder}, {}},
      {"a link", platform::RegData{link}, {}},
      {"a relative name", platform::RegData{std::string("kept.mp3")}, {}},
      {"the new recording itself", platform::RegData{recording}, {}},
      {"named by another slot too", platform::RegData{kept}, {{"5", kept}}},
      {"not text", platform::RegData{uint32_t{1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DeleteRegistryKey(RegRoot::CurrentUser, kSlotsKey);
    platform::RegistryTransaction transaction(RegRoot::CurrentUser);
    transaction.Write(kSlotsKey, "1", c.value);
    for (const auto& [name, value] : c.other_slots)
      transaction.Write(kSlotsKey, name, platform::RegData{value});
    transaction.Commit();
    Files().RememberRecordingInRegistry(recording);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ReadFile(kept), "audio");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(recording), "new audio");
    EXPECT_EQ(Slot(1), recording);
  }
}

// "Discard the audio recorded so far": that recording's files go, and the
// folders made for it when nothing else is left in them.
TEST_F(RecordingFilesTest, DiscardedRecordingIsDeletedWithItsEmptyFolders) {
  settings_.FStoreRawAudio = true;
  const std::string raw_parent = home_.root() + "/Raw";
  struct Case {
    const char* what;
    std::string raw_parent;
    bool user_file_in_folder;
    bool older_raw_sides;  // another recording's, in the raw folder
  };
  const Case cases[] = {
      {"raw folder of its own", raw_parent, false, false},
      {"raw sides beside the recording", Data() + "/Conversations", false, false},
      {"the user's own file beside it", raw_parent, true, false},
      {"another recording's raw sides", raw_parent, false, true},
  };
  RecordingFiles files = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.FFolderToStoreRawAudioIn = c.raw_parent;
    const std::string kept_recording = Record(files);
    files.RememberRecordingInRegistry(kept_recording);
    loop_.clock().Advance(1000);
    const RecordingFolders folders = files.MakeSubDirectoryForRecording();
    const std::string name = files.RecordingFileName(folders.folder, RecordingKind::Call);
    if (c.older_raw_sides) WriteFile(folders.raw_folder + "/This Side.wav", "older");
    const auto raw = files.RawSideFileNames(folders.raw_folder);
    for (const std::string& path : {name, raw.first, raw.second}) WriteFile(path, "audio");
    if (c.user_file_in_folder) WriteFile(folders.folder + "/notes.txt", "mine");
    files.RememberRecordingInRegistry(name);

    files.DeleteRecording(name, raw);
    for (const std::string& path : {name, raw.first, raw.second}) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(fs::exists(folders.folder), c.user_file_in_folder);
    const bool raw_folder_holds_more =
        c.older_raw_sides || (c.user_file_in_folder && folders.raw_folder == folders.folder);
    EXPECT_EQ(fs::exists(folders.raw_folder), raw_folder_holds_more);
    if (c.older_raw_sides) {
      EXPECT_EQ(ReadFile(folders.raw_folder + "/This Side.wav"), "older");
    }
    EXPECT_TRUE(fs::exists(kept_recording));
    EXPECT_TRUE(fs::is_directory(Data() + "/Conversations"));
    EXPECT_TRUE(fs::is_directory(raw_parent));
    const RegistryKey slots = Slots();
    for (int n = 1; n <= 20; ++n) EXPECT_NE(slots.ReadString(std::to_string(n)), name) << n;
    EXPECT_EQ(Slot(1), kept_recording);  // the other recording is still listed
    EXPECT_EQ(Next(), 3u);
    platform::DeleteRegistryKey(RegRoot::CurrentUser, kSlotsKey);
  }
}

TEST_F(RecordingFilesTest, DiscardNeverRemovesAParentFolder) {
  // No time-named folder could be made: the recording lay in the parent.
  const std::string parent = home_.root() + "/Calls";
  const std::string name = parent + "/Recorded Call.mp3";
  WriteFile(name, "audio");
  Files().ForgetRecordingInRegistry(name);  // not listed: nothing to drop
  Files().DeleteRecording(name, {});
  EXPECT_FALSE(fs::exists(name));
  EXPECT_TRUE(fs::is_directory(parent));
  // Whatever is not a regular file is left.
  fs::create_directories(parent + "/2026-01-05 09-00-00");
  Files().DeleteRecording(parent + "/2026-01-05 09-00-00", {"relative.wav", ""});
  EXPECT_TRUE(fs::is_directory(parent + "/2026-01-05 09-00-00"));
}

TEST_F(RecordingFilesTest, RecordingIsRenamedAfterTheOtherParty) {
  struct Case {
    const char* what;
    ConversationKind kind;
    const char* type;
    std::vector<std::string> recipients;
    std::vector<std::string> addresses;
    std::string from_name;
    std::string from_address;
    std::string file;      // in the recording's folder
    std::string expected;  // empty: not renamed
  };
  const Case cases[] = {
      {"outgoing",
       ConversationKind::Call,
       "OUTGOING_P2P",
       {"Jane Doe"},
       {"jane.doe"},
       "",
       "",
       "Recorded Call.mp3",
       "Recording of Call to Jane Doe.mp3"},
      {"outgoing, no name",
       ConversationKind::Call,
       "OUTGOING_PSTN",
       {""},
       {"+4930123"},
       "",
       "",
       "Recorded Call.mp3",
       "Recording of Call to +4930123.mp3"},
      {"incoming, unsafe name",
       ConversationKind::Call,
       "INCOMING_P2P",
       {"me"},
       {"me"},
       " Jane: \"Doe\"/x? ",
       "jane",
       "Recorded Call.mp3",
       "Recording of Call from _Jane_ _Doe__x__.mp3"},
      {"incoming, no name",
       ConversationKind::Call,
       "INCOMING_PSTN",
       {"me"},
       {"me"},
       "",
       "+4930123",
       "Recorded Call.mp3",
       "Recording of Call from +4930123.mp3"},
      {"voice mail",
       ConversationKind::VoiceMail,
       "",
       {"me"},
       {"me"},
       "Zoë Müller",
       "zoe",
       "Voice Mail.mp3",
       "Recording of Voice Mail from Zoë Müller.mp3"},
      {"written as another kind",
       ConversationKind::Call,
       "OUTGOING_P2P",
       {"Jane"},
       {"jane"},
       "",
       "",
       "Recorded Call.wma",
       "Recording of Call to Jane.wma"},
      {"no other party",
       ConversationKind::Call,
       "INCOMING_P2P",
       {"me"},
       {"me"},
       "",
       "",
       "Recorded Call.mp3",
       ""},
  };
  RecordingFiles files = Files();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = home_.root() + "/calls/" + std::to_string(++n);
    TOmbrelStoredConv conversation;
    conversation.Kind = c.kind;
    conversation.VoiceCallType = c.type;
    conversation.VoiceMailType = c.kind == ConversationKind::VoiceMail ? "INCOMING" : "";
    conversation.Recipients = c.recipients;
    conversation.Names = c.recipients;
    conversation.Addresses = c.addresses;
    conversation.FromName = c.from_name;
    conversation.FromAddress = c.from_address;
    conversation.FileName = folder + "/" + c.file;
    WriteFile(conversation.FileName, c.what);
    EXPECT_EQ(files.RenameRecording(conversation), !c.expected.empty());
    const std::string expected = folder + "/" + (c.expected.empty() ? c.file : c.expected);
    EXPECT_EQ(conversation.FileName, expected);
    EXPECT_EQ(ReadFile(expected), c.what);
  }
}

TEST_F(RecordingFilesTest, RenameNeverOverwritesAndKeepsTheNameWhenItFails) {
  const std::string folder = home_.root() + "/calls";
  TOmbrelStoredConv conversation;
  conversation.VoiceCallType = "INCOMING_P2P";
  conversation.FromName = "Jane Doe";
  RecordingFiles files = Files();
  for (const char* expected : {"Recording of Call from Jane Doe.mp3", "Recording of Call from Jane Doe 2.mp3",
                               "Recording of Call from Jane Doe 3.mp3"}) {
    conversation.FileName = files.RecordingFileName(folder, RecordingKind::Call);
    WriteFile(conversation.FileName, expected);
    EXPECT_TRUE(files.RenameRecording(conversation));
    EXPECT_EQ(conversation.FileName, folder + "/" + expected);
  }
  for (const char* name : {"Recording of Call from Jane Doe.mp3", "Recording of Call from Jane Doe 2.mp3",
                           "Recording of Call from Jane Doe 3.mp3"})
    EXPECT_EQ(ReadFile(folder + "/" + name), name);  // each call kept its own audio
  // Renamed already: nothing moves.
  EXPECT_TRUE(files.RenameRecording(conversation));
  EXPECT_EQ(conversation.FileName, folder + "/Recording of Call from Jane Doe 3.mp3");

  conversation.FileName = folder + "/Gone.mp3";
  EXPECT_FALSE(files.RenameRecording(conversation));
  EXPECT_EQ(conversation.FileName, folder + "/Gone.mp3");
  EXPECT_NE(LogText().find("TOmbrelSkypeHandler.RenameRecording: unable to move " + folder + "/Gone.mp3"),
            std::string::npos);
}

TEST_F(RecordingFilesTest, RenamedInTheUsersLanguage) {
  platform::SwitchLanguage("de");
  const std::string folder = home_.root() + "/calls";
  TOmbrelStoredConv conversation;
  conversation.VoiceCallType = "OUTGOING_P2P";
  conversation.Recipients = conversation.Names = {"Jane Doe"};
  conversation.FileName = folder + "/Aufgezeichneter Anruf.mp3";
  WriteFile(conversation.FileName, "audio");
  EXPECT_TRUE(Files().RenameRecording(conversation));
  EXPECT_EQ(conversation.FileName, folder + "/Aufnahme – Anruf an Jane Doe.mp3");
}

}  // namespace
}  // namespace dravenly
