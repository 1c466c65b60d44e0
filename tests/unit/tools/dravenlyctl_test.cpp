// dravenlyctl as a support script uses it: run the real program, read its
// output and exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/known_folders.h"
#include "program_run.h"
#include "temp_home.h"

namespace dravenly {
namespace {

using Result = testing::ProgramRun;

// `environment` goes before the program: "env -u NAME NAME=value".
Result RunCtl(const std::string& arguments, const std::string& environment = "") {
  // Runs through the shell, so quotes and $(...) in the arguments are expanded before the program
  // sees them; the binary comes from platform::ProgramFolder().
  return testing::RunCommand(environment + " " + platform::ProgramFolder() + "dravenlyctl " + arguments);
}

class DravenlyctlTest : public ::testing::Test {
 protected:
  // A fresh temporary home for each test; the tests expect empty settings and an empty store at
  // the start.
  testing::TempHome home_;
};

TEST_F(DravenlyctlTest, SettingsOfAnEmptyHomeAreTheDefaults) {
  const Result result = RunCtl("settings");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The output is one NAME=value line per setting, starting with these three in this order; the
  // count of 42 lines covers every setting, so adding or removing one changes it.
  EXPECT_EQ(result.output.find("StartWithWindows=1\nStartMinimized=0\nCallWindowAutoShow=1\n"), 0u)
      << result.output;
  EXPECT_NE(result.output.find("\nCallFolderName=Conversations\n"), std::string::npos);
  EXPECT_NE(result.output.find("\nInitialMP3CodecCheckFailed=0\n"), std::string::npos);
  EXPECT_NE(result.output.find("\nRecordSidesInStereo=0\n"), std::string::npos);
  size_t lines = 0;
  for (char c : result.output) lines += c == '\n';
  EXPECT_EQ(lines, 42u);
}

TEST_F(DravenlyctlTest, RegistryValuesRoundTripThroughTheSettings) {
  // Values go in as three types: a dword, a string with non-ASCII text, and binary given as
  // comma-separated hex bytes.
  EXPECT_EQ(RunCtl("registry set 'HKCU\\Software\\Tazmeer' LogLevel 3 --type dword").exit_code, 0);
  EXPECT_EQ(RunCtl("registry set 'HKCU\\Software\\Tazmeer' CountryName 'Österreich (43)'").exit_code, 0);
  EXPECT_EQ(
      RunCtl("registry set 'HKCU\\Software\\Tazmeer' AudioFormatBuffer 55,00,01 --type binary").exit_code, 0);
  EXPECT_EQ(RunCtl("registry get 'HKCU\\Software\\Tazmeer' LogLevel").output, "3\n");
  // Key path and value name are matched regardless of case.
  EXPECT_EQ(RunCtl("registry get 'hkcu\\software\\tazmeer' countryname").output, "Österreich (43)\n");

  const Result settings = RunCtl("settings");
  EXPECT_NE(settings.output.find("\nCountryName=Österreich (43)\n"), std::string::npos);
  // Binary values show in settings as hex digits with no separators.
  EXPECT_NE(settings.output.find("\nAudioFormatBuffer=550001\n"), std::string::npos);

  const Result listing = RunCtl("registry list 'HKCU\\Software\\Tazmeer'");
  // The listing names each value's type beside its name.
  EXPECT_NE(listing.output.find("LogLevel (REG_DWORD)=3\n"), std::string::npos) << listing.output;

  // Deleting a missing value, like getting it, exits 1, not with the usage code 2.
  EXPECT_EQ(RunCtl("registry delete 'HKCU\\Software\\Tazmeer' LogLevel").exit_code, 0);
  EXPECT_EQ(RunCtl("registry get 'HKCU\\Software\\Tazmeer' LogLevel").exit_code, 1);
  EXPECT_EQ(RunCtl("registry delete 'HKCU\\Software\\Tazmeer' LogLevel").exit_code, 1);
}

TEST_F(DravenlyctlTest, WrongTypeIsReportedBySettings) {
  // A value stored as a dword where settings expects another type makes settings exit 1 and name
  // the setting.
  RunCtl("registry set 'HKCU\\Software\\Tazmeer' RecordSTS 1 --type dword");
  const Result result = RunCtl("settings");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("RecordSTS"), std::string::npos);
}

// A key path the registry file cannot hold is refused like a bad command
// line, and nothing is written.
TEST_F(DravenlyctlTest, KeyPathsWithControlCharactersAreRefused) {
  // Backslash escapes for printf, so the shell builds key names that hold a real newline, tab or
  // DEL.
  const char* keys[] = {"Bad\\nKey", "Tab\\tKey", "Del\\177Key"};
  for (const char* key : keys) {
    // The key path is built by printf inside $(...), so the raw control byte reaches the program
    // inside the argument.
    const Result result =
        RunCtl("registry set \"$(printf 'HKCU\\\\Software\\\\" + std::string(key) + "')\" Name v");
    EXPECT_EQ(result.exit_code, 2) << key << "\n" << result.output;
    EXPECT_NE(result.output.find("control character"), std::string::npos) << result.output;
    // Listing the parent fails afterwards, which shows the refused set created no key.
    EXPECT_EQ(RunCtl("registry list 'HKCU\\Software'").exit_code, 1) << key;
  }
}

TEST_F(DravenlyctlTest, VersionOfItselfAndOfOtherFiles) {
  EXPECT_EQ(RunCtl("version").output, "2.0.0.1\n");
  // A file with no version data, such as /bin/true, exits 1.
  EXPECT_EQ(RunCtl("version /bin/true").exit_code, 1);
}

TEST_F(DravenlyctlTest, BadCommandLinesExitWithUsage) {
  // Each line is malformed in its own way: unknown command, missing arguments, bad root key, key
  // path with no subkey, a dword with junk or past 32 bits, non-hex binary, an unknown or missing
  // type, extra arguments; each must exit 2 and print the usage text.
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
  // This is where the store looks under the temporary home, so list finds the hand-written record.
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
  // One TAB-separated line per record: folder, received time, kind, direction, duration, subject
  // and audio path.
  EXPECT_NE(list.output.find(folder + "\t2026-01-05 09:00:00\tcall\tincoming\t0:01:05\tCall from Zoë\t" +
                             folder + "/Recorded Call.mp3\n"),
            std::string::npos)
      << list.output;
  // --all reports how many records it shows out of how many exist.
  EXPECT_NE(RunCtl("store list --all").output.find("1 of 1 records"), std::string::npos);

  const Result show = RunCtl("store show '" + folder + "'");
  EXPECT_EQ(show.exit_code, 0);
  EXPECT_NE(show.output.find("Subject=Call from Zoë\n"), std::string::npos) << show.output;
  EXPECT_NE(show.output.find("Duration=0:01:05\n"), std::string::npos);
  // show prints the body after a line of its own, with the <cr><lf> escape undone.
  EXPECT_NE(show.output.find("Body:\none\r\ntwo\n"), std::string::npos);

  // A missing record exits 1; an unknown option or a missing subcommand exits 2.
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
  // The folder name itself holds a TAB and a newline, so escaping must cover the path column too.
  const std::string folder = conversations + "/2026-01-05 09-00-00 a\tb\nc";
  // The subject holds a NUL, so the literal ends in s to keep the bytes after it.
  testing::WriteFile(folder + "/e4.ini",
                     "[Main]\r\nBody=one\ttwo<cr><lf>\x1b[2Jthree\r\n"
                     "Subject=Zoë\tand\nBob \\ Carol\x1b]0;title\x07\x7f\0tail\r\n"
                     "ReceivedTime=20260105090000\r\nAudioFileName=/x/Line\nbreak.mp3\r\nConvType=1\r\n"s);
  const Result list = RunCtl("store list");
  EXPECT_EQ(list.exit_code, 0);
  const std::string escaped_folder = conversations + "/2026-01-05 09-00-00 a\\tb\\nc";
  // Escapes are C-like: \t, \n, a doubled backslash, and \xHH for other control bytes including
  // DEL and NUL, while non-ASCII text passes unchanged.
  const std::string escaped_subject = "Zoë\\tand\\nBob \\\\ Carol\\x1b]0;title\\x07\\x7f\\x00tail";
  // With no Incoming or Duration key the record lists as outgoing with a zero duration.
  EXPECT_NE(list.output.find(escaped_folder + "\t2026-01-05 09:00:00\tcall\toutgoing\t0:00:00\t" +
                             escaped_subject + "\t/x/Line\\nbreak.mp3\n"),
            std::string::npos)
      << list.output;
  // Exactly two newlines: the record's own and the closing count line.
  EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 2) << "the record and the count";
  const Result show = RunCtl("store show '" + folder + "'");
  EXPECT_NE(show.output.find("\nSubject=" + escaped_subject + "\n"), std::string::npos) << show.output;
  // In show the body keeps its TAB and CRLF as they are, yet an escape byte is still written as
  // \x1b.
  EXPECT_NE(show.output.find("\nBody:\none\ttwo\r\n\\x1b[2Jthree\n"), std::string::npos) << show.output;
  // No raw escape byte reaches the terminal anywhere in show's output.
  EXPECT_EQ(show.output.find('\x1b'), std::string::npos) << show.output;
}

// The calls folder keeps the name of the language it was made in.
TEST_F(DravenlyctlTest, StoreListUnderAnotherLanguageFindsTheCallsFiledBefore) {
  const std::string root = home_.root() + "/home/Documents/Dravenly";
  testing::WriteFile(root + "/Conversations/2026-01-05 09-00-00/e4.ini",
                     "[Main]\r\nSubject=Call from Zoë\r\nConvType=1\r\n");
  // Unsetting the variables that would override LANG leaves the German locale in effect.
  const Result list = RunCtl("store list", "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8");
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.output.find("\tCall from Zoë\t"), std::string::npos) << list.output;
  // The store must use the folder already on disk rather than make one under the translated name.
  EXPECT_FALSE(std::filesystem::exists(root + "/Gespräche"));
}

}  // namespace
}  // namespace dravenly

namespace dravenly {
namespace {

// Little-endian bytes of value, lowest first, as many as bytes asks; for example Le(16, 4) is 10
// 00 00 00.
std::string Le(uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i) & 0xff);
  return text;
}

// A RIFF/WAVE file of a 16-byte format chunk and the given audio bytes.
std::string Wave(uint16_t tag, uint32_t rate, uint16_t bits, const std::string& audio) {
  // Bytes per frame of one channel; the byte rate is rate times this, e.g. 8000 * 2 = 16000 for
  // 16-bit mono.
  const uint16_t align = bits / 8;
  const std::string fmt =
      Le(tag, 2) + Le(1, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) + Le(bits, 2);
  const std::string body =
      "WAVEfmt " + Le(16, 4) + fmt + "data" + Le(static_cast<uint32_t>(audio.size()), 4) + audio;
  // The RIFF size counts everything after its own 8-byte header.
  return "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

// 16-bit samples of a 440 Hz tone at amplitude 12000; 0.5 s at 8000 Hz is 4000 samples, or 8000
// bytes.
std::string Sine16(uint32_t rate, double seconds) {
  std::string audio;
  for (size_t i = 0; i < static_cast<size_t>(rate * seconds); ++i)
    audio += Le(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
  return audio;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // Sorted so the comparison does not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

// Whatever goes wrong, the output that was there stays as it was and no
// half-written file is left behind.
TEST_F(DravenlyctlTest, ConvertLeavesTheOutputAloneWhenItCannotConvert) {
  const std::string folder = home_.root() + "/convert";
  const std::string pcm = Wave(1, 8000, 16, Sine16(8000, 0.5));
  const std::string old_output = "an earlier conversion";
  struct Case {
    const char* what;
    std::string input_bytes;
    const char* arguments;  // @ stands for the folder of in.wav and of the existing out.wav
    int exit_code;
    // Owner read and write by default; the read-only case overrides it.
    std::filesystem::perms output_perms =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  };
  // The first three name the input as the output, directly, by a longer path and through a hard
  // link, and must fail as a usage error (2); the rest fail while converting (1).
  const Case cases[] = {
      {"the output is the input", pcm, "@in.wav @in.wav", 2},
      {"the output is the input by another path", pcm, "@in.wav @./../convert/in.wav", 2},
      {"the output is a hard link to the input", pcm, "@in.wav @link.wav", 2},
      {"float input", Wave(3, 8000, 32, std::string(4000, '\0')), "@in.wav @out.wav", 1},
      {"not a RIFF file", "just text", "@in.wav @out.wav", 1},
      {"no audio", Wave(1, 8000, 16, ""), "@in.wav @out.wav", 1},
      {"no such format", pcm, "@in.wav @out.wav --format pcm:8000:24:1", 1},
      {"the output is read-only", pcm, "@in.wav @out.wav", 1, std::filesystem::perms::owner_read},
  };
  for (const Case& c : cases) {
    if (geteuid() == 0 &&
        (c.output_perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
      continue;  // root may write any file
    std::filesystem::remove_all(folder);
    testing::WriteFile(folder + "/in.wav", c.input_bytes);
    testing::WriteFile(folder + "/out.wav", old_output);
    std::filesystem::permissions(folder + "/out.wav", c.output_perms);
    // The hard link is made in every case, so the expected folder listing stays the same
    // throughout and the link case has its target.
    ASSERT_EQ(link((folder + "/in.wav").c_str(), (folder + "/link.wav").c_str()), 0);
    std::string arguments = c.arguments;
    // Each @ becomes the folder path with a trailing slash.
    for (size_t at; (at = arguments.find('@')) != std::string::npos;) arguments.replace(at, 1, folder + "/");
    const Result result = RunCtl("convert " + arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what << "\n" << result.output;
    // EXPECT_TRUE on == keeps the binary audio out of failure messages.
    EXPECT_TRUE(testing::ReadFile(folder + "/in.wav") == c.input_bytes) << c.what;
    EXPECT_EQ(testing::ReadFile(folder + "/out.wav"), old_output) << c.what;
    // No temporary or partial file is left beside the output.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.wav", "link.wav", "out.wav"})) << c.what;
  }
}

// The output is where the user points: a link's file gets the audio and
// stays behind its link; a pipe is written into, never replaced; a name as
// long as the system allows is written.
TEST_F(DravenlyctlTest, ConvertWritesWhereTheUserPoints) {
  const std::string folder = home_.root() + "/convert/";
  const std::string input = Wave(1, 8000, 16, Sine16(8000, 0.5));  // fits a pipe's buffer
  testing::WriteFile(folder + "in.wav", input);
  testing::WriteFile(folder + "kept.wav", "an earlier conversion");
  // A relative target, resolved against the link's own folder.
  ASSERT_EQ(symlink("kept.wav", (folder + "link.wav").c_str()), 0);
  EXPECT_EQ(RunCtl("convert " + folder + "in.wav " + folder + "link.wav").exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "link.wav"));
  // With no --format, the output here equals the input byte for byte.
  EXPECT_TRUE(testing::ReadFile(folder + "kept.wav") == input);
  // Exactly NAME_MAX bytes, the longest file name allowed.
  const std::string longest = std::string(NAME_MAX - 4, 'n') + ".wav";
  EXPECT_EQ(RunCtl("convert " + folder + "in.wav " + folder + longest).exit_code, 0);
  EXPECT_TRUE(testing::ReadFile(folder + longest) == input);
  std::filesystem::remove(folder + longest);

  const std::string fifo = folder + "player";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening the read end non-blocking first lets the program's open for writing go ahead without
  // waiting.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(RunCtl("convert " + folder + "in.wav " + fifo).exit_code, 0);
  // One byte more than expected, so a read that returns exactly the input size shows nothing extra
  // was written.
  std::string heard(input.size() + 1, '\0');
  const ssize_t got = read(reader, heard.data(), heard.size());
  close(reader);
  EXPECT_TRUE(got == static_cast<ssize_t>(input.size()) && heard.substr(0, input.size()) == input);
  // The FIFO stays a FIFO and is not replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.wav", "kept.wav", "link.wav", "player"}));
}

// Stopped while it waits for a pipe's reader: the hidden file it wrote goes
// with it.
TEST_F(DravenlyctlTest, ConvertStoppedBySignalLeavesNoHiddenFile) {
  const std::string folder = home_.root() + "/convert/";
  // TMPDIR for the child points here, so any temporary file it makes shows up under the watch.
  const std::string temporary = home_.root() + "/tmp";
  testing::WriteFile(folder + "in.wav", Wave(1, 8000, 16, Sine16(8000, 0.5)));
  std::filesystem::create_directories(temporary);
  const std::string fifo = folder + "player";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The watch is set before the fork so the creation cannot be missed.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, temporary.c_str(), IN_CREATE), 0);

  const std::string program = platform::ProgramFolder() + "dravenlyctl";
  const pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", temporary.c_str(), 1);
    // The FIFO has no reader, so the program waits on it after writing its hidden file.
    execl(program.c_str(), program.c_str(), "convert", (folder + "in.wav").c_str(), fifo.c_str(), nullptr);
    // Reached only if exec fails.
    _exit(127);
  }
  pollfd created{watch, POLLIN, 0};
  // Waits up to ten seconds for a file to appear in the temporary folder.
  EXPECT_EQ(poll(&created, 1, 10'000), 1);  // the hidden file is there
  close(watch);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Still reported as killed by SIGTERM, so whatever cleanup the program does on the signal ends
  // with it dying of that signal.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// MP3 frames in RIFF after 18,912 zero bytes: every second of the 30 comes
// out, and an existing output is replaced.
TEST_F(DravenlyctlTest, ConvertDecodesAllOfAnMp3AfterLeadingZeros) {
  const std::string folder = home_.root() + "/convert/";
  // Thirty seconds of a 24 kHz tone; with no --format the .mp3 output holds MP3 frames inside
  // RIFF, as the parsing below assumes.
  testing::WriteFile(folder + "speech.wav", Wave(1, 24000, 16, Sine16(24000, 30)));
  ASSERT_EQ(RunCtl("convert " + folder + "speech.wav " + folder + "speech.mp3").exit_code, 0);
  const std::string mp3 = testing::ReadFile(folder + "speech.mp3");
  // Searching from 12 skips the RIFF header and WAVE tag; data + 8 skips the chunk id and size to
  // reach the frames.
  const size_t data = mp3.find("data", 12);
  ASSERT_NE(data, std::string::npos);
  const std::string frames = std::string(18'912, '\0') + mp3.substr(data + 8);
  // Keeps everything from WAVE up to the data chunk, puts the zeros before the frames, and
  // recomputes both sizes.
  const std::string body =
      mp3.substr(8, data - 8) + "data" + Le(static_cast<uint32_t>(frames.size()), 4) + frames;
  testing::WriteFile(folder + "padded.wav", "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body);
  testing::WriteFile(folder + "out.wav", "an earlier conversion");

  const Result result =
      RunCtl("convert " + folder + "padded.wav " + folder + "out.wav --format pcm:48000:16:2");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::string wav = testing::ReadFile(folder + "out.wav");
  ASSERT_GT(wav.size(), 44u);
  uint32_t data_bytes = 0;
  // The output is read as a canonical 44-byte header, whose data chunk size sits at offset 40.
  std::memcpy(&data_bytes, wav.data() + 40, 4);
  // Four bytes per frame for 16-bit stereo, so 30 s at 48000 Hz is 5,760,000 bytes.
  const double seconds = data_bytes / 4 / 48000.0;
  EXPECT_GE(seconds, 30.0);
  EXPECT_LT(seconds, 30.1);  // the encoder's delay and padding
}

}  // namespace
}  // namespace dravenly
