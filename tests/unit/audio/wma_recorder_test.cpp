// The Windows Media recorder through the facade, with the real plugin:
// what its failures leave behind and what a pause takes out.
#include <filesystem>

#include "file_size_limit.h"
#include "recorder_fixture.h"

namespace dravenly {
namespace {

class WmaRecorderTest : public RecorderTest {
 protected:
  // 16 kB a second: the size limit below is reached within seconds.
  void ChooseLargeFormat() {
    Choose(Encoding::Wma);
    helper_->FWMAProfileXml =
        GWmfDllCaller->CodecAndFormatToProfileXML("Windows Media Audio 2", "128 kbps, 48 kHz, stereo CBR");
    ASSERT_FALSE(helper_->FWMAProfileXml.empty());
  }
};

// A full disk: the plugin's first failed write is logged once, raises the
// window's warning and leaves a file that plays up to where it stopped.
TEST_F(WmaRecorderTest, AFailedFileEndsPlayableAndRaisesTheWarningOnce) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
#if defined(__SANITIZE_ADDRESS__)
  // The test passes under the sanitizers, but LeakSanitizer's own tracer
  // then crashes in its exit check of this program (not a leak report). The
  // normal build runs it.
  GTEST_SKIP() << "LeakSanitizer's exit check crashes after this test";
#endif
  ChooseLargeFormat();
  GRecordingFailed = false;
  constexpr rlim_t kLimitBytes = 100'000;  // about 6 s at 16 kB a second
  {
    FileSizeLimit limit(kLimitBytes);
    ASSERT_TRUE(Start("call.wma"));
    Feed(Sine(440, 10, 0.25), Constant(480000, 0));
    EXPECT_TRUE(GRecordingFailed);
    recorder_->StopRecording();
  }
  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, "TWMARecorder.ProcessSample: GWmfDllCaller.ProcessSample failed with error: "),
            1u)
      << log;
  // The stop names the failure too, not an empty text.
  const size_t stop = log.find("TWmfDllCaller.StopRecording: error occurred: ");
  ASSERT_NE(stop, std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, "call.wma: File too large"), 2u) << log;
  EXPECT_NE(log.find("File too large", stop), std::string::npos) << log;
  const double seconds = ProbedSeconds(Path("call.wma"));
  EXPECT_GT(seconds, 4.0) << Probe(Path("call.wma"));
  EXPECT_LT(seconds, 7.0);
  const auto samples = Decoded(Path("call.wma"));
  EXPECT_NEAR(ToneAmplitude(samples, 440, 0.5, 4.0), 0.25 * 32767, 0.05 * 32767);
  GRecordingFailed = false;
}

// The recordings folder removed mid-call: Linux lets the writes go on into
// a file nobody can reach any more, so the plugin notices the name is gone
// and the recording fails as on a full disk.
TEST_F(WmaRecorderTest, AFolderRemovedMidCallFailsTheRecording) {
  Choose(Encoding::Wma);
  GRecordingFailed = false;
  std::filesystem::create_directories(Path("calls"));
  ASSERT_TRUE(Start("calls/call.wma"));
  Feed(Sine(440, 1, 0.25), Constant(48000, 0));
  EXPECT_FALSE(GRecordingFailed);
  std::filesystem::remove_all(Path("calls"));
  Feed(Sine(440, 2, 0.25), Constant(96000, 0));
  EXPECT_TRUE(GRecordingFailed);
  recorder_->StopRecording();
  EXPECT_NE(
      LogText().find("TWMARecorder.ProcessSample: GWmfDllCaller.ProcessSample failed with error: Cannot "
                     "write to " +
                     Path("calls/call.wma") + ": the file was removed"),
      std::string::npos)
      << LogText();
  GRecordingFailed = false;
}

// A start that fails leaves neither the recording nor its raw sides behind.
TEST_F(WmaRecorderTest, AFailedStartLeavesNoFilesBehind) {
  const struct {
    const char* what;
    bool load_plugin;
    const char* profile_xml;
    const char* file_name;
    const char* reason;
  } cases[] = {
      {"no plugin", false, "", "call.wma", "TWMARecorder.StartRecording: Failed with error: "},
      {"a hostile profile", true, "<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"&#x41;\"/>",
       "call.wma", "TWMARecorder.StartRecording: Failed with error: Invalid profile XML: "},
      {"a folder that is gone", true, nullptr, "gone/call.wma",
       "TWMARecorder.StartRecording: Failed with error: Cannot create "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UnloadWmfDll();
    if (c.load_plugin) {
      ASSERT_TRUE(LoadWmfDll());
    }
    helper_->FEncodingIsACM = false;
    helper_->FStoreRawAudio = true;
    helper_->FWMAProfileXml = c.profile_xml ? c.profile_xml
                                            : GWmfDllCaller->CodecAndFormatToProfileXML(
                                                  "Windows Media Audio 2", "48 kbps, 44 kHz, mono CBR");
    EXPECT_FALSE(recorder_->StartRecording(Path(c.file_name), Path("local.wav"), Path("far.wav")));
    EXPECT_FALSE(recorder_->Recording());
    for (const char* name : {c.file_name, "local.wav", "far.wav"})
      EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
    EXPECT_NE(LogText().find(std::string("TOmbrelRecorder.StartRecording raised exception: ") + c.reason),
              std::string::npos)
        << LogText();
    // The channel was left idle: an ACM recording starts after it.
    Choose(Encoding::Wav);
    ASSERT_TRUE(Start("after.wav"));
    recorder_->StopRecording();
  }
}

// Paused audio is dropped, not filled: the file is shorter by the pause.
TEST_F(WmaRecorderTest, PauseLeavesOutThePausedAudio) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  Choose(Encoding::Wma);
  helper_->FStoreRawAudio = true;
  ASSERT_TRUE(Start("call.wma", "local.wav", "far.wav"));
  Feed(Sine(440, 1, 0.25), Constant(48000, 0));
  recorder_->TogglePause();
  EXPECT_TRUE(recorder_->Paused());
  EXPECT_TRUE(recorder_->GetRecMonChannel()->Copy()->View().Paused());
  Feed(Sine(1000, 1, 0.25), Constant(48000, 0));
  recorder_->TogglePause();
  EXPECT_FALSE(recorder_->Paused());
  Feed(Sine(440, 1, 0.25), Constant(48000, 0));
  recorder_->StopRecording();
  EXPECT_NEAR(ProbedSeconds(Path("call.wma")), 2.0, 0.1) << Probe(Path("call.wma"));
  const auto mix = Decoded(Path("call.wma"));
  EXPECT_LT(ToneAmplitude(mix, 1000, 0.1, 1.9), 0.02 * 0.25 * 32767);
  EXPECT_EQ(Decoded(Path("local.wav")).size(), 96000u);
}

class RecorderPauseTest : public RecorderTest, public ::testing::WithParamInterface<Encoding> {};

// Stopped while paused: the recorder is idle and unpaused, and the next
// recording takes in everything from its start.
TEST_P(RecorderPauseTest, AStopWhilePausedLeavesTheNextRecordingWhole) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  Choose(GetParam());
  ASSERT_TRUE(Start("first"));
  Feed(Sine(440, 0.5, 0.25), Constant(24000, 0));
  recorder_->TogglePause();
  recorder_->StopRecording();
  EXPECT_FALSE(recorder_->Paused());
  recorder_->TogglePause();  // idle: nothing to pause
  EXPECT_FALSE(recorder_->Paused());

  fed_bytes_ = 0;  // the channel counts each recording afresh
  ASSERT_TRUE(Start("second"));
  EXPECT_FALSE(recorder_->Paused());
  EXPECT_FALSE(recorder_->GetRecMonChannel()->Copy()->View().Paused());
  Feed(Sine(440, 1, 0.25), Constant(48000, 0));
  recorder_->StopRecording();
  EXPECT_NEAR(ProbedSeconds(Path("first")), 0.5, 0.1);
  EXPECT_NEAR(ProbedSeconds(Path("second")), 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Encodings, RecorderPauseTest, ::testing::Values(Encoding::Wav, Encoding::Wma),
                         [](const auto& info) {
                           return std::string(info.param == Encoding::Wav ? "wav" : "wma");
                         });

// Names beyond ASCII (a contact's name in the file name, a folder named in
// another encoding) reach the plugin and name the very file the recorder
// reports.
TEST_F(WmaRecorderTest, AFileNameBeyondAsciiIsKept) {
  Choose(Encoding::Wma);
  const char* const names[] = {
      "Zo\xC3\xAB \xF0\x9F\x93\x9E \xE4\xBC\x9A\xE8\xAD\xB0.wma",  // UTF-8
      "caf\xE9 \xED\xA0\x80 \xC0\xAF \xF0\x9F\x93.wma",  // Latin-1, a surrogate, overlong, cut short
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Start(name)) << LogText();
    Feed(Sine(440, 0.5, 0.25), Constant(24000, 0));
    recorder_->StopRecording();
    fed_bytes_ = 0;
    EXPECT_EQ(recorder_->GetLastFileName(), Path(name));
    ASSERT_TRUE(std::filesystem::exists(Path(name)));
    EXPECT_GT(std::filesystem::file_size(Path(name)), 0u);
  }
  // No file under a mangled name beside them.
  for (const auto& entry : std::filesystem::directory_iterator(home_.root()))
    EXPECT_EQ(entry.path().filename().string().find("\xEF\xBF\xBD"), std::string::npos) << entry.path();
}

class RecorderToneTest : public RecorderTest, public ::testing::WithParamInterface<Encoding> {};

// The tone to the other party and the local pulse belong to the recording,
// whichever encoder writes it.
TEST_P(RecorderToneTest, TheOptionsTonesSoundWhileRecording) {
  Choose(GetParam());
  helper_->FRecSignal = true;
  helper_->FRecPulse = true;
  const int32_t signals = GBrellowOnRamp().RecSignalCounter();
  ASSERT_TRUE(Start("call")) << LogText();
  EXPECT_TRUE(GBrellowOnRamp().RecSignalActive());
  EXPECT_EQ(GBrellowOnRamp().RecSignalCounter(), signals + 1);
  EXPECT_TRUE(recorder_->RecorderForm().Pulse().Running());
  recorder_->StopRecording();
  EXPECT_FALSE(GBrellowOnRamp().RecSignalActive());
  EXPECT_FALSE(recorder_->RecorderForm().Pulse().Running());
}

INSTANTIATE_TEST_SUITE_P(Encodings, RecorderToneTest, ::testing::Values(Encoding::Mp3, Encoding::Wma),
                         [](const auto& info) {
                           return std::string(info.param == Encoding::Mp3 ? "mp3" : "wma");
                         });

}  // namespace
}  // namespace dravenly
