#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "file_replaces.h"
#include "platform/diagnostics.h"
#include "temp_home.h"

namespace dravenly::platform {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class RegistryTest : public ::testing::Test {
 protected:
  RegistryKey Key(std::string_view path = "Software\\Tazmeer") {
    return *RegistryKey::Open(RegRoot::CurrentUser, path, RegAccess::Create);
  }
  testing::TempHome home_;
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
  RegistryKey key = Key();
  key.WriteDword("LogLevel", 3);
  key.WriteString("RecordSTS", "Größe \"quoted\" back\\slash\nnew line\x01");
  key.WriteBinary("AudioFormatBuffer", {0x55, 0x00, 0xff});
  key.WriteString("Empty", "");

  // A fresh open reads what is on disk.
  const auto reread = RegistryKey::Open(RegRoot::CurrentUser, "software\\TAZMEER", RegAccess::ReadOnly);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->ReadDword("loglevel"), 3u);
  EXPECT_EQ(reread->ReadString("RecordSTS"), "Größe \"quoted\" back\\slash\nnew line\x01");
  EXPECT_EQ(reread->ReadBinary("AudioFormatBuffer"), (std::vector<uint8_t>{0x55, 0x00, 0xff}));
  EXPECT_EQ(reread->ReadString("Empty"), "");
  EXPECT_EQ(reread->ReadString("Missing"), std::nullopt);

  struct stat info {};
  ASSERT_EQ(stat(RegistryFilePath(RegRoot::CurrentUser).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, ReadingAValueAsAnotherTypeFails) {
  RegistryKey key = Key();
  key.WriteString("LogLevel", "3");
  key.WriteDword("Name", 1);
  EXPECT_THROW(key.ReadDword("LogLevel"), RegistryError);
  EXPECT_THROW(key.ReadString("Name"), RegistryError);
  EXPECT_THROW(key.ReadBinary("Name"), RegistryError);
  EXPECT_EQ(key.ValueType("LogLevel"), RegType::Sz);
}

TEST_F(RegistryTest, KeysDeleteEnumerateAndStaySeparatePerRoot) {
  Key("Software\\Tazmeer\\RecordedCalls").WriteString("1", "a.mp3");
  RegistryKey key = Key();
  key.WriteDword("A", 1);
  key.WriteDword("B", 2);
  EXPECT_EQ(key.SubKeyNames(), std::vector<std::string>{"RecordedCalls"});
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"A", "B"}));

  EXPECT_TRUE(key.DeleteValue("a"));
  EXPECT_FALSE(key.DeleteValue("a"));
  EXPECT_EQ(key.ValueNames(), std::vector<std::string>{"B"});

  EXPECT_FALSE(RegistryKey::Open(RegRoot::LocalMachine, "Software\\Tazmeer", RegAccess::ReadOnly));
  EXPECT_TRUE(DeleteRegistryKey(RegRoot::CurrentUser, "Software\\Tazmeer"));
  EXPECT_FALSE(
      RegistryKey::Open(RegRoot::CurrentUser, "Software\\Tazmeer\\RecordedCalls", RegAccess::ReadOnly));
  EXPECT_TRUE(RegistryKey::Open(RegRoot::CurrentUser, "Software", RegAccess::ReadOnly));
  EXPECT_FALSE(DeleteRegistryKey(RegRoot::CurrentUser, "Software\\Tazmeer"));
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWrites) {
  Key();
  auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Tazmeer", RegAccess::ReadOnly);
  EXPECT_THROW(key->WriteDword("X", 1), RegistryError);
  EXPECT_FALSE(key->DeleteValue("X"));
}

// Damaged files: what can be read is used, the rest is reported and skipped,
// and the first rewrite keeps the damaged bytes beside the file.
TEST_F(RegistryTest, DamagedFilesKeepTheirReadablePart) {
  const std::string good = "[HKEY_CURRENT_USER\\Software\\Tazmeer]\n\"LogLevel\"=dword:00000003\n";
  const std::string cases[] = {
      "REGEDIT4\n" + good + "\"Cut\"=\"no end quote\n\"After\"=\"kept\"\n",
      good + "garbage line\n\"After\"=\"kept\"\n",  // no header either
      "REGEDIT4\n" + good + std::string("\0\xff\xfe\x01junk\n", 9) + "\"After\"=\"kept\"\n",
      "REGEDIT4\n" + good + "\"Bad\"=dword:123456789\n\"Hex\"=hex:4\n\"After\"=\"kept\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Tazmeer\n\"Lost\"=\"x\"\n" + good + "\"After\"=\"kept\"\n",
  };
  for (const std::string& contents : cases) {
    const std::string path = RegistryFilePath(RegRoot::CurrentUser);
    WriteFile(path, contents);
    unlink((path + ".damaged").c_str());
    auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Tazmeer", RegAccess::ReadOnly);
    ASSERT_TRUE(key) << contents;
    EXPECT_EQ(key->ReadDword("LogLevel"), 3u) << contents;
    EXPECT_EQ(key->ReadString("After"), "kept") << contents;

    Key().WriteDword("New", 1);
    EXPECT_EQ(ReadFile(path + ".damaged"), contents);
    EXPECT_EQ(Key().ReadString("After"), "kept");
  }
}

// A damaged file larger than anything a reader accepts is still kept whole
// beside the file before the first rewrite.
TEST_F(RegistryTest, OversizedFileIsKeptBeforeTheFirstRewrite) {
  const std::string path = RegistryFilePath(RegRoot::CurrentUser);
  Key().WriteString("Kept", "yes");
  constexpr off_t kSize = 80 * 1024 * 1024;  // sparse: costs no disk
  ASSERT_EQ(truncate(path.c_str(), kSize), 0);
  Key().WriteDword("New", 1);
  struct stat kept {};
  ASSERT_EQ(stat((path + ".damaged").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_size, kSize);
  EXPECT_EQ(Key().ReadDword("New"), 1u);
}

// What stands in the file's place but cannot be read (a named pipe, a folder,
// a link that loops) neither hangs a reader nor is replaced by a write that
// would drop whatever it holds.
TEST_F(RegistryTest, FileThatCannotBeReadIsNeverReplaced) {
  const std::string path = RegistryFilePath(RegRoot::CurrentUser);
  struct Case {
    const char* what;
    std::function<int()> make;
    mode_t type;
  };
  const Case cases[] = {
      {"named pipe", [&] { return mkfifo(path.c_str(), 0600); }, S_IFIFO},
      {"folder", [&] { return mkdir(path.c_str(), 0700); }, S_IFDIR},
      {"looping link", [&] { return symlink("hkcu.reg", path.c_str()); }, S_IFLNK},
  };
  Key().WriteString("Kept", "yes");
  for (const Case& c : cases) {
    std::filesystem::remove_all(path);
    ASSERT_EQ(c.make(), 0) << c.what;
    // In a child, so that a reader that hangs fails the test instead of
    // stopping it.
    const pid_t child = fork();
    if (child == 0) {
      alarm(10);
      const bool read_nothing =
          !RegistryKey::Open(RegRoot::CurrentUser, "Software\\Tazmeer", RegAccess::ReadOnly);
      bool refused = false;
      try {
        Key().WriteDword("New", 1);
      } catch (const RegistryError&) {
        refused = true;
      }
      _exit(read_nothing && refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << " status " << status;
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_mode & S_IFMT, c.type) << c.what;
  }
}

// Another writer may rewrite the file in place with the same size and put
// its mtime back (and ext4 hands a file replaced by rename the inode of the
// one it replaced): reads see the change, and a write of another value keeps it.
TEST_F(RegistryTest, ChangesThatKeepSizeTimeAndInodeAreSeen) {
  const std::string path = RegistryFilePath(RegRoot::CurrentUser);
  for (const bool by_write : {false, true}) {
    Key().WriteString("RecordSTS", "AAAAAA");
    EXPECT_EQ(Key().ReadString("RecordSTS"), "AAAAAA");  // now cached
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string text = ReadFile(path);
    const size_t at = text.find("AAAAAA");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "BBBBBB");
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);

    if (by_write) Key().WriteDword("Unrelated", 1);
    EXPECT_EQ(Key().ReadString("RecordSTS"), "BBBBBB") << (by_write ? "after a write" : "on reading");
    EXPECT_NE(ReadFile(path).find("BBBBBB"), std::string::npos);
  }
}

// What the reader would reject is never written: the write fails before the
// file is touched, and everything else stays readable.
TEST_F(RegistryTest, WritesTheReaderCouldNotReadAreRefused) {
  struct Case {
    std::string key_path;
    std::string value;
  };
  const Case cases[] = {
      {"Software\\Bad\nKey", "v"},
      {"Software\\Tab\tKey", "v"},
      {std::string("Software\\Nul") + '\0' + "Key", "v"},
      {"", "at the root"},
      {"\\\\", "at the root too"},
      {"Software\\Tazmeer", std::string(33 * 1024 * 1024, 'x')},
  };
  Key().WriteString("Kept", "yes");
  const std::string path = RegistryFilePath(RegRoot::CurrentUser);
  const std::string before = ReadFile(path);
  for (const Case& c : cases) {
    EXPECT_THROW(
        RegistryKey::Open(RegRoot::CurrentUser, c.key_path, RegAccess::Create)->WriteString("Name", c.value),
        RegistryRefused)
        << c.key_path;
    RegistryTransaction transaction(RegRoot::CurrentUser);
    EXPECT_THROW(
        {
          transaction.Write(c.key_path, "Name", c.value);
          transaction.Commit();
        },
        RegistryRefused)
        << c.key_path;
    EXPECT_EQ(ReadFile(path), before) << c.key_path;
  }
  Key().WriteDword("After", 1);
  EXPECT_EQ(Key().ReadString("Kept"), "yes");
  EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
}

// A batch of changes is one replace of the file; one that changes nothing
// leaves the file alone.
TEST_F(RegistryTest, TransactionIsOneReplace) {
  Key("Software\\Other").WriteDword("Gone", 1);
  testing::FileReplaces replaces({home_.config() + "/Tazmeer"}, "hkcu.reg.tmp-");

  RegistryTransaction transaction(RegRoot::CurrentUser);
  for (int i = 0; i < 40; ++i) transaction.Write("Software\\Tazmeer", "V" + std::to_string(i), uint32_t(i));
  transaction.Write("Software\\New\\Deep", "Text", std::string("t"));
  transaction.DeleteValue("Software\\Other", "Gone");
  transaction.DeleteValue("Software\\Missing", "Nothing");
  transaction.Commit();
  EXPECT_EQ(replaces.Take(), 1);
  EXPECT_EQ(Key().ValueNames().size(), 40u);
  EXPECT_EQ(Key("Software\\New\\Deep").ReadString("Text"), "t");
  EXPECT_FALSE(Key("Software\\Other").HasValue("Gone"));
  replaces.Take();

  RegistryTransaction same(RegRoot::CurrentUser);
  same.Write("Software\\Tazmeer", "V1", uint32_t{1});
  same.DeleteValue("Software\\Other", "Gone");
  same.Commit();
  EXPECT_EQ(replaces.Take(), 0);
}

// The registry is read before the program wires its warnings to the log;
// those warnings reach the sink once it is set, and once only.
TEST_F(RegistryTest, WarningsBeforeTheSinkReachItOnce) {
  SetWarningSink([](std::string_view) {});  // drops what earlier tests left
  SetWarningSink(nullptr);
  WriteFile(RegistryFilePath(RegRoot::CurrentUser), "REGEDIT4\ngarbage\n");
  EXPECT_FALSE(RegistryKey::Open(RegRoot::CurrentUser, "Software", RegAccess::ReadOnly));
  EXPECT_FALSE(RegistryKey::Open(RegRoot::CurrentUser, "Software", RegAccess::ReadOnly));  // same bytes
  std::vector<std::string> seen;
  SetWarningSink([&](std::string_view text) { seen.emplace_back(text); });
  EXPECT_FALSE(RegistryKey::Open(RegRoot::CurrentUser, "Software", RegAccess::ReadOnly));
  SetWarningSink(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("is damaged"), std::string::npos) << seen[0];
}

TEST_F(RegistryTest, TruncatedAndEmptyFilesNeverCrash) {
  Key().WriteString("Text", std::string(5000, 'x'));
  const std::string whole = ReadFile(RegistryFilePath(RegRoot::CurrentUser));
  for (size_t cut = 0; cut < whole.size(); cut += 97) {
    WriteFile(RegistryFilePath(RegRoot::CurrentUser), whole.substr(0, cut));
    const auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Tazmeer", RegAccess::ReadOnly);
    // A value is read whole or not at all, never cut short.
    const auto text = key ? key->ReadString("Text") : std::nullopt;
    EXPECT_TRUE(!text || *text == std::string(5000, 'x')) << "cut at " << cut;
  }
}

TEST(RegistryFormat, SerializedTextParsesBackUnchanged) {
  RegistryHive hive;
  RegKeyData& key = hive.CreateKey("Software\\Tazmeer");
  key.values["A"] = {"A", std::string("tab\there \xe2\x82\xac \x7f")};
  key.values[""] = {"", uint32_t{0xdeadbeef}};
  key.values["Bin"] = {"Bin", std::vector<uint8_t>{}};
  key.values["Quote\"Name"] = {"Quote\"Name", std::vector<uint8_t>{1, 2, 3}};
  const std::string text = SerializeRegistry(hive, "HKEY_CURRENT_USER");
  const RegistryParseResult parsed = ParseRegistryText(text, "HKEY_CURRENT_USER");
  EXPECT_TRUE(parsed.problems.empty());
  EXPECT_EQ(SerializeRegistry(parsed.hive, "HKEY_CURRENT_USER"), text);
  EXPECT_EQ(parsed.hive.FindKey("software\\tazmeer")->values.at("quote\"name").data,
            (RegData{std::vector<uint8_t>{1, 2, 3}}));
}

// Writers in several processes never lose each other's values.
TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  constexpr int kPerProcess = 40;
  const pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < kPerProcess; ++i) Key().WriteDword("child" + std::to_string(i), 1);
    _exit(0);
  }
  for (int i = 0; i < kPerProcess; ++i) Key().WriteDword("parent" + std::to_string(i), 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Key().ValueNames().size(), 2u * kPerProcess);
}

// A writer killed at any moment leaves a complete file behind.
TEST_F(RegistryTest, KillDuringWritesLeavesAWholeFile) {
  Key().WriteString("Stable", "kept");
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      for (uint32_t i = 0;; ++i) Key().WriteString("Counter", std::to_string(i) + std::string(2000, 'x'));
    }
    usleep(20'000 + round * 7'000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const auto text = ReadFile(RegistryFilePath(RegRoot::CurrentUser));
    const RegistryParseResult parsed = ParseRegistryText(text, "HKEY_CURRENT_USER");
    EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    EXPECT_EQ(Key().ReadString("Stable"), "kept");
  }
  // The next write clears what the killed writers left half done.
  Key().WriteDword("After", 1);
  const std::string folder = home_.config() + "/Tazmeer";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace dravenly::platform
