// The peer's own sound pieces, without a sound server: the RecSignal tone
// detector over generated audio, the far party's speech-like voice, and
// WAV files good and hostile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <vector>

#include "peer_sound.h"
#include "temp_home.h"

namespace skype_sim {
namespace {

using Samples = std::vector<double>;

// Adds a sine of `hz` with amplitude `level` that starts at `from_ms` and lasts `length_ms`. Its
// phase is 0 at its first sample, and it stops at the end of the buffer. Example: at 8000 Hz, from
// 500 ms for 300 ms, it adds 2400 samples starting at index 4000.
void AddTone(Samples& audio, int rate_hz, double hz, double level, int from_ms, int length_ms) {
  const size_t first = static_cast<size_t>(rate_hz) * from_ms / 1000;
  const size_t count = static_cast<size_t>(rate_hz) * length_ms / 1000;
  for (size_t i = 0; i < count && first + i < audio.size(); ++i)
    audio[first + i] += level * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz);
}

// Mixes one voice into every sample of the buffer; the voices in a case add up.
void AddVoice(Samples& audio, int rate_hz, int voice) {
  SpeechLikeSound sound(voice, rate_hz, 1);
  for (double& sample : audio) sample += sound.Next();
}

// Turns the mix into 16-bit samples: each value is clamped to [-1, 1] and scaled by 32767. These
// are fed to the detector in pieces of 137 samples, and the last piece is shorter. Example: 16000
// samples make 116 full pieces and one of 108.
int TonesHeard(const Samples& audio, int rate_hz) {
  std::vector<int16_t> samples;
  for (const double value : audio)
    samples.push_back(static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767)));
  RecSignalToneDetector detector(rate_hz);
  // Pieces of an odd size, as a server hands them over: blocks span them.
  for (size_t at = 0; at < samples.size(); at += 137)
    detector.Feed(std::span(samples).subspan(at, std::min<size_t>(137, samples.size() - at)));
  return detector.tones_heard();
}

// seconds sets the length of the zeroed buffer, make mixes the case into it, and tones is the
// count the detector must report.
struct ToneCase {
  const char* name;
  int seconds;
  std::function<void(Samples&, int rate_hz)> make;
  int tones;
};

TEST(RecSignalToneDetector, HearsTheToneAndNothingElse) {
  const ToneCase cases[] = {
      {"silence", 2, [](Samples&, int) {}, 0},
      {"the tone alone", 2,
       [](Samples& a, int r) { AddTone(a, r, kRecSignalToneHz, kRecSignalToneLevel, 500, kRecSignalToneMs); },
       1},
      {"the tone twice, a period apart", 12,
       [](Samples& a, int r) {
         AddTone(a, r, kRecSignalToneHz, kRecSignalToneLevel, 500, kRecSignalToneMs);
         AddTone(a, r, kRecSignalToneHz, kRecSignalToneLevel, 500 + kRecSignalTonePeriodMs, kRecSignalToneMs);
       },
       2},
      {"a steady tone counts once", 3,
       [](Samples& a, int r) { AddTone(a, r, kRecSignalToneHz, kRecSignalToneLevel, 0, 3000); }, 1},
      {"speech-like voices", 12,
       [](Samples& a, int r) {
         for (int voice = 0; voice < 5; ++voice) AddVoice(a, r, voice);
       },
       0},
      {"the local sine", 3, [](Samples& a, int r) { AddTone(a, r, 440, 0.5, 0, 3000); }, 0},
      {"a beep of another pitch", 2, [](Samples& a, int r) { AddTone(a, r, 1000, 0.25, 500, 300); }, 0},
      {"a beep too short", 2, [](Samples& a, int r) { AddTone(a, r, kRecSignalToneHz, 0.25, 500, 120); }, 0},
      {"the tone under a voice", 12,
       [](Samples& a, int r) {
         AddVoice(a, r, 0);
         AddTone(a, r, kRecSignalToneHz, kRecSignalToneLevel, 700, kRecSignalToneMs);
         AddTone(a, r, kRecSignalToneHz, kRecSignalToneLevel, 700 + kRecSignalTonePeriodMs, kRecSignalToneMs);
       },
       2},
      {"the tone under a loud voice and the local sine", 3,
       [](Samples& a, int r) {
         AddVoice(a, r, 3);
         AddVoice(a, r, 4);
         AddTone(a, r, 440, 0.2, 0, 3000);
         AddTone(a, r, kRecSignalToneHz, kRecSignalToneLevel, 1300, kRecSignalToneMs);
       },
       1},
  };
  // Every case runs at four sample rates, so no result depends on one rate.
  for (const ToneCase& tone_case : cases)
    for (const int rate_hz : {8000, 16000, 44100, 48000}) {
      Samples audio(static_cast<size_t>(rate_hz * tone_case.seconds));
      tone_case.make(audio, rate_hz);
      EXPECT_EQ(TonesHeard(audio, rate_hz), tone_case.tones) << tone_case.name << " at " << rate_hz << " Hz";
    }
}

// RMS as a fraction of full scale (32768). It divides by the sample count, so the vector must not
// be empty.
double Rms(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (const int16_t sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

TEST(SpeechLikeSound, IsTheSameEveryRunAndDiffersByVoice) {
  const auto two_seconds = [](int voice) {
    SpeechLikeSound sound(voice);
    // Room for 88200 stereo frames. Fill takes a frame count and writes the left and right samples
    // in turn.
    std::vector<int16_t> samples(44100 * 2 * 2);
    sound.Fill(samples.data(), 44100 * 2);
    return samples;
  };
  const auto bob = two_seconds(1);
  // The same voice gives equal samples on every run, and another voice gives different ones.
  EXPECT_EQ(bob, two_seconds(1));
  EXPECT_NE(bob, two_seconds(2));
  // Both channels carry the voice, at a speaking level with room to spare.
  for (size_t i = 0; i < bob.size(); i += 2) ASSERT_EQ(bob[i], bob[i + 1]) << i;
  EXPECT_GT(Rms(bob), 0.03);
  EXPECT_LT(Rms(bob), 0.3);
}

// Defaults: PCM (format 1), mono, 22050 Hz, 16 bits, six samples. Each case changes only what it
// tests.
struct WavFields {
  uint16_t format = 1, channels = 1;
  uint32_t rate_hz = 22050;
  uint16_t bits = 16;
  std::vector<int16_t> samples = {1, 2, 3, 4, 5, 6};
  int32_t data_size_change = 0;  // what the data chunk claims beyond its bytes
  bool with_fmt = true;
};

// The RIFF size is always 36 plus the sample bytes, even when the fmt chunk is left out. Samples
// are always written as 16-bit values, whatever `bits` says. With the defaults: 12 data bytes and
// a RIFF size of 48.
std::string WavBytes(const WavFields& w) {
  std::string out;
  const auto put = [&out](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const uint32_t data_bytes = static_cast<uint32_t>(w.samples.size() * 2);
  out += "RIFF";
  put(36 + data_bytes, 4);
  out += "WAVE";
  if (w.with_fmt) {
    out += "fmt ";
    put(16, 4);
    put(w.format, 2);
    put(w.channels, 2);
    put(w.rate_hz, 4);
    // Byte rate, then block align; with the defaults 22050 * 1 * 16 / 8 = 44100 bytes per second
    // and 2 bytes per frame.
    put(w.rate_hz * w.channels * w.bits / 8, 4);
    put(w.channels * w.bits / 8, 2);
    put(w.bits, 2);
  }
  out += "data";
  // The sum is taken in 64 bits so that a negative change is never added in unsigned arithmetic;
  // the result is cut to 32 bits.
  put(static_cast<uint32_t>(static_cast<int64_t>(data_bytes) + w.data_size_change), 4);
  for (const int16_t sample : w.samples) put(static_cast<uint16_t>(sample), 2);
  return out;
}

class WavSoundTest : public ::testing::Test {
 protected:
  // Every call writes the same file, so each case replaces the one before it.
  std::string Write(const std::string& bytes) {
    const std::string path = home_.root() + "/far.wav";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  dravenly::testing::TempHome home_;
};

TEST_F(WavSoundTest, PlaysItsFormatInALoop) {
  WavFields stereo;
  stereo.channels = 2;
  stereo.rate_hz = 48000;
  WavSound sound(Write(WavBytes(stereo)));
  EXPECT_EQ(sound.rate_hz(), 48000);
  EXPECT_EQ(sound.channels(), 2);
  std::vector<int16_t> out(10);
  // Six stereo samples make three frames. Five frames take all six samples and then wrap to 1..4.
  // The next call of two frames continues at frame 2 (5, 6) and wraps to 1, 2.
  sound.Fill(out.data(), 5);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4}));
  sound.Fill(out.data(), 2);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 4), (std::vector<int16_t>{5, 6, 1, 2}));
}

TEST_F(WavSoundTest, AClaimBeyondTheFileKeepsWhatIsThere) {
  WavFields too_long;
  // The data chunk claims 2^30 more bytes than follow it. The six samples that are there are
  // played in a loop, so seven mono frames give 1..6, then 1.
  too_long.data_size_change = 1 << 30;
  WavSound sound(Write(WavBytes(too_long)));
  std::vector<int16_t> out(7);
  sound.Fill(out.data(), 7);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 1}));
}

TEST_F(WavSoundTest, RefusesWhatItCannotPlay) {
  const auto with = [](std::function<void(WavFields&)> change) {
    WavFields fields;
    change(fields);
    return WavBytes(fields);
  };
  // Each of these bytes must make the constructor throw: a wrong RIFF tag, a cut header, 8-bit or
  // float samples, no channels, a rate of 0, no fmt chunk, no samples, or a lone 2-byte sample
  // where one stereo frame needs 4.
  const std::pair<const char*, std::string> cases[] = {
      {"no RIFF file", "RIFX" + WavBytes({}).substr(4)},
      {"cut inside the header", WavBytes({}).substr(0, 10)},
      {"8-bit", with([](WavFields& w) { w.bits = 8; })},
      {"float samples", with([](WavFields& w) { w.format = 3; })},
      {"no channels", with([](WavFields& w) { w.channels = 0; })},
      {"a rate of 0", with([](WavFields& w) { w.rate_hz = 0; })},
      {"no fmt chunk", with([](WavFields& w) { w.with_fmt = false; })},
      {"no samples", with([](WavFields& w) { w.samples.clear(); })},
      {"less than a frame", with([](WavFields& w) {
         w.channels = 2;
         w.samples = {7};
       })},
  };
  for (const auto& [name, bytes] : cases) EXPECT_THROW(WavSound{Write(bytes)}, std::runtime_error) << name;
  EXPECT_THROW(WavSound{home_.root() + "/missing.wav"}, std::runtime_error);
}

}  // namespace
}  // namespace skype_sim
