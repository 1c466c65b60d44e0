// A recording meets failures: a full disk, a conveyor it cannot open, a
// program killed mid-call.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "file_size_limit.h"
#include "recorder_fixture.h"

namespace dravenly {
namespace {

// Raw 48 kHz 16-bit mono audio is 96000 bytes a second, so writes past the limit start failing a
// little after the first second.
constexpr rlim_t kLimitBytes = 100'000;  // just over a second of raw audio

TEST_F(RecorderTest, AFailedMainFileEndsPlayableAndRaisesTheWarningOnce) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  // WAV here, so the main file grows at the raw rate and runs into the limit.
  Choose(Encoding::Wav);
  GRecordingFailed = false;
  {
    // The limit holds only inside this scope; it is restored before the probing, which writes
    // nothing but reads the file.
    FileSizeLimit limit(kLimitBytes);
    ASSERT_TRUE(Start("call.wav"));
    // The far side is silent: 144000 samples is 3 s at 48 kHz, as long as the tone.
    Feed(Sine(440, 3, 0.25), Constant(144000, 0));
    EXPECT_TRUE(GRecordingFailed);
    recorder_->StopRecording();
  }
  // Writes keep failing for the rest of the 3 s, yet the warning is logged once.
  EXPECT_EQ(Occurrences(LogText(), "Problem converting audio: "), 1u);
  // Its lengths were last made true at a second of audio.
  EXPECT_NEAR(ProbedSeconds(Path("call.wav")), 1.0, 0.05) << Probe(Path("call.wav"));
  // Nothing past the limit reached the file.
  EXPECT_LE(std::filesystem::file_size(Path("call.wav")), kLimitBytes);
  // Reset so the global flag cannot carry into later tests.
  GRecordingFailed = false;
}

TEST_F(RecorderTest, FailedRawFilesNeverHoldBackTheMainFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  // MP3 main file with raw WAV sides. The raw files hit the limit after about a second, while the
  // MP3 file stays below it for all 3 s.
  Choose(Encoding::Mp3);
  helper_->FStoreRawAudio = true;
  GRecordingFailed = false;
  {
    FileSizeLimit limit(kLimitBytes);
    ASSERT_TRUE(Start("call.mp3", "local.wav", "far.wav"));
    Feed(Sine(440, 3, 0.25), Sine(1000, 3, 0.25));
    recorder_->StopRecording();
  }
  // A raw file's failure does not fail the recording.
  EXPECT_FALSE(GRecordingFailed);
  EXPECT_NEAR(ProbedSeconds(Path("call.mp3")), 3.0, 0.1);
  const std::string log = LogText();
  for (const char* raw : {"local.wav", "far.wav"}) {
    // Each raw file logs its failure once and still ends playable at about the second it reached.
    EXPECT_EQ(Occurrences(log, "cannot write the raw audio file " + Path(raw)), 1u) << log;
    EXPECT_NEAR(ProbedSeconds(Path(raw)), 1.0, 0.05) << raw;
  }
}

// The system lets writes go on into a file whose folder was removed: the
// recording must say it is lost rather than fill a file nobody can open.
class RecorderFolderGoneTest : public RecorderTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(RecorderFolderGoneTest, AFolderRemovedMidCallFailsTheRecording) {
  Choose(GetParam());
  // The raw files sit in the same folder as the main file, so removing it breaks all three.
  helper_->FStoreRawAudio = true;
  GRecordingFailed = false;
  std::filesystem::create_directories(Path("calls"));
  ASSERT_TRUE(Start("calls/call", "calls/local.wav", "calls/far.wav"));
  // A first second is written while the folder exists, and no failure is raised.
  Feed(Sine(440, 1, 0.25), Sine(1000, 1, 0.25));
  EXPECT_FALSE(GRecordingFailed);
  // Once the folder is gone, the next feed must raise the flag.
  std::filesystem::remove_all(Path("calls"));
  Feed(Sine(440, 2, 0.25), Sine(1000, 2, 0.25));
  EXPECT_TRUE(GRecordingFailed);
  recorder_->StopRecording();
  const std::string log = LogText();
  // The main file's name has no extension for either encoding, and its message names the reason
  // exactly once.
  EXPECT_EQ(Occurrences(log, "Problem converting audio: Cannot write to " + Path("calls/call") +
                                 ": the file was removed"),
            1u)
      << log;
  // Each raw file reports its own failure once, after the main file's.
  for (const char* raw : {"calls/local.wav", "calls/far.wav"})
    EXPECT_EQ(Occurrences(log, "cannot write the raw audio file " + Path(raw) + ": Cannot write to"), 1u)
        << log;
  GRecordingFailed = false;
}

// The name generator gives the suites readable suffixes.
INSTANTIATE_TEST_SUITE_P(Encodings, RecorderFolderGoneTest, ::testing::Values(Encoding::Mp3, Encoding::Wav),
                         [](const auto& info) {
                           return std::string(info.param == Encoding::Mp3 ? "mp3" : "wav");
                         });

class RecorderConveyorTest : public RecorderTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(RecorderConveyorTest, AStartFailsWhenTheSoundChannelCannotOpenTheConveyor) {
  // An object of another kind where the conveyor should be: it cannot be mapped.
  feeder_.reset();
  testing::ConveyorFeeder::RemoveConveyor();
  // The shared object's name is a path under /dev/shm, so a directory with that name occupies it.
  const std::string blocker = "/dev/shm" + platform::SharedObjectName(conveyor::kConveyorMapName);
  ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
  Choose(GetParam());
  helper_->FStoreRawAudio = true;
  // The start fails, and the checks after it show it leaves no recording state and makes none of
  // the three files.
  EXPECT_FALSE(recorder_->StartRecording(Path("call"), Path("local.wav"), Path("far.wav")));
  EXPECT_FALSE(recorder_->Recording());
  EXPECT_FALSE(recorder_->RecorderForm().Recording());
  for (const char* name : {"call", "local.wav", "far.wav"})
    EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
  EXPECT_NE(LogText().find("TOmbrelRecorder.StartRecording raised exception: "), std::string::npos);
  // Frees the name for the fixture's teardown and later tests.
  rmdir(blocker.c_str());
}

// MP3 and WMA only; these are the encodings this start-up failure is checked with.
INSTANTIATE_TEST_SUITE_P(Encodings, RecorderConveyorTest, ::testing::Values(Encoding::Mp3, Encoding::Wma),
                         [](const auto& info) {
                           return std::string(info.param == Encoding::Mp3 ? "mp3" : "wma");
                         });

class RecorderKillTest : public RecorderTest, public ::testing::WithParamInterface<Encoding> {};

// The program killed mid-call: the file plays up to its last second or two.
TEST_P(RecorderKillTest, ARecordingKilledMidCallPlays) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  Choose(GetParam());
  recorder_.reset();  // no thread may run while the process forks
  // The child writes one byte here once it has fed its audio.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child builds its own recorder, records 3 s, signals, then waits to be killed.
  if (child == 0) {
    recorder_ = std::make_unique<TOmbrelRecorder>(loop_);
    if (Start("call.wav")) Feed(Sine(440, 3, 0.25), Constant(144000, 0));
    const char byte = 1;
    (void)!write(ready[1], &byte, 1);
    for (;;) pause();  // killed here, mid-recording
  }
  // With the parent's write end closed, read returns 0 instead of blocking if the child dies
  // without writing.
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  // SIGKILL runs no destructor and no StopRecording, so the file holds only what was written while
  // recording.
  kill(child, SIGKILL);
  // Reaping the child before probing means nothing of it still has the file open.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  const double seconds = ProbedSeconds(Path("call.wav"));
  // At least the first second must play, and never more than the 3 s fed.
  EXPECT_GE(seconds, 1.0) << Probe(Path("call.wav"));
  EXPECT_LE(seconds, 3.0);
  const auto samples = Decoded(Path("call.wav"));
  // The tone keeps its 0.25 level over the whole playable length, with 0.1 s left out at each
  // edge.
  EXPECT_NEAR(ToneAmplitude(samples, 440, 0.1, seconds - 0.1), 0.25 * 32767, 0.02 * 32767);
}

INSTANTIATE_TEST_SUITE_P(Encodings, RecorderKillTest, ::testing::Values(Encoding::Mp3, Encoding::Wav),
                         [](const auto& info) {
                           return std::string(info.param == Encoding::Mp3 ? "mp3" : "wav");
                         });

}  // namespace
}  // namespace dravenly
