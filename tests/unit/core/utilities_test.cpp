/*
 * Unit tests for the core helper functions, run on the CoreTest fixture's private home folder
 * (home_), its loop clock (loop_) and its scripted user interface (ui_). Each test lays out files
 * or settings under home_.root(), calls one group of helpers and checks their results and side
 * effects on disk, in the registry or in the queued message boxes. The local Exists helper is
 * shared by several tests to look at the disk without following links.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "core/folders.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "core/system_utils.h"
#include "core/version.h"
#include "core_fixture.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using testing::WriteFile;

// lstat looks at the link itself, so a symbolic link counts as present even if its target is gone,
// and the folder-tree test can see that a link was removed rather than followed.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

class UtilitiesTest : public CoreTest {};

TEST_F(UtilitiesTest, RecordingFileNamesSkipTakenOnes) {
  const std::string folder = home_.root() + "/call";
  WriteFile(folder + "/Recorded Call.mp3", "");
  WriteFile(folder + "/Recorded Call1.mp3", "");
  EXPECT_EQ(MakeRecordingFileName(folder, RecordingKind::Call), folder + "/Recorded Call2.mp3");
  EXPECT_EQ(MakeRecordingFileName(folder, RecordingKind::VoiceMail), folder + "/Voice Mail.mp3");
  EXPECT_FALSE(Exists(folder + "/Recorded Call2.mp3"));

  // Setting FAudioExtension on a settings object changes the extension MakeRecordingFileName uses.
  // No .wav exists yet, so the plain name comes back without a number.
  TOmbrelHelper settings;
  settings.FAudioExtension = "wav";
  EXPECT_EQ(MakeRecordingFileName(folder, RecordingKind::Call), folder + "/Recorded Call.wav");
  // After the language switch the base name of the file is the German one, with the same
  // extension.
  platform::SwitchLanguage("de");
  EXPECT_EQ(MakeRecordingFileName(folder, RecordingKind::Call), folder + "/Aufgezeichneter Anruf.wav");
}

// The cases show that a leading space, a trailing dot, each of :/\*?"<>|, a tab and byte 0x1f all
// become '_', while inner spaces and non-ASCII letters are kept. ".." gives "__", and an empty
// name stays empty.
TEST_F(UtilitiesTest, SanitizedFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {" a:b.", "_a_b_"},
      {"a/b\\c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {std::string("tab\there\x1f", 9), "tab_here_"},
      {"Grüße von Zoë", "Grüße von Zoë"},
      {"..", "__"},
      {"", ""},
  };
  // Streaming raw into the failure message names the failing case.
  for (const auto& [raw, clean] : cases) EXPECT_EQ(SanitizeFileName(raw), clean) << raw;
}

TEST_F(UtilitiesTest, StampsRoundTripAndMalformedOnesGiveNow) {
  const platform::OleDate when = platform::OleDate::FromLocal({2026, 12, 12, 7, 5, 9, 0});
  // The stamp is fourteen digits in the order year, month, day, hour, minute, second.
  EXPECT_EQ(NowStamp(when), "20261212070509");
  EXPECT_EQ(ParseStamp("20261212070509"), when);
  EXPECT_EQ(NowStamp(), "20260105090000");  // the loop's clock
  // Each of these inputs falls back to the clock's current time: an empty string, 13 or 15 digits,
  // a non-digit, month 13 and February 30.
  for (const char* bad :
       {"", "2026121207050", "202612120705099", "2026121207050x", "20261332070509", "20260230000000"})
    EXPECT_EQ(ParseStamp(bad), loop_.clock().Now()) << bad;
  // 86400 * 365 seconds is one 365-day year after the epoch, and 1970 has 365 days, so the result
  // is midnight on 1 January 1971.
  EXPECT_EQ(UnixTimeToDateTime(86400 * 365).ToLocal(), (platform::LocalDateTime{1971, 1, 1, 0, 0, 0, 0}));
}

// The companion tool saves the settings too: the login entry it writes
// names the desktop program beside it.
TEST_F(UtilitiesTest, StartAtLoginNamesTheDesktopProgram) {
  const std::string bin = home_.root() + "/bin/";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  WriteFile(bin + "dravenlyctl", "");
  // When only "dravenlyctl" is in the folder, the path it was given comes back unchanged.
  EXPECT_EQ(GetStartAtLoginProgram(bin + "dravenlyctl"), bin + "dravenlyctl") << "no program beside it";
  WriteFile(bin + "dravenly", "");
  // Once "dravenly" sits beside it, that program is named instead, and naming "dravenly" itself
  // gives the same path.
  EXPECT_EQ(GetStartAtLoginProgram(bin + "dravenlyctl"), bin + "dravenly");
  EXPECT_EQ(GetStartAtLoginProgram(bin + "dravenly"), bin + "dravenly");
  EXPECT_EQ(GetStartAtLoginProgram("/opt/copy/renamed-dravenly"), "/opt/copy/renamed-dravenly");
}

TEST_F(UtilitiesTest, DataFolderIsMadeOrFallsBackToDocuments) {
  EXPECT_EQ(GetDocumentsFolder(), home_.documents());
  EXPECT_EQ(GetOrCreateOmbrelDirectory(), home_.documents() + "/Dravenly");
  EXPECT_TRUE(Exists(home_.documents() + "/Dravenly"));
  rmdir((home_.documents() + "/Dravenly").c_str());
  WriteFile(home_.documents() + "/Dravenly", "a file in the way");
  // With a plain file in the way, the helper falls back to the Documents folder itself.
  EXPECT_EQ(GetOrCreateOmbrelDirectory(), home_.documents());
  EXPECT_EQ(RemoveTrailingBackslash("/a/b/"), "/a/b");
  // GetProgramFolder ends with a separator, since appending "audio" must equal the audio folder.
  EXPECT_EQ(GetProgramFolder() + "audio", GetAudioFolder());
}

TEST_F(UtilitiesTest, FolderTreesGoWithoutFollowingLinks) {
  const std::string outside = home_.root() + "/outside";
  WriteFile(outside + "/keep.txt", "keep");
  const std::string tree = home_.root() + "/tree";
  WriteFile(tree + "/a.txt", "x");
  WriteFile(tree + "/sub/deeper/b.txt", "y");
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
  DeleteFolderTree(tree);
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(outside + "/keep.txt"));
  // Deleting a tree that is already gone throws.
  EXPECT_THROW(DeleteFolderTree(tree), std::runtime_error);
}

TEST_F(UtilitiesTest, VersionOfOurOwnProgram) {
  EXPECT_EQ(GetCurrentVersion(), "2.0.0.1");
  EXPECT_EQ(GetCurrentVersion(home_.root() + "/missing"), "");
}

TEST_F(UtilitiesTest, ProcessChecksAndPrompts) {
  // The running test process is found by its base name even with ".EXE" appended, while an unknown
  // name is not found.
  EXPECT_TRUE(IsProcessRunning(GetProgramFile().substr(GetProgramFile().rfind('/') + 1) + ".EXE"));
  EXPECT_FALSE(IsProcessRunning("no-such-program-here"));

  // The answer is queued before the call, because the scripted interface gives out queued answers
  // to the boxes it is asked to show.
  ui_.QueueAnswer(platform::MessageBoxResult::Yes);
  EXPECT_EQ(ConfirmLegalNotice(), platform::MessageBoxResult::Yes);
  ASSERT_EQ(ui_.messages().size(), 1u);
  const auto& shown = ui_.messages()[0];
  EXPECT_EQ(shown.kind, platform::MessageBoxKind::Warning);
  EXPECT_EQ(shown.buttons, platform::MessageBoxButtons::YesNo);
  // A find result of 0 means the text starts with this passage; lines are separated by "\r\n".
  EXPECT_EQ(shown.text.find(
                "Recording of other party(s) may be subject to legal limitations in some jurisdictions.\r\n"
                "These limitations"),
            0u);
  EXPECT_NE(shown.text.find(".\r\n\r\nPlease check"), std::string::npos);
  EXPECT_NE(shown.text.find("jurisdiction.\r\n\r\nBy clicking \"Yes\" below"), std::string::npos);

  // The private home has no session bus: nobody takes the restart request.
  ui_.Clear();
  EXPECT_FALSE(RestartWindows());
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text,
            "Your desktop did not take the request to restart the computer. Please restart it yourself.");

  // The permission mark is stored as a DWORD of 1 under the current user's settings key.
  SetGaveSkypePermission();
  EXPECT_EQ(
      platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey, platform::RegAccess::ReadOnly)
          ->ReadDword("GaveSkypePermissionFlag"),
      1u);
}

}  // namespace
}  // namespace dravenly
