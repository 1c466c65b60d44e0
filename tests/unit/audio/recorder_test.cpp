// The recorders end to end: capture items through a real conveyor and sound
// channel into the files, checked by independent tools (ffprobe, ffmpeg).
#include <fstream>
#include <optional>

#include "recorder_fixture.h"

namespace dravenly {
namespace {

// One encoding to check, with its file name and the codec name and sample rate as ffprobe prints
// them.
struct FormatCase {
  Encoding encoding;
  const char* name;
  const char* codec;
  const char* sample_rate;
};

class RecorderFormatTest : public RecorderTest, public ::testing::WithParamInterface<FormatCase> {};

// A local 440 Hz tone throughout, a far 1000 Hz tone from the second second
// on: in the mix each is at its own level from its own time, and each raw
// file holds its own side only.
TEST_P(RecorderFormatTest, BothSidesLandInTheFileAtTheirLevelAndTime) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  const FormatCase& c = GetParam();
  Choose(c.encoding);
  helper_->FStoreRawAudio = true;
  ASSERT_TRUE(Start(c.name, "local.wav", "far.wav")) << LogText();
  // One second of silence followed by one second of the 1000 Hz tone, as long as the 2 s local
  // tone.
  std::vector<int16_t> far = Constant(48000, 0);
  const std::vector<int16_t> far_tone = Sine(1000, 1, 0.25);
  far.insert(far.end(), far_tone.begin(), far_tone.end());
  Feed(Sine(440, 2, 0.25), far);
  recorder_->StopRecording();
  // The recorder reports the main file it wrote and the folder of the raw files, here the home
  // root.
  EXPECT_EQ(recorder_->GetLastFileName(), Path(c.name));
  EXPECT_EQ(recorder_->GetRawFolder(), home_.root());

  const std::string probed = Probe(Path(c.name));
  EXPECT_NE(probed.find(std::string("codec_name=") + c.codec), std::string::npos) << probed;
  EXPECT_NE(probed.find(std::string("sample_rate=") + c.sample_rate), std::string::npos) << probed;
  EXPECT_NE(probed.find("channels=1"), std::string::npos) << probed;
  EXPECT_NEAR(ProbedSeconds(Path(c.name)), 2.0, 0.1) << probed;

  // A quarter of full scale, the amplitude both sines are made with; ToneAmplitude measures in the
  // same units.
  const double level = 0.25 * 32767;
  const auto mix = Decoded(Path(c.name));
  // The windows 0.1–0.9 s and 1.1–1.9 s stay clear of the start, the far tone's onset and the end.
  // The first second holds only the local tone, and the second holds both at full level, so the
  // sides are added, not scaled down.
  EXPECT_NEAR(ToneAmplitude(mix, 440, 0.1, 0.9), level, 0.1 * level);
  EXPECT_LT(ToneAmplitude(mix, 1000, 0.1, 0.9), 0.02 * level);
  EXPECT_NEAR(ToneAmplitude(mix, 440, 1.1, 1.9), level, 0.1 * level);
  EXPECT_NEAR(ToneAmplitude(mix, 1000, 1.1, 1.9), level, 0.1 * level);

  const auto local = Decoded(Path("local.wav"));
  const auto far_raw = Decoded(Path("far.wav"));
  // 96000 samples is 2 s at 48 kHz, so each raw file holds every sample fed for its side, the far
  // file's silence included.
  EXPECT_EQ(local.size(), 96000u);
  EXPECT_EQ(far_raw.size(), 96000u);
  // The raw files are unencoded, so their tolerance is 1% against 10% for the mix.
  EXPECT_NEAR(ToneAmplitude(local, 440, 0.1, 1.9), level, 0.01 * level);
  EXPECT_LT(ToneAmplitude(local, 1000, 1.1, 1.9), 0.01 * level);
  EXPECT_NEAR(ToneAmplitude(far_raw, 1000, 1.1, 1.9), level, 0.01 * level);
  EXPECT_LT(ToneAmplitude(far_raw, 440, 0.1, 1.9), 0.01 * level);
}

// MP3 is expected at 24000 Hz, PCM at 48000 and WMA at 44100. Each suite is named after its codec.
INSTANTIATE_TEST_SUITE_P(Encodings, RecorderFormatTest,
                         ::testing::Values(FormatCase{Encoding::Mp3, "call.mp3", "mp3", "24000"},
                                           FormatCase{Encoding::Wav, "call.wav", "pcm_s16le", "48000"},
                                           FormatCase{Encoding::Wma, "call.wma", "wmav2", "44100"}),
                         [](const auto& info) { return std::string(info.param.codec); });

class RecorderStereoTest : public RecorderTest, public ::testing::WithParamInterface<FormatCase> {};

// The sides in stereo: local 440 Hz on the left, far 1000 Hz on the right,
// each channel without the other side; the raw files stay mono and the
// bytes recorded keep counting one channel (time). The setting is read at
// each start: the next recording without it is mono again.
TEST_P(RecorderStereoTest, EachSideHasItsOwnChannel) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  const FormatCase& c = GetParam();
  Choose(c.encoding);
  helper_->FStoreRawAudio = true;
  // Set only around the start, because the setting is read when a recording starts.
  helper_->FRecordSidesInStereo = true;
  ASSERT_TRUE(Start(c.name, "local.wav", "far.wav")) << LogText();
  helper_->FRecordSidesInStereo = false;  // applies to the next recording only
  // What the options see meanwhile is the choice, not the stereo form in use.
  EXPECT_EQ(recorder_->RecorderForm().ChosenFormat().Channels(), 1);
  Feed(Sine(440, 2, 0.25), Sine(1000, 2, 0.25));
  // 192000 is 2 bytes times the 96000 samples of one side: both sides are fed, but the count does
  // not double.
  EXPECT_EQ(recorder_->LastRecordingBytes(), 2 * 96000);
  recorder_->StopRecording();
  // Stopping leaves the count as it was.
  EXPECT_EQ(recorder_->LastRecordingBytes(), 2 * 96000);

  const std::string probed = Probe(Path(c.name));
  EXPECT_NE(probed.find(std::string("codec_name=") + c.codec), std::string::npos) << probed;
  EXPECT_NE(probed.find(std::string("sample_rate=") + c.sample_rate), std::string::npos) << probed;
  EXPECT_NE(probed.find("channels=2"), std::string::npos) << probed;
  EXPECT_NEAR(ProbedSeconds(Path(c.name)), 2.0, 0.1) << probed;
  const double level = 0.25 * 32767;
  // Left and right are split from the decoded stereo stream.
  const auto [left, right] = DecodedChannels(Path(c.name));
  EXPECT_NEAR(ToneAmplitude(left, 440, 0.1, 1.9), level, 0.1 * level);
  // Each side is kept out of the other's channel to within 2%.
  EXPECT_LT(ToneAmplitude(left, 1000, 0.1, 1.9), 0.02 * level);
  EXPECT_NEAR(ToneAmplitude(right, 1000, 0.1, 1.9), level, 0.1 * level);
  EXPECT_LT(ToneAmplitude(right, 440, 0.1, 1.9), 0.02 * level);
  for (const char* raw : {"local.wav", "far.wav"}) {
    EXPECT_NE(Probe(Path(raw)).find("channels=1"), std::string::npos) << raw;
    // The raw files stay mono, at the full 2 s.
    EXPECT_EQ(Decoded(Path(raw)).size(), 96000u) << raw;
  }

  // The name ends in .wma for WMA and .wav otherwise; only its channel count is checked.
  const std::string next = std::string("next.") + (c.encoding == Encoding::Wma ? "wma" : "wav");
  ASSERT_TRUE(Start(next)) << LogText();
  // The channel's byte count restarts with each recording, and Feed waits until it reaches
  // fed_bytes_. Without the reset, that wait would run into its 30 s deadline.
  fed_bytes_ = 0;  // each recording counts afresh
  Feed(Sine(440, 0.5, 0.25), Sine(1000, 0.5, 0.25));
  recorder_->StopRecording();
  // Mono, because the stereo setting was cleared right after the first start.
  EXPECT_NE(Probe(Path(next)).find("channels=1"), std::string::npos) << Probe(Path(next));
}

INSTANTIATE_TEST_SUITE_P(Encodings, RecorderStereoTest,
                         ::testing::Values(FormatCase{Encoding::Mp3, "call.mp3", "mp3", "24000"},
                                           FormatCase{Encoding::Wav, "call.wav", "pcm_s16le", "48000"},
                                           FormatCase{Encoding::Wma, "call.wma", "wmav2", "44100"}),
                         [](const auto& info) { return std::string(info.param.codec); });

// The stereo form of the chosen audio-manager format: twice the bit rate
// of a Layer-3 format, or the most its rate allows.
TEST_F(RecorderTest, TheStereoFormIsChosenAtTheStart) {
  // Each case pairs the chosen format with the stereo form expected. For example, 192 doubled is
  // 384, above the 320 allowed at 44100; 144 doubled is 288, above the 160 allowed at 22050. PCM
  // and G.711 only double their channels.
  const struct {
    std::optional<platform::WaveFormatInfo> chosen;  // none: the default
    platform::WaveFormatInfo recorded;
  } cases[] = {
      {std::nullopt, platform::Mp3Format(24000, 2, 64)},
      {platform::Mp3Format(44100, 1, 192), platform::Mp3Format(44100, 2, 320)},
      {platform::Mp3Format(22050, 1, 144), platform::Mp3Format(22050, 2, 160)},
      {platform::PcmFormat(16000, 8, 1), platform::PcmFormat(16000, 8, 2)},
      {platform::G711Format(platform::kWaveFormatMuLaw, 8000, 1),
       platform::G711Format(platform::kWaveFormatMuLaw, 8000, 2)},
  };
  TOmbrelRecorderForm_& form = recorder_->RecorderForm();
  const TdeWaveFormat mono_in = TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(TdeWaveFormat::FromInfo(c.recorded).Describe());
    // Choose empties the format buffer, which selects the default; a chosen format is then written
    // over it.
    Choose(Encoding::Mp3);
    if (c.chosen) {
      const TdeWaveFormat chosen = TdeWaveFormat::FromInfo(*c.chosen);
      helper_->FAudioFormatBuffer.assign(chosen.Buffer().begin(), chosen.Buffer().end());
    }
    helper_->FRecordSidesInStereo = true;
    ASSERT_TRUE(Start("call")) << LogText();
    EXPECT_TRUE(form.SidesInStereo());
    EXPECT_TRUE(form.audioConvertor.FormatOut() == TdeWaveFormat::FromInfo(c.recorded))
        << form.audioConvertor.FormatOut().Describe();
    // While recording, the convertor takes 48 kHz 16-bit stereo, one side per channel.
    EXPECT_TRUE(form.audioConvertor.FormatIn() == TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 2)));
    recorder_->StopRecording();
    // Between recordings the chain shows the chosen format again.
    EXPECT_TRUE(form.audioConvertor.FormatIn() == mono_in);
    EXPECT_EQ(form.audioConvertor.FormatOut().Channels(), 1);
  }
}

class RecorderEmptyTest : public RecorderTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(RecorderEmptyTest, ARecordingWithoutAudioLeavesAnEmptyFile) {
  Choose(GetParam());
  // A start and a stop with no audio in between.
  ASSERT_TRUE(Start("quiet")) << LogText();
  recorder_->StopRecording();
  // ate opens at the end, so tellg gives the file size, which must be 0 for every encoding.
  std::ifstream file(Path("quiet"), std::ios::binary | std::ios::ate);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.tellg(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RecorderEmptyTest, ::testing::Values(Encoding::Mp3, Encoding::Wav, Encoding::Wma),
    [](const auto& info) {
      return std::string(info.param == Encoding::Mp3 ? "mp3" : info.param == Encoding::Wav ? "wav" : "wma");
    });

TEST_F(RecorderTest, AnMp3RecordingIsARiffFileWithTheLayer3Format) {
  Choose(Encoding::Mp3);
  ASSERT_TRUE(Start("call.mp3"));
  Feed(Sine(440, 0.5, 0.25), Sine(1000, 0.5, 0.25));
  recorder_->StopRecording();
  std::ifstream file(Path("call.mp3"), std::ios::binary);
  // Bytes 0–3 hold "RIFF", 8–15 "WAVEfmt ", 16 the low byte of the fmt chunk's length, and 20 the
  // low byte of the format tag. The tag 0x55 is the Layer-3 tag the test's name refers to.
  char header[24] = {};
  file.read(header, sizeof header);
  EXPECT_EQ(std::string(header, 4), "RIFF");
  EXPECT_EQ(std::string(header + 8, 8), "WAVEfmt ");
  EXPECT_EQ(header[16], 30);  // the fmt chunk's length
  EXPECT_EQ(static_cast<uint8_t>(header[20]), 0x55);
}

TEST_F(RecorderTest, PauseLeavesOutThePausedAudio) {
  Choose(Encoding::Wav);
  ASSERT_TRUE(Start("call.wav"));
  // Local 100 and far 10 give 110 in the mix for the first second.
  Feed(Constant(48000, 100), Constant(48000, 10));
  recorder_->TogglePause();
  EXPECT_TRUE(recorder_->Paused());
  // The published monitor record shows the pause as well.
  EXPECT_TRUE(recorder_->GetRecMonChannel()->Copy()->View().Paused());
  Feed(Constant(24000, 200), Constant(24000, 20));  // the channel goes on counting
  recorder_->TogglePause();
  EXPECT_FALSE(recorder_->GetRecMonChannel()->Copy()->View().Paused());
  Feed(Constant(48000, 300), Constant(48000, 30));
  recorder_->StopRecording();
  const auto samples = Decoded(Path("call.wav"));
  ASSERT_EQ(samples.size(), 96000u);  // 2.5 s fed, 0.5 s of it paused
  // The paused mix of 200 and 20 would be 220, and no sample has that value.
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 220), 0);
  // The last second's 300 plus 30 makes exactly 48000 samples of 330, right after the first
  // second's 48000.
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 330), 48000);
}

TEST_F(RecorderTest, StartingWhileRecordingChangesNothing) {
  Choose(Encoding::Wav);
  ASSERT_TRUE(Start("first.wav"));
  // It returns true even though it does nothing: no new file, and the file name is unchanged.
  EXPECT_TRUE(recorder_->StartRecording(Path("second.wav"), "", ""));
  EXPECT_EQ(recorder_->GetLastFileName(), Path("first.wav"));
  EXPECT_FALSE(std::ifstream(Path("second.wav")).is_open());
  EXPECT_NE(
      LogText().find("TOmbrelRecorder.StartRecording: doing nothing because already flagged as recording"),
      std::string::npos);
  // 4800 samples is 0.1 s, and all of it lands in first.wav.
  Feed(Constant(4800, 1), Constant(4800, 2));
  recorder_->StopRecording();
  // The second stop is a logged no-op.
  recorder_->StopRecording();
  EXPECT_NE(LogText().find("TOmbrelRecorder.StopRecording: doing nothing because already flagged as not "
                           "recording"),
            std::string::npos);
  EXPECT_EQ(Decoded(Path("first.wav")).size(), 4800u);
}

TEST_F(RecorderTest, RawFilesOnlyWhenStoredAndNamed) {
  // A raw file must be made only when storing is on and that side has a non-empty name.
  const struct {
    bool store_raw;
    const char* local;
    const char* far;
    bool local_made, far_made;
  } cases[] = {{false, "l1.wav", "f1.wav", false, false},
               {true, "", "", false, false},
               {true, "l2.wav", "", true, false},
               {true, "l3.wav", "f3.wav", true, true}};
  Choose(Encoding::Wav);
  for (const auto& c : cases) {
    helper_->FStoreRawAudio = c.store_raw;
    ASSERT_TRUE(Start("call.wav", c.local, c.far));
    recorder_->StopRecording();
    // The empty name is tested first because Path("") names the home folder itself, which could
    // open.
    EXPECT_EQ(*c.local && std::ifstream(Path(c.local)).is_open(), c.local_made) << c.local;
    EXPECT_EQ(*c.far && std::ifstream(Path(c.far)).is_open(), c.far_made) << c.far;
  }
}

// What a start publishes and arms: the monitor record, the tone the capture
// library plays to the other party, and a fresh recording-failed flag.
TEST_F(RecorderTest, AStartPublishesTheRecordAndArmsTheRecordingSignal) {
  Choose(Encoding::Mp3);
  helper_->FRecSignal = true;
  GRecordingFailed = true;  // from an earlier recording
  // The counter is read before the start, so the check can show the start raised it by exactly
  // one.
  const int32_t signals = GBrellowOnRamp().RecSignalCounter();
  ASSERT_TRUE(Start("call.mp3"));
  EXPECT_FALSE(GRecordingFailed);
  EXPECT_TRUE(GBrellowOnRamp().RecSignalActive());
  EXPECT_EQ(GBrellowOnRamp().RecSignalCounter(), signals + 1);
  // A copy of the monitor record the start published.
  const TRecMonCopy copy = *recorder_->GetRecMonChannel()->Copy();
  EXPECT_TRUE(copy.View().MarkerValid());
  EXPECT_EQ(copy.View().FileName(), Path("call.mp3"));
  // 10485760 is 10 × 1024 × 1024.
  EXPECT_EQ(copy.View().ConveyorSize(), 10485760u);
  EXPECT_FALSE(copy.View().Paused());
  EXPECT_FALSE(copy.View().MemoryError());
  recorder_->StopRecording();
  // Stopping turns the tone off again.
  EXPECT_FALSE(GBrellowOnRamp().RecSignalActive());
}

TEST_F(RecorderTest, TestFormatOpensTheChainOnlyWhenIdle) {
  TOmbrelRecorderForm_& form = recorder_->RecorderForm();
  TdeWaveFormat bogus = TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1));
  // A PCM format with its tag replaced by 0x7777, which TestFormat must reject.
  bogus.SetFormatTag(0x7777);
  const TdeWaveFormat before = form.audioConvertor.FormatOut();
  EXPECT_TRUE(form.TestFormat(TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1))));
  EXPECT_TRUE(form.audioConvertor.FormatOut() == before) << "a test chooses no format";
  // A failed test also leaves the chosen output format unchanged.
  EXPECT_FALSE(form.TestFormat(bogus));
  EXPECT_TRUE(form.audioConvertor.FormatOut() == before);
  Choose(Encoding::Mp3);
  ASSERT_TRUE(Start("call.mp3"));
  // While recording, TestFormat returns false even for the default MP3 format, which the recording
  // can use.
  EXPECT_FALSE(form.TestFormat(TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32))));
  recorder_->StopRecording();
}

}  // namespace
}  // namespace dravenly
