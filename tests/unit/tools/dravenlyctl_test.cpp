// dravenlyctl as a support script uses it: run the real program, read its
// output and exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/known_folders.h"
#include "temp_home.h"

namespace dravenly {
namespace {

struct Result {
  int exit_code;
  std::string output;  // standard output and error
};

// `environment` goes before the program: "env -u NAME NAME=value".
Result RunCtl(const std::string& arguments, const std::string& environment = "") {
  const std::string command =
      environment + " " + platform::ProgramFolder() + "dravenlyctl " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, {}};
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class DravenlyctlTest : public ::testing::Test {
 protected:
  testing::TempHome home_;
};

TEST_F(DravenlyctlTest, SettingsOfAnEmptyHomeAreTheDefaults) {
  const Result result = RunCtl("settings");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.find("StartWithWindows=1\nStartMinimized=0\nCallWindowAutoShow=1\n"), 0u)
      << result.output;
  EXPECT_NE(result.output.find("\nCallFolderName=Conversations\n"), std::string::npos);
  EXPECT_NE(result.output.find("\nInitialMP3CodecCheckFailed=0\n"), std::string::npos);
  size_t lines = 0;
  for (char c : result.output) lines += c == '\n';
  EXPECT_EQ(lines, 41u);
}

TEST_F(DravenlyctlTest, RegistryValuesRoundTripThroughTheSettings) {
  EXPECT_EQ(RunCtl("registry set 'HKCU\\Software\\Tazmeer' LogLevel 3 --type dword").exit_code, 0);
  EXPECT_EQ(RunCtl("registry set 'HKCU\\Software\\Tazmeer' CountryName 'Österreich (43)'").exit_code, 0);
  EXPECT_EQ(
      RunCtl("registry set 'HKCU\\Software\\Tazmeer' AudioFormatBuffer 55,00,01 --type binary").exit_code, 0);
  EXPECT_EQ(RunCtl("registry get 'HKCU\\Software\\Tazmeer' LogLevel").output, "3\n");
  EXPECT_EQ(RunCtl("registry get 'hkcu\\software\\tazmeer' countryname").output, "Österreich (43)\n");

  const Result settings = RunCtl("settings");
  EXPECT_NE(settings.output.find("\nCountryName=Österreich (43)\n"), std::string::npos);
  EXPECT_NE(settings.output.find("\nAudioFormatBuffer=550001\n"), std::string::npos);

  const Result listing = RunCtl("registry list 'HKCU\\Software\\Tazmeer'");
  EXPECT_NE(listing.output.find("LogLevel (REG_DWORD)=3\n"), std::string::npos) << listing.output;

  EXPECT_EQ(RunCtl("registry delete 'HKCU\\Software\\Tazmeer' LogLevel").exit_code, 0);
  EXPECT_EQ(RunCtl("registry get 'HKCU\\Software\\Tazmeer' LogLevel").exit_code, 1);
  EXPECT_EQ(RunCtl("registry delete 'HKCU\\Software\\Tazmeer' LogLevel").exit_code, 1);
}

TEST_F(DravenlyctlTest, WrongTypeIsReportedBySettings) {
  RunCtl("registry set 'HKCU\\Software\\Tazmeer' RecordSTS 1 --type dword");
  const Result result = RunCtl("settings");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("RecordSTS"), std::string::npos);
}

TEST_F(DravenlyctlTest, VersionOfItselfAndOfOtherFiles) {
  EXPECT_EQ(RunCtl("version").output, "2.0.0.1\n");
  EXPECT_EQ(RunCtl("version /bin/true").exit_code, 1);
}

TEST_F(DravenlyctlTest, BadCommandLinesExitWithUsage) {
  const char* cases[] = {
      "",
      "frobnicate",
      "registry",
      "registry get",
      "registry get 'HKXX\\Software' a",
      "registry get HKCU a",
      "registry set 'HKCU\\Software' a 12x --type dword",
      "registry set 'HKCU\\Software' a 4294967296 --type dword",
      "registry set 'HKCU\\Software' a abc --type binary",
      "registry set 'HKCU\\Software' a 1 --type qword",
      "registry set 'HKCU\\Software' a 1 --type",
      "settings extra",
      "version a b",
  };
  for (const char* arguments : cases) {
    const Result result = RunCtl(arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments << "\n" << result.output;
    EXPECT_NE(result.output.find("usage: dravenlyctl"), std::string::npos) << arguments;
  }
}

}  // namespace
}  // namespace dravenly

namespace dravenly {
namespace {

TEST_F(DravenlyctlTest, StoreListAndShowReadTheRecords) {
  const std::string folder = home_.root() + "/home/Documents/Dravenly/Conversations/2026-01-05 09-00-00";
  testing::WriteFile(folder + "/e4.ini",
                     "[Main]\r\nUnread=1\r\nBody=one<cr><lf>two\r\nSubject=Call from Zoë\r\n"
                     "ReceivedTime=20260105090000\r\nSenderName=Zoë\r\nFirstRecipientName=me\r\n"
                     "SenderEmailAddress=zoe\r\nAudioFileName=" +
                         folder +
                         "/Recorded Call.mp3\r\n"
                         "VoiceMailKey=\r\nAudioFlag=Y\r\nMCallFlag=Y\r\nIncoming=1\r\n"
                         "Duration=18991230000105\r\nConvType=1\r\nIsPSTN=0\r\n");
  const Result list = RunCtl("store list");
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.output.find(folder + "\t2026-01-05 09:00:00\tcall\tincoming\t0:01:05\tCall from Zoë\t" +
                             folder + "/Recorded Call.mp3\n"),
            std::string::npos)
      << list.output;
  EXPECT_NE(RunCtl("store list --all").output.find("1 of 1 records"), std::string::npos);

  const Result show = RunCtl("store show '" + folder + "'");
  EXPECT_EQ(show.exit_code, 0);
  EXPECT_NE(show.output.find("Subject=Call from Zoë\n"), std::string::npos) << show.output;
  EXPECT_NE(show.output.find("Duration=0:01:05\n"), std::string::npos);
  EXPECT_NE(show.output.find("Body:\none\r\ntwo\n"), std::string::npos);

  EXPECT_EQ(RunCtl("store show '" + folder + "-gone'").exit_code, 1);
  EXPECT_EQ(RunCtl("store list --newest").exit_code, 2);
  EXPECT_EQ(RunCtl("store").exit_code, 2);
}

// Scripts split the listing at line ends and TABs, so text inside a field
// never holds either; nor does a caller's name reach the terminal as
// control characters.
TEST_F(DravenlyctlTest, StoreListKeepsEachRecordOnOneLine) {
  using namespace std::string_literals;
  const std::string conversations = home_.root() + "/home/Documents/Dravenly/Conversations";
  const std::string folder = conversations + "/2026-01-05 09-00-00 a\tb\nc";
  testing::WriteFile(folder + "/e4.ini",
                     "[Main]\r\nBody=one\ttwo<cr><lf>\x1b[2Jthree\r\n"
                     "Subject=Zoë\tand\nBob \\ Carol\x1b]0;title\x07\x7f\0tail\r\n"
                     "ReceivedTime=20260105090000\r\nAudioFileName=/x/Line\nbreak.mp3\r\nConvType=1\r\n"s);
  const Result list = RunCtl("store list");
  EXPECT_EQ(list.exit_code, 0);
  const std::string escaped_folder = conversations + "/2026-01-05 09-00-00 a\\tb\\nc";
  const std::string escaped_subject = "Zoë\\tand\\nBob \\\\ Carol\\x1b]0;title\\x07\\x7f\\x00tail";
  EXPECT_NE(list.output.find(escaped_folder + "\t2026-01-05 09:00:00\tcall\toutgoing\t0:00:00\t" +
                             escaped_subject + "\t/x/Line\\nbreak.mp3\n"),
            std::string::npos)
      << list.output;
  EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 2) << "the record and the count";
  const Result show = RunCtl("store show '" + folder + "'");
  EXPECT_NE(show.output.find("\nSubject=" + escaped_subject + "\n"), std::string::npos) << show.output;
  EXPECT_NE(show.output.find("\nBody:\none\ttwo\r\n\\x1b[2Jthree\n"), std::string::npos) << show.output;
  EXPECT_EQ(show.output.find('\x1b'), std::string::npos) << show.output;
}

// The calls folder keeps the name of the language it was made in.
TEST_F(DravenlyctlTest, StoreListUnderAnotherLanguageFindsTheCallsFiledBefore) {
  const std::string root = home_.root() + "/home/Documents/Dravenly";
  testing::WriteFile(root + "/Conversations/2026-01-05 09-00-00/e4.ini",
                     "[Main]\r\nSubject=Call from Zoë\r\nConvType=1\r\n");
  const Result list = RunCtl("store list", "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8");
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.output.find("\tCall from Zoë\t"), std::string::npos) << list.output;
  EXPECT_FALSE(std::filesystem::exists(root + "/Gespräche"));
}

}  // namespace
}  // namespace dravenly
