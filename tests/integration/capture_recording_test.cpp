// dravenlyctl capture ... OUTDIR: the peer's call recorded through the
// injected library, the program's sound channel and its recorder, and the
// files checked by independent tools (ffprobe, ffmpeg) and by measurement:
// the far party's tone and the microphone's sine each found in its own raw
// file and in the mix. Real time: a few seconds of audio each.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "platform/known_folders.h"

namespace dravenly::capture_test {
namespace {

namespace fs = std::filesystem;

constexpr double kFarHz = 1000;
constexpr double kFarScale = 0.25;
constexpr double kFarLevel = kFarScale * 32767;
constexpr double kLocalHz = PrivatePulse::kLocalSignalHz;

// A file the command says it wrote: "<what>: <path>, <seconds> s, <bytes> bytes".
struct Written {
  std::string path;
  double seconds = -1;
  long long bytes = -1;
};

Written WrittenFile(const std::string& output, const std::string& what) {
  const std::regex line("(^|\n)" + what + R"(: ([^\n]*), ([\d.]+) s, (\d+) bytes)");
  std::smatch match;
  Written file;
  if (std::regex_search(output, match, line)) {
    file.path = match[2];
    file.seconds = std::stod(match[3]);
    file.bytes = std::stoll(match[4]);
  }
  return file;
}

class CaptureRecordingTest : public CaptureCommandTest {
 protected:
  void SetUp() override {
    CaptureCommandTest::SetUp();
    if (IsSkipped()) return;
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
    WriteWav(far_wav_, 44100, 2, 10, kFarHz, kFarScale);
  }

  // The peer in a call whose far party plays the test's tone.
  void StartTonedCall() { StartCall("--wav " + far_wav_); }

  const std::string far_wav_ = home_.root() + "/far.wav";
  const std::string folder_ = home_.root() + "/recordings/new";  // made by the command
};

// The probed file matches what the command said of it, in format and length.
void ExpectFormat(const Written& file, const char* codec, const char* rate, double about_seconds,
                  int channels = 1) {
  const std::string probed = Probe(file.path);
  EXPECT_NE(probed.find(std::string("codec_name=") + codec), std::string::npos) << probed;
  EXPECT_NE(probed.find(std::string("sample_rate=") + rate), std::string::npos) << probed;
  EXPECT_NE(probed.find("channels=" + std::to_string(channels)), std::string::npos) << probed;
  EXPECT_NEAR(ProbedSeconds(probed), about_seconds, 1.0) << probed;
  EXPECT_NEAR(ProbedSeconds(probed), file.seconds, 0.1) << probed;
  EXPECT_EQ(static_cast<long long>(fs::file_size(file.path)), file.bytes);
}

// The far tone in the mix, window by window (100 ms) after the first half
// second: in most windows at its level, in none louder. The peer's playback
// reaches the conveyor with jitter against the microphone's steady items;
// where the far ring runs short for a chunk, the rest of the far side comes a
// few milliseconds later, so the tone's phase jumps there and a single
// measure over the whole file would read a whole far side as a weak one.
void ExpectFarPresent(const std::vector<int16_t>& mix) {
  constexpr size_t kWindow = 4800;
  std::vector<double> levels;
  for (size_t end = 24000 + kWindow; end + 4800 <= mix.size(); end += kWindow) {
    const std::vector<int16_t> window(mix.begin(), mix.begin() + static_cast<std::ptrdiff_t>(end + 4800));
    levels.push_back(ToneAmplitudeAtEnd(window, kFarHz, 0.1));
  }
  ASSERT_GE(levels.size(), 10u);
  std::sort(levels.begin(), levels.end());
  EXPECT_GT(levels[levels.size() / 2], 0.85 * kFarLevel) << "median window";
  EXPECT_GT(levels[levels.size() / 5], 0.6 * kFarLevel) << "a fifth of the windows";
  EXPECT_LT(levels.back(), 1.1 * kFarLevel);
}

// The default: MPEG Layer-3 24 kHz mono, both sides in the mix, each side
// alone in its raw file; names in use are left alone.
TEST_F(CaptureRecordingTest, RecordsBothSidesToMp3WithRawSides) {
  StartTonedCall();
  fs::create_directories(folder_);
  testing::WriteFile(folder_ + "/This Side.wav", "keep");
  // Every name the command could choose in the next seconds is taken.
  std::vector<std::string> taken;
  for (int s = -2; s < 30; ++s) {
    const std::time_t when = std::time(nullptr) + s;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&when));
    taken.push_back(folder_ + "/capture-skype-" + stamp + ".mp3");
    testing::WriteFile(taken.back(), "keep");
  }

  Child capture(Capture(skype_->pid(), {"--seconds", "4", "--raw", folder_}));
  ASSERT_EQ(capture.Finish(), 0) << capture.output();
  SCOPED_TRACE(capture.output());
  EXPECT_NE(capture.output().find("[4 s] recorded: "), std::string::npos);
  EXPECT_TRUE(std::regex_search(capture.output(), std::regex(R"(\[3 s\] local: mean level -\d)")))
      << capture.output();
  for (const std::string& path : taken) EXPECT_EQ(testing::ReadFile(path), "keep") << path;
  EXPECT_EQ(testing::ReadFile(folder_ + "/This Side.wav"), "keep");

  const Written main = WrittenFile(capture.output(), "file");
  EXPECT_TRUE(std::regex_search(main.path, std::regex(R"(/capture-skype-\d{8}-\d{6}-\d+\.mp3$)")))
      << capture.output();
  ExpectFormat(main, "mp3", "24000", 3.5);
  const Written local = WrittenFile(capture.output(), "this side");
  const Written far = WrittenFile(capture.output(), "other side");
  EXPECT_EQ(local.path, folder_ + "/This Side1.wav") << capture.output();
  EXPECT_EQ(far.path, folder_ + "/Other Side1.wav") << capture.output();
  ExpectFormat(local, "pcm_s16le", "48000", 3.5);
  ExpectFormat(far, "pcm_s16le", "48000", 3.5);

  const auto local_raw = Decoded(local.path);
  const auto far_raw = Decoded(far.path);
  const auto mix = Decoded(main.path);
  const double local_level = ToneAmplitudeAtEnd(local_raw, kLocalHz, 1.0);
  EXPECT_GT(local_level, 0.1 * 32767) << "the microphone's sine is missing from its raw file";
  EXPECT_LT(ToneAmplitudeAtEnd(local_raw, kFarHz, 1.0), 0.01 * kFarLevel);
  EXPECT_NEAR(ToneAmplitudeAtEnd(far_raw, kFarHz, 1.0), kFarLevel, 0.05 * kFarLevel);
  EXPECT_LT(ToneAmplitudeAtEnd(far_raw, kLocalHz, 1.0), 0.01 * local_level);
  ExpectFarPresent(mix);
  EXPECT_NEAR(ToneAmplitudeAtEnd(mix, kLocalHz, 1.0), local_level, 0.15 * local_level);

  EXPECT_EQ(ItemsWithReaderOn(), 0u) << "the library is still in the peer";
}

struct StereoCase {
  const char* format;
  const char* codec;
  const char* rate;
};

class CaptureStereoTest : public CaptureRecordingTest, public ::testing::WithParamInterface<StereoCase> {};

// --stereo: this side on the left channel and the other on the right, each
// channel without the other side's tone; the raw sides stay mono.
TEST_P(CaptureStereoTest, EachSideHasItsOwnChannel) {
  const StereoCase& c = GetParam();
  StartTonedCall();
  Child capture(
      Capture(skype_->pid(), {"--seconds", "4", "--format", c.format, "--stereo", "--raw", folder_}));
  ASSERT_EQ(capture.Finish(), 0) << capture.output();
  SCOPED_TRACE(capture.output());
  const Written main = WrittenFile(capture.output(), "file");
  ExpectFormat(main, c.codec, c.rate, 3.5, 2);
  const Written local = WrittenFile(capture.output(), "this side");
  ExpectFormat(local, "pcm_s16le", "48000", 3.5, 1);

  const auto left = Decoded(main.path, 0), right = Decoded(main.path, 1);
  const double local_level = ToneAmplitudeAtEnd(Decoded(local.path), kLocalHz, 1.0);
  EXPECT_GT(local_level, 0.1 * 32767) << "the microphone's sine is missing from its raw file";
  EXPECT_NEAR(ToneAmplitudeAtEnd(left, kLocalHz, 1.0), local_level, 0.15 * local_level);
  EXPECT_LT(ToneAmplitudeAtEnd(left, kFarHz, 1.0), 0.02 * kFarLevel);
  ExpectFarPresent(right);
  EXPECT_LT(ToneAmplitudeAtEnd(right, kLocalHz, 1.0), 0.02 * local_level);
  EXPECT_EQ(ItemsWithReaderOn(), 0u) << "the library is still in the peer";
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureStereoTest,
                         ::testing::Values(StereoCase{"mp3", "mp3", "24000"},
                                           StereoCase{"wav", "pcm_s16le", "48000"}),
                         [](const auto& info) { return std::string(info.param.format); });

// Stopped by Ctrl-C, scope 1: a complete PCM file of this side alone, and a
// far raw file without audio.
TEST_F(CaptureRecordingTest, InterruptedThisSideOnlyWavIsComplete) {
  StartTonedCall();
  Child capture(Capture(skype_->pid(), {"--format", "wav", "--scope", "1", "--raw", folder_}));
  ASSERT_TRUE(capture.ReadUntil(R"(\[3 s\] recorded)")) << capture.output();
  capture.Signal(SIGINT);
  ASSERT_EQ(capture.Finish(), 0) << capture.output();
  SCOPED_TRACE(capture.output());

  const Written main = WrittenFile(capture.output(), "file");
  EXPECT_TRUE(std::regex_search(main.path, std::regex(R"(/capture-skype-\d{8}-\d{6}\.wav$)")))
      << capture.output();
  ExpectFormat(main, "pcm_s16le", "48000", 2.5);
  const auto mix = Decoded(main.path);
  EXPECT_GT(ToneAmplitudeAtEnd(mix, kLocalHz, 1.0), 0.1 * 32767) << capture.output();
  EXPECT_LT(ToneAmplitudeAtEnd(mix, kFarHz, 1.0), 0.01 * kFarLevel) << capture.output();
  EXPECT_EQ(WrittenFile(capture.output(), "other side").bytes, 0) << capture.output();
  EXPECT_EQ(ItemsWithReaderOn(), 0u) << "the library is still in the peer";
}

// The peer killed mid-call: the recording is closed as it stands and plays.
TEST_F(CaptureRecordingTest, ThePeerKilledLeavesAPlayableRecording) {
  StartTonedCall();
  Child capture(Capture(skype_->pid(), {"--seconds", "30", folder_}));
  ASSERT_TRUE(capture.ReadUntil(R"(\[2 s\] recorded)")) << capture.output();
  skype_->Kill();
  EXPECT_EQ(capture.Finish(), kExitTargetEnded) << capture.output();
  SCOPED_TRACE(capture.output());
  const Written main = WrittenFile(capture.output(), "file");
  ExpectFormat(main, "mp3", "24000", 2.0);
  EXPECT_GT(main.seconds, 1.0) << capture.output();
}

// The recording's folder removed mid-call: the command says the recording
// failed and ends with an error, never with a file it claims is complete.
TEST_F(CaptureRecordingTest, AFolderRemovedMidCallFailsTheCommand) {
  StartTonedCall();
  Child capture(Capture(skype_->pid(), {"--seconds", "30", "--format", "wav", "--raw", folder_}));
  ASSERT_TRUE(capture.ReadUntil(R"(\[2 s\] recorded)")) << capture.output();
  fs::remove_all(folder_);
  ASSERT_TRUE(capture.ReadUntil(R"(the recording failed \(the log)")) << capture.output();
  capture.Signal(SIGINT);
  EXPECT_EQ(capture.Finish(), kExitFailed) << capture.output();
  EXPECT_NE(capture.output().find("the recording failed on the way and is incomplete"), std::string::npos)
      << capture.output();
  EXPECT_EQ(ItemsWithReaderOn(), 0u) << "the library is still in the peer";
}

// Windows Media through the plugin: the file and both sides in it.
TEST_F(CaptureRecordingTest, RecordsToWmaThroughThePlugin) {
  StartTonedCall();
  Child capture(Capture(skype_->pid(), {"--seconds", "4", "--format", "wma", folder_}));
  ASSERT_EQ(capture.Finish(), 0) << capture.output();
  SCOPED_TRACE(capture.output());
  const Written main = WrittenFile(capture.output(), "file");
  EXPECT_TRUE(std::regex_search(main.path, std::regex(R"(/capture-skype-\d{8}-\d{6}\.wma$)")));
  ExpectFormat(main, "wmav2", "44100", 3.5);
  const auto mix = Decoded(main.path);
  EXPECT_GT(ToneAmplitudeAtEnd(mix, kLocalHz, 1.0), 0.1 * 32767);
  ExpectFarPresent(mix);
}

// Windows Media without its plugin: the recording fails to start, as the
// program's do, and the peer is never touched.
TEST_F(CaptureRecordingTest, WmaWithoutThePluginFailsBeforeTheCapture) {
  StartCall();
  const std::string lone = home_.root() + "/lone";
  fs::create_directories(lone);
  fs::copy_file(platform::ProgramFolder() + "dravenlyctl", lone + "/dravenlyctl");
  std::vector<std::string> argv = Capture(skype_->pid(), {"--seconds", "2", "--format", "wma", folder_});
  argv[0] = lone + "/dravenlyctl";
  Child capture(argv);
  EXPECT_EQ(capture.Finish(), kExitFailed) << capture.output();
  EXPECT_NE(capture.output().find("the recording could not start: Windows Media recording needs tz_wmf.so"),
            std::string::npos)
      << capture.output();
  EXPECT_FALSE(Mapped(skype_->pid(), "Ravhook.so"));
  EXPECT_TRUE(fs::is_empty(folder_)) << "a failed start leaves no file";
}

// The sides are put in step by their arrival: a microphone that came in
// two-second bursts (the server's sine source has a fixed latency) left the
// mix longer than the call and the far party out of its end.
TEST_F(CaptureCommandTest, ThePeersMicrophoneArrivesSteadily) {
  StartCall();
  long first_ms = UplinkMs(), last_ms = first_ms;
  Clock::time_point last_change = Clock::now();
  Clock::duration longest_still{};
  loop_.WaitUntil(
      [&] {
        const long now_ms = UplinkMs();
        if (now_ms != last_ms) {
          longest_still = std::max(longest_still, Clock::now() - last_change);
          last_change = Clock::now();
          last_ms = now_ms;
        }
        return false;  // three seconds of looks
      },
      3000, 20);
  EXPECT_LT(longest_still, std::chrono::milliseconds(500));
  EXPECT_GT(last_ms - first_ms, 2000);
}

// A folder that is a file is refused before the capture starts, and a run
// refused for another reason makes no folder.
TEST(CaptureOutdirTest, AFileIsNoFolderAndARefusedRunMakesNone) {
  testing::TempHome home;
  const std::string file = home.root() + "/plain";
  testing::WriteFile(file, "keep");
  Child capture(
      {platform::ProgramFolder() + "dravenlyctl", "capture", "--pid", std::to_string(getpid()), file});
  EXPECT_EQ(capture.Finish(), kExitFailed) << capture.output();
  EXPECT_NE(capture.output().find(file + " is not a folder"), std::string::npos) << capture.output();
  EXPECT_EQ(testing::ReadFile(file), "keep");

  const std::string folder = home.root() + "/new";
  Child no_target({platform::ProgramFolder() + "dravenlyctl", "capture", "--pid", "999999", folder});
  EXPECT_EQ(no_target.Finish(), kExitFailed) << no_target.output();
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace dravenly::capture_test
