/*
 * Checks the diagnostic log, the shared-memory stash and the nested code-timing log. The
 * diagnostic log reads its level threshold once, at its first line, formats each line with time,
 * level and thread, and passes warnings from the platform layer into the log. In diagnostic mode
 * it also copies every level into the stash, a ring of fixed 512-byte UTF-16 slots behind an
 * 8-byte header of two indices that another process can map and read. The timing log only writes
 * when its setting is on, and writes a single table when the outermost bracket closes.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "core/acorn_stash.h"
#include "core/diagnostic_log.h"
#include "core/entry.h"
#include "core/time_code_log.h"
#include "core_fixture.h"
#include "platform/diagnostics.h"
#include "platform/registry.h"
#include "platform/utf.h"

namespace dravenly {
namespace {

using testing::ReadFile;

// Opens the current user's settings key for writing, creating it when missing, and writes one
// DWORD value.
void SetDword(const char* name, uint32_t value) {
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                              platform::RegAccess::Create)
      ->WriteDword(name, value);
}

class LogTest : public CoreTest {
 protected:
  std::string LogText() { return ReadFile(home_.documents() + "/test.log"); }
  // The fixture's log writes test.log in the documents folder and uses the same settings key as
  // SetDword.
  DiagnosticLog log_{{"test.log", platform::RegRoot::CurrentUser, "Software\\Tazmeer", true}};
};

TEST_F(LogTest, LineFormat) {
  log_.Write(1, "Using language de");
  const std::string expected_prefix =
      "Jan 05 09:00:00 (1): Thread " + std::to_string(CurrentThreadId()) + ": ";
  EXPECT_EQ(LogText(), expected_prefix + "Using language de\r\n");
  EXPECT_EQ(log_.path(), home_.documents() + "/test.log");
}

TEST_F(LogTest, ThresholdRules) {
  struct Case {
    std::optional<uint32_t> log_level;
    std::vector<int> written;
  };
  // Each case lists the levels expected in the file. Without a value, or with 0, levels up to 1
  // pass. With 3 or 7, levels up to that value pass, so level 8 never appears in these cases, and
  // negative levels always pass.
  const Case cases[] = {
      {std::nullopt, {-5, 0, 1}},
      {3, {-5, 0, 1, 2, 3}},
      {0, {-5, 0, 1}},
      {7, {-5, 0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    testing::TempHome home;  // each case starts a fresh log with its own threshold
    if (c.log_level) SetDword("LogLevel", *c.log_level);
    DiagnosticLog log({"levels.log", platform::RegRoot::CurrentUser, "Software\\Tazmeer", false});
    for (int level : {-5, 0, 1, 2, 3, 4, 5, 6, 7, 8}) log.Write(level, "level " + std::to_string(level));
    std::string expected;
    for (int level : c.written) expected += "(" + std::to_string(level) + ")";
    std::string actual;
    const std::string text = ReadFile(home.documents() + "/levels.log");
    // Only the "(level): Thread" fields are collected, so each written line adds exactly one
    // bracketed number, in order.
    const std::regex level_field(R"(\((-?\d+)\): Thread)");
    for (std::sregex_iterator it(text.begin(), text.end(), level_field), end; it != end; ++it)
      actual += "(" + (*it)[1].str() + ")";
    // A missing setting prints as -1 in the failure message.
    EXPECT_EQ(actual, expected) << (c.log_level ? *c.log_level : -1);
  }
}

TEST_F(LogTest, ThresholdIsReadOnceAndAWrongTypeMeansZero) {
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                              platform::RegAccess::Create)
      ->WriteString("LogLevel", "7");
  log_.Write(2, "not written");
  // The threshold was already read at the first Write, so this new value is not seen by this log.
  SetDword("LogLevel", 7);  // takes effect at the next start only
  log_.Write(2, "still not written");
  log_.Write(1, "written");
  EXPECT_EQ(LogText().find("not written"), std::string::npos);
  // "written" can only come from the third line, since the check above shows neither "not written"
  // line is present.
  EXPECT_NE(LogText().find("written"), std::string::npos);
}

// The first line reads the threshold from the registry; when that read finds
// the registry damaged, the warning is written to the log after the line,
// not lost to standard error.
TEST_F(LogTest, WarningOfTheFirstLinesRegistryReadReachesTheLog) {
  // A valid LogLevel line followed by a junk line: the file is reported damaged, yet the value 2
  // still takes effect, or "first line" (level 2) would be missing.
  testing::WriteFile(platform::RegistryFilePath(platform::RegRoot::CurrentUser),
                     "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Tazmeer]\n\"LogLevel\"=dword:00000002\njunk\n");
  // The sink writes at level 1 into the same log whose first Write is the one doing the registry
  // read.
  platform::SetWarningSink([this](std::string_view text) { log_.Write(1, text); });
  log_.Write(2, "first line");
  log_.Write(1, "second line");
  platform::SetWarningSink(nullptr);
  const std::string text = LogText();
  const size_t first = text.find("first line"), damaged = text.find("is damaged"),
               second = text.find("second line");
  ASSERT_NE(damaged, std::string::npos) << text;
  // The first line lands before the warning, so the warning caused by the first Write is written
  // after that line, not before it or inside it.
  EXPECT_LT(first, damaged);
  EXPECT_LT(damaged, second);
  // The threshold is read only once, so the second Write raises no second warning.
  EXPECT_EQ(text.find("is damaged", damaged + 1), std::string::npos) << "once only";
}

// The program's first step points the platform layer's warnings at
// dravenly.log, and what was reported before (the registry is read before
// the log is wired) arrives there too, once. In a fresh process: the log
// fixes its file on the first line.
TEST_F(LogTest, FirstStepOfTheProgramSendsPlatformWarningsToTheLog) {
  auto warnings_reach_the_log = [this] {
    // This warning comes before anything has pointed warnings at the log; TakeSingleCopyLock must
    // carry it into dravenly.log.
    platform::ReportWarning("reported before the log was wired");
    const auto lock = TakeSingleCopyLock(ui_);
    platform::ReportWarning("reported after");
    const std::string text = ReadFile(home_.documents() + "/dravenly.log");
    const size_t before = text.find("reported before");
    const size_t after = text.find("reported after");
    const bool once_and_in_order = before != std::string::npos && after != std::string::npos &&
                                   before < after &&
                                   text.find("reported before", before + 1) == std::string::npos;
    // The death-test child exits through std::exit and never runs the fixture's teardown, so it
    // clears its own home folder here.
    std::filesystem::remove_all(home_.root());  // the child exits without the fixture's cleanup
    return lock && once_and_in_order;
  };
  // gtest's threadsafe style re-executes the test binary for the death test, so the lambda runs in
  // a process whose log has not settled on a file yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(warnings_reach_the_log() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogTest, UnwritableFolderLosesLinesWithoutFailing) {
  // A plain file takes the place of the documents folder, so the log can create neither the folder
  // nor its file.
  testing::WriteFile(home_.root() + "/home/Documents", "a file where the folder should be");
  log_.Write(1, "lost");
  log_.Write(1, "lost too");
  // Writes that fail are dropped without throwing, and the path still names where the log would
  // be.
  EXPECT_EQ(log_.path(), home_.documents() + "/test.log");
}

TEST(LogTime, MonthsInTheUsersLocale) {
  // Milliseconds are cut, not rounded: 05:04:03.999 shows as 05:04:03. The year is not shown.
  EXPECT_EQ(FormatLogTime(platform::OleDate::FromLocal({2026, 3, 7, 5, 4, 3, 999})), "Mar 07 05:04:03");
  EXPECT_EQ(FormatLogLine(platform::OleDate::FromLocal({2026, 12, 31, 23, 59, 59, 0}), -1, 42, "x"),
            "Dec 31 23:59:59 (-1): Thread 42: x");
}

// The stash as another process sees it.
struct StashView {
  // Index of the slot written last, read from bytes 0 to 3 of the mapping.
  int32_t current;
  // Highest slot index, read from bytes 4 to 7.
  int32_t highest;
  std::u16string Entry(const unsigned char* base, size_t index) const {
    std::u16string entry(TAcornStash::kEntryUnits, u'\0');
    // Slots start after the 8-byte header and are 512 bytes apart, so slot 2 begins at byte 8 +
    // 1024.
    std::memcpy(entry.data(), base + 8 + index * 512, 512);
    return entry;
  }
};

class StashTest : public CoreTest {
 protected:
  // The per-process name keeps separate test processes from sharing a mapping, and removing it
  // leaves nothing behind for the next test.
  ~StashTest() override { platform::SharedMemory::Remove(name_); }
  std::string name_ = "stash-test-" + std::to_string(getpid());
};

TEST_F(StashTest, DiagnosticModeStashesEveryLevel) {
  // With a threshold of 1, level 7 never reaches the file, so the stash is the only place the line
  // can show up.
  SetDword("LogLevel", 1);
  DiagnosticLog log({"stash.log", platform::RegRoot::CurrentUser, "Software\\Tazmeer", true});
  // The process-wide stash is the one the log uses; read it by its real name.
  log.SetDiagnosticMode(true);
  log.Write(7, "detail only for the stash");
  log.SetDiagnosticMode(false);
  log.Write(7, "not stashed");
  const auto mapping =
      platform::SharedMemory::OpenExisting(TAcornStash::kMappingName, TAcornStash::kMappingBytes);
  ASSERT_TRUE(mapping);
  const auto* base = static_cast<const unsigned char*>(mapping->data());
  StashView view{};
  std::memcpy(&view.current, base, 4);
  // The current index names the newest slot, so it must still hold the diagnostic-mode line: the
  // line written after the mode was turned off was not stashed.
  const std::u16string entry = view.Entry(base, static_cast<size_t>(view.current));
  EXPECT_EQ(platform::Utf16ToUtf8(entry.substr(0, entry.find(u'\0'))), "detail only for the stash");
  EXPECT_EQ(ReadFile(home_.documents() + "/stash.log").find("detail"), std::string::npos);
}

TEST_F(StashTest, RingWrapsAndEntriesAreCutAt256Units) {
  TAcornStash stash(name_);
  for (int i = 0; i < 1001; ++i) stash.StashLine("line " + std::to_string(i));
  stash.StashLine(std::string(256, 'a'));
  stash.StashLine(std::string(300, 'b') + "é");

  // Read back from another process, the way a support tool would.
  const pid_t child = fork();
  if (child == 0) {
    const auto mapping = platform::SharedMemory::OpenExisting(name_, TAcornStash::kMappingBytes);
    if (!mapping) _exit(10);
    const auto* base = static_cast<const unsigned char*>(mapping->data());
    StashView view{};
    std::memcpy(&view.current, base, 4);
    std::memcpy(&view.highest, base + 4, 4);
    if (view.current != 1 || view.highest != 1000) _exit(11);
    // A line of exactly 256 units fills its slot with no terminator.
    if (view.Entry(base, 0) != std::u16string(256, u'a')) _exit(12);  // full, no terminator
    // 300 'b's plus 'é' are cut to the first 256 units, so the non-ASCII tail never reaches the
    // slot.
    if (view.Entry(base, 1) != std::u16string(256, u'b')) _exit(13);  // cut to 256
    const std::u16string last = view.Entry(base, 1000);
    // Slot 1000 was never overwritten and still holds the last line of the first pass.
    if (platform::Utf16ToUtf8(last.substr(0, last.find(u'\0'))) != "line 1000") _exit(14);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StashTest, StartsAfreshInEachProcessAndSurvivesJunkIndices) {
  {
    auto mapping = platform::SharedMemory::OpenOrCreate(name_, TAcornStash::kMappingBytes);
    const int32_t junk[2] = {123456, 999999};
    std::memcpy(mapping.data(), junk, sizeof junk);
  }
  TAcornStash stash(name_);
  stash.StashLine("first");
  const auto mapping = platform::SharedMemory::OpenExisting(name_, TAcornStash::kMappingBytes);
  int32_t header[2];
  std::memcpy(header, mapping->data(), sizeof header);
  // A new stash ignores indices it finds in the mapping and starts over, so its first line goes to
  // slot 0 and both indices read 0.
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 0);
}

TEST_F(CoreTest, TimeCodeBracketsWriteOneTableAtTheOutermostClose) {
  SetDword("TimeCode", 1);
  TimeCodeLog log;
  log.Start();
  loop_.clock().Advance(120);
  // Spot 3 is given the 120 ticks since Start. The nested bracket's spot adds 30 more, so spot 3
  // totals 150 over 2 hits.
  log.Spot(3);
  log.Start();  // nested
  loop_.clock().Advance(30);
  log.Spot(3);
  log.Finish("inner");
  const std::string path = home_.documents() + "/ombrel_tc.log";
  // Closing the inner bracket writes nothing: the file stays empty.
  EXPECT_EQ(ReadFile(path), "");
  loop_.clock().Advance(5);
  log.Finish("outer");
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("Jan 05 09:00:00: \r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(": CODE TIMINGS (for spot: outer\r\n"), std::string::npos);
  EXPECT_NE(text.find(":    3:        150         2"), std::string::npos) << text;
  // Row 1000 gets the 5 ticks between the last spot and the outermost Finish, as a single hit.
  EXPECT_NE(text.find(": 1000:          5         1"), std::string::npos) << text;
  // Only the outermost Finish's label is written; the inner label never appears.
  EXPECT_EQ(text.find("inner"), std::string::npos);
  size_t rules = 0;
  for (size_t at = text.find("============"); at != std::string::npos; at = text.find("============", at + 1))
    ++rules;
  // The table is framed by exactly two rules of equals signs.
  EXPECT_EQ(rules, 2u);
}

TEST_F(CoreTest, TimeCodeIsOffWithoutTheSetting) {
  TimeCodeLog log;
  log.Start();
  log.Spot(1);
  log.Finish("x");
  struct stat info {};
  // Without the TimeCode setting, the timing file is never even created.
  EXPECT_NE(stat((home_.documents() + "/ombrel_tc.log").c_str(), &info), 0);
}

}  // namespace
}  // namespace dravenly
