#pragma once

// The sound of a call as the peer makes and hears it, with no sound server
// in sight: the far party's voice (a WAV file, or a speech-like signal of
// the peer's own) and the detector for the RecSignal tone in the uplink.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace skype_sim {

// The RecSignal tone, which the capture library mixes into the microphone
// data a client reads while RecSignal is active, so that the other party
// hears the call is being recorded: a 1400 Hz beep (the usual recorder
// warning pitch, above most of a voice's harmonic energy) of 300 ms, added at
// 0.25 of full scale (-12 dBFS, saturating), first at once when RecSignal
// turns on and then every 10 s. 1400 Hz is a whole number of cycles in a
// 20 ms block at every common rate, so a Goertzel filter sees it cleanly.
constexpr double kRecSignalToneHz = 1400.0;
constexpr int kRecSignalToneMs = 300;
constexpr int kRecSignalTonePeriodMs = 10000;
constexpr double kRecSignalToneLevel = 0.25;

// Hears the RecSignal tone in mono 16-bit audio fed in pieces of any size.
// The audio is cut into 20 ms blocks; a block is tonal when the Goertzel
// power at the tone's pitch holds at least a tenth of the block's energy
// (a pure tone holds all of it, a voice's harmonic near 1400 Hz a percent
// or so) and the block is not near silence. Ten tonal blocks in a row
// (200 ms: a voice's pitch never stays that long on one harmonic) are one
// tone heard; the next needs a non-tonal block first.
class RecSignalToneDetector {
 public:
  explicit RecSignalToneDetector(int rate_hz);
  void Feed(std::span<const int16_t> samples);
  int tones_heard() const { return tones_heard_; }
  // A tone has been heard and still sounds.
  bool in_tone() const { return tonal_run_ >= kTonalBlocksForATone; }

  static constexpr int kTonalBlocksForATone = 10;

 private:
  void EndBlock();

  size_t block_samples_;
  double coefficient_;
  double s1_ = 0, s2_ = 0, energy_ = 0;
  size_t in_block_ = 0;
  int tonal_run_ = 0;
  int tones_heard_ = 0;
};

// Interleaved 16-bit audio that a playback stream plays in a loop.
class FarSound {
 public:
  virtual ~FarSound() = default;
  virtual int rate_hz() const = 0;
  virtual int channels() const = 0;
  // Fills `frames` whole frames, carrying on where the last call stopped.
  virtual void Fill(int16_t* out, size_t frames) = 0;
};

// A voice-like signal, the same every run for the same `voice`: a harmonic
// tone whose pitch glides around 100-200 Hz, spoken in syllables of about
// 4 a second and phrases of 2 s with a pause between, the same on every
// channel. Different voices differ in pitch and rhythm.
class SpeechLikeSound : public FarSound {
 public:
  SpeechLikeSound(int voice, int rate_hz = 44100, int channels = 2);
  int rate_hz() const override { return rate_hz_; }
  int channels() const override { return channels_; }
  void Fill(int16_t* out, size_t frames) override;
  // The next mono sample as a fraction of full scale.
  double Next();

 private:
  int rate_hz_, channels_;
  double base_pitch_hz_, syllable_hz_;
  uint64_t sample_ = 0;
  double phase_ = 0;           // of the fundamental, in cycles
  std::vector<float> period_;  // one period of the harmonic wave
};

// A PCM WAV file (16-bit, any rate and channel count), played in a loop.
class WavSound : public FarSound {
 public:
  // Throws std::runtime_error naming what is wrong with the file.
  explicit WavSound(const std::string& path);
  int rate_hz() const override { return rate_hz_; }
  int channels() const override { return channels_; }
  void Fill(int16_t* out, size_t frames) override;

 private:
  int rate_hz_ = 0, channels_ = 0;
  std::vector<int16_t> samples_;
  size_t next_ = 0;
};

}  // namespace skype_sim
