/*
 * Exercises the on-disk item store through its namespace, folder and item objects: each saved item
 * is a directory named after the second it was saved in, holding an e4.ini record, and the store
 * keeps global counters and a change time that the tests read back. The fixture supplies a
 * temporary home and a clock; ItemStoreTest adds the calls folder path and one namespace per test,
 * and folder objects from that namespace are shared within a test. Tests write records by hand, as
 * another run would, then check listing limits, lookup by entry id, deletion, odd files sitting in
 * a record's place, and saves killed midway.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "store_fixture.h"

namespace dravenly {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class ItemStoreTest : public StoreTest {
 protected:
  // Resolves through the namespace on every call; the tests rely on it handing back the same
  // object for the same path.
  std::shared_ptr<TTazmeerMAPIFolder> Folder() { return space_.GetFolderFromPath(folder_path_); }

  // An item directory as another run of the program left it.
  void WriteRecord(const std::string& name, const std::string& subject) {
    // Only Subject and ConvType are set; every other field keeps its default.
    E4Fields fields;
    fields.Subject = subject;
    fields.ConvType = 1;
    WriteFile(folder_path_ + "/" + name + "/e4.ini", FormatE4Ini(fields));
  }

  // The calls folder under the temporary home's documents; the first test shows it exists once
  // Folder() has been called.
  std::string folder_path_ = home_.documents() + "/Dravenly/Conversations";
  TTazmeerNameSpace space_;
};

// GetFolderFromPath must yield one shared object per directory, ignoring a trailing slash, and the
// subfolder list must show a directory made on disk after the folder object was obtained.
TEST_F(ItemStoreTest, FoldersResolveToOneObjectPerDirectory) {
  const auto folder = Folder();
  EXPECT_TRUE(Exists(folder_path_));
  EXPECT_EQ(folder->Path(), folder_path_);
  EXPECT_EQ(folder->Name(), "Conversations");
  EXPECT_EQ(Folder(), folder);
  EXPECT_EQ(space_.GetFolderFromPath(folder_path_ + "/"), folder);
  EXPECT_EQ(folder->Parent()->Name(), "Dravenly");
  // Default folder 3 resolves to an Inbox directory beside the calls folder, and 7 to none.
  EXPECT_EQ(space_.GetDefaultFolder(3)->Path(), home_.documents() + "/Dravenly/Inbox");
  EXPECT_EQ(space_.GetDefaultFolder(7), nullptr);

  std::filesystem::create_directories(folder_path_ + "/by hand");
  EXPECT_TRUE(folder->Folders().Exists("by hand"));
  EXPECT_EQ(folder->Folders().Item(size_t{0})->Path(), folder_path_ + "/by hand");
}

// A folder name from the registry or a translation stays one folder under
// its owner, whatever it holds.
TEST_F(ItemStoreTest, NewFoldersStayUnderTheirOwner) {
  const auto folder = Folder();
  const struct {
    const char* name;
    const char* on_disk;
  } cases[] = {{"../../escaped", ".._.._escaped"}, {"a/b", "a_b"}, {"..", "_.."}, {".", "_."}};
  for (const auto& c : cases) {
    const auto added = folder->Folders().Add(c.name);
    EXPECT_EQ(added->Path(), folder_path_ + "/" + c.on_disk) << c.name;
    EXPECT_TRUE(Exists(folder_path_ + "/" + c.on_disk)) << c.name;
  }
  EXPECT_FALSE(Exists(home_.documents() + "/escaped"));
}

TEST_F(ItemStoreTest, ItemKinds) {
  TTazmeerItems& items = Folder()->Items();
  EXPECT_NE(std::dynamic_pointer_cast<TTazmeerMailItem>(items.Add(2)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TTazmeerPostItem>(items.Add(4)), nullptr);
  // Only kinds 2 and 4 make items, and kind 3 yields null; added items stay off the list until
  // they are saved.
  EXPECT_EQ(items.Add(3), nullptr);
  EXPECT_EQ(items.Count(), 0u);  // not listed before they are saved
}

// All three saves fall in the same second of the fixture's clock, so the second and third get -1
// and -2 suffixes instead of reusing the first directory, and each save stamps GStoreChangedTime
// with that clock's time.
TEST_F(ItemStoreTest, ItemsSavedInTheSameSecondGetNumberedFolders) {
  TTazmeerItems& items = Folder()->Items();
  const auto first = items.Add(2);
  const auto second = items.Add(2);
  const auto third = items.Add(2);
  first->Save();
  second->Save();
  third->Save();
  EXPECT_EQ(first->EntryID(), folder_path_ + "/2026-01-05 09-00-00");
  EXPECT_EQ(second->EntryID(), folder_path_ + "/2026-01-05 09-00-00-1");
  EXPECT_EQ(third->EntryID(), folder_path_ + "/2026-01-05 09-00-00-2");
  EXPECT_EQ(items.Count(), 3u);
  EXPECT_FALSE(first->IsNew());
  EXPECT_EQ(GStoreChangedTime, loop_.clock().Now());
}

TEST_F(ItemStoreTest, BodyLineBreaksSurviveTheFile) {
  const auto item = Folder()->Items().Add(2);
  item->Fields().Body = "line one\r\nline two";
  item->Save();
  EXPECT_NE(ReadFile(item->EntryID() + "/e4.ini").find("\r\nBody=line one<cr><lf>line two\r\n"),
            std::string::npos);
  // A fresh item with no folder loads from its entry id alone, so Load reads the directory's
  // record and undoes the <cr><lf> escape.
  TTazmeerMailItem reread(ItemKind::Mail, {});
  reread.SetEntryID(item->EntryID());
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.Fields().Body, "line one\r\nline two");
}

TEST_F(ItemStoreTest, LoadKeepsTheNewestFiftyOfSixty) {
  for (int day = 1; day <= 60; ++day) {
    char name[32];
    // Days 1 to 30 fall in one month and 31 to 60 in the next, so name order matches day order and
    // call 60 is the newest.
    std::snprintf(name, sizeof name, "2026-%02d-%02d 10-00-00", day <= 30 ? 3 : 4, (day - 1) % 30 + 1);
    WriteRecord(name, "call " + std::to_string(day));
  }
  std::filesystem::create_directories(folder_path_ + "/2026-05-01 no record");  // counted, not listed
  TTazmeerItems& items = Folder()->Items();
  // GStoredItemCount counts every directory, 61 here, while the list keeps at most fifty that have
  // a record, newest first and numbered from 1: Item(1) is call 60 and Item(50) is call 11.
  EXPECT_EQ(GStoredItemCount, 61);
  ASSERT_EQ(items.Count(), 50u);
  EXPECT_EQ(items.Item(1)->Fields().Subject, "call 60");
  EXPECT_EQ(items.Item(50)->Fields().Subject, "call 11");
  EXPECT_EQ(items.Item(51), nullptr);
  EXPECT_EQ(items.Item(0), nullptr);

  // With GShowAllPrevCalls set, Refresh lists all sixty, oldest last.
  GShowAllPrevCalls = true;
  items.Refresh();
  EXPECT_EQ(items.Count(), 60u);
  EXPECT_EQ(items.Item(60)->Fields().Subject, "call 1");
}

TEST_F(ItemStoreTest, FindTakesTheLaterOfTwoWithOneEntryId) {
  WriteRecord("a", "first");
  TTazmeerItems& items = Folder()->Items();
  // Items made outside the store with no folder can be added by entry id; one whose id matches a
  // listed directory replaces that entry, and Find returns the replacement.
  auto other = std::make_shared<TTazmeerMailItem>(ItemKind::Mail, std::weak_ptr<TTazmeerMAPIFolder>());
  other->SetEntryID(folder_path_ + "/b");
  items.AddExisting(other);
  auto twin = std::make_shared<TTazmeerMailItem>(ItemKind::Mail, std::weak_ptr<TTazmeerMAPIFolder>());
  twin->SetEntryID(folder_path_ + "/a");
  items.AddExisting(twin);  // replaces the listed one: a directory is listed once
  EXPECT_EQ(items.Count(), 2u);
  EXPECT_EQ(items.Find(folder_path_ + "/a"), twin);
  EXPECT_EQ(items.Find(folder_path_ + "/none"), nullptr);
}

TEST_F(ItemStoreTest, ItemsFoundByIdUntilDeleted) {
  WriteRecord("2026-01-01 10-00-00", "kept");
  WriteRecord("2026-01-02 10-00-00", "removed by hand");
  const std::string kept = folder_path_ + "/2026-01-01 10-00-00";
  const std::string by_hand = folder_path_ + "/2026-01-02 10-00-00";
  ASSERT_NE(space_.GetItemFromID(by_hand), nullptr);
  // Lookup by id accepts a trailing slash and loads the record.
  EXPECT_EQ(space_.GetItemFromID(kept + "/")->Fields().Subject, "kept");

  // Removing a directory by hand makes lookup fail at once; after Refresh the listing and the
  // counter agree at one.
  std::filesystem::remove_all(by_hand);
  EXPECT_EQ(space_.GetItemFromID(by_hand), nullptr);
  Folder()->Items().Refresh();
  EXPECT_EQ(Folder()->Items().Count(), 1u);
  EXPECT_EQ(GStoredItemCount, 1);

  const auto item = space_.GetItemFromID(kept);
  WriteFile(kept + "/Recorded Call.mp3", "audio");
  // Moving the clock on five seconds shows that Delete itself stamped GStoreChangedTime, not an
  // earlier save.
  loop_.clock().Advance(5000);
  // Delete removes the whole directory, including the audio beside the record, and drops the item
  // from the listing and the counter.
  item->Delete();
  EXPECT_FALSE(Exists(kept));
  EXPECT_EQ(Folder()->Items().Count(), 0u);
  EXPECT_EQ(GStoredItemCount, 0);
  EXPECT_EQ(GStoreChangedTime, loop_.clock().Now());
  EXPECT_EQ(space_.GetItemFromID(kept), nullptr);
}

TEST_F(ItemStoreTest, OlderItemsAreNotFoundWhileOnlyTheNewestAreShown) {
  // With only two shown, the oldest of three is not found by id either; lookup finds only what the
  // listing shows.
  GMaxPrevCallsShown = 2;
  for (const char* name : {"2026-01-01", "2026-01-02", "2026-01-03"}) WriteRecord(name, name);
  EXPECT_EQ(space_.GetItemFromID(folder_path_ + "/2026-01-01"), nullptr);
  EXPECT_NE(space_.GetItemFromID(folder_path_ + "/2026-01-03"), nullptr);
}

// Whatever lies in a record's place, the listing goes on without it.
TEST_F(ItemStoreTest, RecordsThatAreNoFilesAreSkipped) {
  struct Case {
    const char* name;
    std::function<void(const std::string& ini)> make;
  };
  // A FIFO, a symlink to a character device and a directory each sit where e4.ini should be;
  // reading them as plain files would block on the pipe or read without end from the device.
  const Case cases[] = {
      {"a pipe", [](const std::string& ini) { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); }},
      {"a device", [](const std::string& ini) { std::filesystem::create_symlink("/dev/zero", ini); }},
      {"a folder", [](const std::string& ini) { std::filesystem::create_directories(ini); }},
  };
  WriteRecord("2026-01-01 10-00-00", "readable");
  for (const Case& c : cases) {
    const std::string folder = folder_path_ + "/2026-02-01 " + c.name;
    std::filesystem::create_directories(folder);
    c.make(folder + "/e4.ini");
  }
  // Counted on another thread, so a reader blocked on the pipe shows up as a timeout instead of a
  // hung test.
  auto load = std::async(std::launch::async, [this] { return Folder()->Items().Count(); });
  if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the blocked reader go before failing.
    close(open((folder_path_ + "/2026-02-01 a pipe/e4.ini").c_str(), O_WRONLY | O_NONBLOCK));
    ADD_FAILURE() << "the listing waited on a pipe";
  }
  EXPECT_EQ(load.get(), 1u);
  EXPECT_EQ(Folder()->Items().Item(1)->Fields().Subject, "readable");
  // All four directories count toward GStoredItemCount, but only the one with a regular record is
  // listed or found by id.
  EXPECT_EQ(GStoredItemCount, 4);
  EXPECT_EQ(space_.GetItemFromID(folder_path_ + "/2026-02-01 a pipe"), nullptr);
}

// A save killed at any moment leaves the old record or the new one, whole.
TEST_F(ItemStoreTest, KillDuringSavesLeavesAWholeRecord) {
  const auto item = Folder()->Items().Add(2);
  item->Fields().Subject = "start";
  item->Save();
  const std::string path = item->EntryID() + "/e4.ini";
  // Each round forks a child that saves in a tight loop and SIGKILLs it at a different moment, 15,
  // 25, 35 and 45 ms in; the parent then requires the record to start with the header and end with
  // the last key.
  for (int round = 0; round < 4; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      // The loop has no exit, so the child ends only through the kill.
      for (int i = 0;; ++i) {
        item->Fields().Subject = "save " + std::to_string(i);
        // An 8000-byte body makes each file large, widening the window in which a kill lands in
        // the middle of a save.
        item->Fields().Body = std::string(8000, 'b');
        item->Save();
      }
    }
    usleep(15'000 + round * 10'000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string text = ReadFile(path);
    // rfind starting at position 0 tests that the text begins with the header.
    EXPECT_EQ(text.rfind("[Main]\r\nUnread=", 0), 0u);
    EXPECT_NE(text.find("\r\nIsPSTN=0\r\n"), std::string::npos) << "cut short";
  }
}

}  // namespace
}  // namespace dravenly
