/*
 * Tests the audio output device: the state rules of Open, Close, Pause and the setters; real-time
 * playback on a null device against a message loop whose time moves only when the test advances
 * it; pre-roll, buffer limits, pause, and what Close drops; decoding of compressed input; choosing
 * a device by a given name; and failure when the sound server is absent or dies. Most tests share
 * a fixture that opens at 8 kHz 16-bit mono and records each reported buffer's length in order.
 * The lost-server cases run against a private sound server and are skipped where none is
 * available.
 */
#include "audio/audio_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "audio/acm_errors.h"
#include "platform/manual_message_loop.h"
#include "private_pulse.h"
#include "signals.h"

namespace dravenly {
namespace {

class AudioOutTest : public ::testing::Test {
 protected:
  AudioOutTest() {
    out_.SetDeviceId(platform::kNullWaveDevice);
    out_.SetFormat(TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1)));
    // The lengths are kept in the order the device reports them, so tests can compare the whole
    // sequence.
    out_.OnAudioPlayed = [this](const uint8_t*, size_t length) { played_.push_back(length); };
  }
  // At 8000 Hz, 16-bit mono is 16000 bytes a second, so the default 1600 bytes is 100 ms and three
  // blocks take 300 ms to play.
  void PlayBlocks(int count, size_t bytes = 1600) {  // 100 ms each
    const std::vector<uint8_t> block(bytes, 0);
    for (int i = 0; i < count; ++i) out_.Play(block.data(), block.size());
  }

  platform::ManualMessageLoop loop_;
  std::vector<size_t> played_;
  // Declared after loop_, so it is built after the loop it takes by reference and destroyed before
  // it.
  TdeAudioOut out_{loop_};
};

TEST_F(AudioOutTest, StateRules) {
  // Pause and Play before Open both raise EACMAudioIOError.
  EXPECT_THROW(out_.Pause(true), EACMAudioIOError);
  const uint8_t byte = 0;
  EXPECT_THROW(out_.Play(&byte, 1), EACMAudioIOError);
  out_.Open();
  out_.Open();  // twice is fine
  // While active, the device, the buffer limit and the format cannot be changed.
  EXPECT_THROW(out_.SetDeviceId(0), EACMAudioIOError);
  EXPECT_THROW(out_.SetMaximumBuffers(2), EACMAudioIOError);
  try {
    out_.SetFormat(TdeWaveFormat());
    FAIL();
  } catch (const EACMAudioIOError& error) {
    EXPECT_STREQ(error.what(), "Cannot perform this action while active.");
  }
  out_.Close();
  out_.Close();
}

TEST_F(AudioOutTest, PlaysInRealTimeAndReportsEachBuffer) {
  out_.Open();
  PlayBlocks(3);
  EXPECT_EQ(out_.BuffersInDevice(), 3);
  // At 150 ms only the first 100 ms block has finished; 200 ms more reaches 350 ms, past the 300
  // ms all three need.
  loop_.AdvanceTime(150);
  EXPECT_EQ(played_.size(), 1u);
  loop_.AdvanceTime(200);
  EXPECT_EQ(played_, (std::vector<size_t>{1600, 1600, 1600}));
  EXPECT_EQ(out_.BuffersInDevice(), 0);
  EXPECT_EQ(out_.FreeBufferCount(), 3u);  // back in the pool
  // A request for 1500 bytes reuses a pooled 1600-byte buffer rather than allocating a new one.
  auto reused = out_.TakeBuffer(1500);
  EXPECT_EQ(reused->size(), 1600u);  // the one that exceeds it least
}

TEST_F(AudioOutTest, PreRollHoldsTheFirstBuffersBack) {
  // With a buffer count of 2, the first two blocks are held back, and none plays however long the
  // loop runs; the third block sends all three to the device.
  out_.SetBufferCount(2);
  out_.Open();
  PlayBlocks(2);
  EXPECT_EQ(out_.BuffersInDevice(), 0);
  loop_.AdvanceTime(1000);
  EXPECT_TRUE(played_.empty());
  PlayBlocks(1);
  EXPECT_EQ(out_.BuffersInDevice(), 3);
}

TEST_F(AudioOutTest, MaximumBuffersDropsWhatDoesNotFit) {
  // With at most two buffers in the device, the third block has no room and is dropped, so only
  // two are reported played.
  out_.SetMaximumBuffers(2);
  out_.Open();
  PlayBlocks(3);
  EXPECT_EQ(out_.BuffersInDevice(), 2);
  loop_.AdvanceTime(1000);
  EXPECT_EQ(played_.size(), 2u);
}

TEST_F(AudioOutTest, PauseHoldsThePlayback) {
  out_.Open();
  PlayBlocks(2);
  out_.Pause(true);
  loop_.AdvanceTime(1000);
  EXPECT_TRUE(played_.empty());
  out_.Pause(false);
  loop_.AdvanceTime(1000);
  EXPECT_EQ(played_.size(), 2u);
}

TEST_F(AudioOutTest, ClosingDropsWhatWasNotPlayedWithoutReportingIt) {
  out_.Open();
  PlayBlocks(3);
  // By 150 ms the first block has played; Close drops the other two, and the later second of loop
  // time reports nothing more.
  loop_.AdvanceTime(150);
  out_.Close();
  loop_.AdvanceTime(1000);
  EXPECT_EQ(played_, (std::vector<size_t>{1600}));
}

TEST_F(AudioOutTest, CompressedAudioIsDecodedOnTheWay) {
  // An MP3 made by the encoder, played through a device opened on its format.
  std::unique_ptr<platform::AcmStream> encoder;
  ASSERT_EQ(
      platform::OpenAcmStream(platform::PcmFormat(24000, 16, 1), platform::Mp3Format(24000, 1, 32), &encoder),
      platform::AcmResult::Ok);
  const auto pcm = testing::SineBytes(440, 24000, 1.0);
  // Room for the encoder's bound on the whole input plus whatever Finish may flush.
  std::vector<uint8_t> mp3(encoder->MaxOutputBytes(pcm.size()) + encoder->FinishBytes());
  size_t consumed = 0, produced = 0;
  encoder->Convert(pcm.data(), pcm.size(), mp3.data(), mp3.size(), consumed, produced);
  // Finish flushes the frames the encoder still holds, appended after the converted ones.
  produced += encoder->Finish(mp3.data() + produced, mp3.size() - produced);
  mp3.resize(produced);

  TdeAudioOut out(loop_);
  out.SetDeviceId(platform::kNullWaveDevice);
  out.SetFormat(TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32)));
  size_t played_bytes = 0;
  out.OnAudioPlayed = [&](const uint8_t*, size_t length) { played_bytes += length; };
  out.Open();
  out.Play(mp3.data(), mp3.size());
  loop_.AdvanceTime(5000);
  // One second at 24 kHz 16-bit mono is 48000 bytes, so the reported lengths are decoded PCM; 10%
  // allows for the encoder's delay and padding.
  EXPECT_NEAR(static_cast<double>(played_bytes), 48000.0, 48000.0 * 0.1);
}

TEST(AudioOutDevice, PlaysWhereSkypePlaysElseOnTheDefaultDevice) {
  const std::vector<platform::WaveOutDeviceName> devices = {
      {"Built-in Audio Analog Stereo", "alsa_output.pci.analog-stereo"},
      {"", "bluez_sink.headset"},
      {"USB Headset", "alsa_output.usb-headset"},
  };
  const struct {
    const char* skype_device;
    int expected;
  } cases[] = {
      {"USB Headset", 2},
      {"usb headset", 2},                    // Skype's spelling may differ in case
      {"alsa_output.pci.analog-stereo", 0},  // the server's own name
      {"", platform::kWaveMapper},           // Skype names none: not the unnamed sink
      {"Speakers (Realtek)", platform::kWaveMapper},
  };
  // A name matches a device's description ignoring case, or its server name; no match, an empty
  // name included, gives kWaveMapper rather than the unnamed second entry.
  for (const auto& c : cases)
    EXPECT_EQ(DeviceForSkypeName(devices, c.skype_device), c.expected) << c.skype_device;
}

TEST(AudioOutDevice, NoSoundServerFailsAtOnceWithTheReason) {
  const char* saved = std::getenv("PULSE_SERVER");
  // A socket path that does not exist makes the connection fail at once; the old value is restored
  // at the end.
  setenv("PULSE_SERVER", "unix:/nonexistent/dravenly-test-socket", 1);
  platform::PollMessageLoop loop;
  TdeAudioOut out(loop);
  out.SetFormat(TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 2)));
  const auto start = std::chrono::steady_clock::now();
  try {
    out.Open();
    FAIL() << "opened without a sound server";
  } catch (const EACMAudioOutError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Error opening audio device for output.\n", 0), 0u)
        << error.what();
  }
  // Failing must not wait for a connection timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(out.Active());
  // Without a server, listing finds no devices and lookup by name finds none.
  EXPECT_TRUE(platform::ListWaveOutDevices().empty());
  EXPECT_FALSE(platform::FindWaveOutDevice("Built-in Audio"));
  saved ? setenv("PULSE_SERVER", saved, 1) : unsetenv("PULSE_SERVER");
}

// After the sound server died, each operation raises its own text with the
// reason, and the failure itself ends the playback through OnError.
struct LostServerCase {
  const char* name;
  bool paused_before;
  // Run after the server is gone; it must raise an error whose first line is text.
  std::function<void(TdeAudioOut&)> operation;
  const char* text;
};
// By name, so that the test's name stays the same from run to run.
void PrintTo(const LostServerCase& lost, std::ostream* out) {
  *out << lost.name;
}

class AudioOutLostServerTest : public ::testing::TestWithParam<LostServerCase> {};

TEST_P(AudioOutLostServerTest, RaisesTheOperationsTextWithTheReason) {
  if (!testing::PrivatePulse::Available()) GTEST_SKIP() << testing::PrivatePulse::SkipReason();
  testing::PrivatePulse pulse;
  platform::PollMessageLoop loop;
  TdeAudioOut out(loop);
  out.SetFormat(TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1)));
  int played = 0;
  std::vector<std::string> errors;
  out.OnAudioPlayed = [&](const uint8_t*, size_t) { ++played; };
  out.OnError = [&](const EACMAudioOutError& error) { errors.push_back(error.what()); };
  out.Open();
  const std::vector<uint8_t> block(1600, 0);
  out.Play(block.data(), block.size());
  // WaitFor runs the loop until the first block is reported, so the server was playing before it
  // is killed.
  ASSERT_TRUE(testing::WaitFor(loop, [&] { return played == 1; }));

  // The Restart case pauses first, so that Pause(false) is what meets the dead server.
  if (GetParam().paused_before) out.Pause(true);
  // Five blocks are queued so the failure strikes with buffers in the device.
  for (int i = 0; i < 5; ++i) out.Play(block.data(), block.size());
  pulse.Kill();
  ASSERT_TRUE(testing::WaitFor(loop, [&] { return !errors.empty(); }));
  // One more pass of the loop shows that no second OnError follows the first.
  loop.ProcessMessages();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error playing buffer.\n", 0), 0u) << errors[0];
  EXPECT_GT(errors[0].size(), std::string("Error playing buffer.\n").size());
  EXPECT_EQ(played, 1);
  EXPECT_EQ(out.BuffersInDevice(), 0);
  try {
    GetParam().operation(out);
    FAIL() << "no error";
  } catch (const EACMAudioOutError& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.rfind(std::string(GetParam().text) + "\n", 0), 0u) << text;
    // The reason, the text after the first newline, matches the one OnError reported.
    EXPECT_EQ(text.substr(text.find('\n')), errors[0].substr(errors[0].find('\n')));
  }
  out.Close();
}

// At namespace scope, so the Play case's lambda can use it without capturing anything.
const std::vector<uint8_t> kBlock(1600, 0);

// The last argument names each instance after its case, such as Play, Pause or Restart.
INSTANTIATE_TEST_SUITE_P(
    Operations, AudioOutLostServerTest,
    ::testing::Values(LostServerCase{"Play", false,
                                     [](TdeAudioOut& out) { out.Play(kBlock.data(), kBlock.size()); },
                                     "Error playing buffer."},
                      LostServerCase{"Pause", false, [](TdeAudioOut& out) { out.Pause(true); },
                                     "An error occurred whilst trying to pause an output device"},
                      LostServerCase{"Restart", true, [](TdeAudioOut& out) { out.Pause(false); },
                                     "An error occurred whilst trying to restart an output device"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dravenly
