/*
 * Produces and hears the peer's call audio. RecSignalToneDetector runs a Goertzel filter over each
 * sample as it arrives. At every block boundary it compares the power at the tone's bin with the
 * block's energy and counts runs of tonal blocks. SpeechLikeSound builds one period of a harmonic
 * wave once, then reads it at a gliding pitch under syllable and phrase envelopes. WavSound parses
 * a RIFF file once into interleaved samples, and Fill copies them out in a loop that wraps at the
 * end.
 */
#include "peer_sound.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

#include "platform/little_endian.h"

namespace skype_sim {
namespace {

using dravenly::platform::LoadLittleEndian;

// This gives 20 ms blocks: at 48000 Hz a block is 960 samples, in which 1400 Hz makes exactly 28
// cycles.
constexpr int kBlocksPerSecond = 50;
constexpr double kTonalShare = 0.1;
// Mean square of a block below -50 dBFS is silence, whatever its spectrum.
constexpr double kSilentMeanSquare = 1e-5;

// Clamping before scaling makes loud values saturate instead of wrapping: 1.2 gives 32767, and
// -1.0 gives -32767, never -32768.
int16_t ToSample(double value) {
  return static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
}

}  // namespace

// Rates below 50 Hz still get one-sample blocks, and the rate in the coefficient is kept at least
// 1 so it never divides by zero.
RecSignalToneDetector::RecSignalToneDetector(int rate_hz)
    : block_samples_(static_cast<size_t>(std::max(rate_hz / kBlocksPerSecond, 1))),
      coefficient_(2.0 * std::cos(2.0 * std::numbers::pi * kRecSignalToneHz / std::max(rate_hz, 1))) {}

void RecSignalToneDetector::Feed(std::span<const int16_t> samples) {
  for (const int16_t sample : samples) {
    const double x = sample / 32768.0;
    // The filter state and block position persist across calls, so feeding the audio in any split
    // gives the same result.
    const double s0 = x + coefficient_ * s1_ - s2_;
    s2_ = s1_;
    s1_ = s0;
    energy_ += x * x;
    if (++in_block_ == block_samples_) EndBlock();
  }
}

// Goertzel's power at the tone's bin, scaled so that a pure tone filling
// the block gives its whole energy: |X|^2 = (A N / 2)^2 against N A^2 / 2.
void RecSignalToneDetector::EndBlock() {
  const double power = s1_ * s1_ + s2_ * s2_ - coefficient_ * s1_ * s2_;
  const double n = static_cast<double>(block_samples_);
  const double tone_energy = 2.0 * power / n;
  const bool tonal = energy_ / n > kSilentMeanSquare && tone_energy >= kTonalShare * energy_;
  // The run stops growing at ten, so a long tone counts once; only a non-tonal block resets the
  // run and lets the next tone count.
  if (!tonal)
    tonal_run_ = 0;
  else if (tonal_run_ < kTonalBlocksForATone && ++tonal_run_ == kTonalBlocksForATone)
    ++tones_heard_;
  // Clearing the state makes each block's Goertzel power independent of earlier blocks.
  s1_ = s2_ = energy_ = 0;
  in_block_ = 0;
}

SpeechLikeSound::SpeechLikeSound(int voice, int rate_hz, int channels)
    : rate_hz_(rate_hz),
      channels_(channels),
      base_pitch_hz_(110.0 + 23.0 * (voice % 5)),
      syllable_hz_(3.7 + 0.35 * (voice % 3)),
      period_(2048) {
  // Harmonics falling off as 1/k, as a glottal pulse's do, up to ~4 kHz at
  // the highest pitch.
  constexpr int kHarmonics = 20;
  for (size_t i = 0; i < period_.size(); ++i) {
    double value = 0;
    for (int k = 1; k <= kHarmonics; ++k)
      value += std::sin(2.0 * std::numbers::pi * k * static_cast<double>(i) / period_.size()) / k;
    period_[i] = static_cast<float>(value / 1.9);  // the sum peaks near 1.85
  }
}

double SpeechLikeSound::Next() {
  const double t = static_cast<double>(sample_++) / rate_hz_;
  // The two wobbles together swing the pitch by at most 24 percent around the base.
  const double pitch_hz = base_pitch_hz_ * (1.0 + 0.18 * std::sin(2 * std::numbers::pi * 0.7 * t) +
                                            0.06 * std::sin(2 * std::numbers::pi * 2.3 * t));
  phase_ += pitch_hz / rate_hz_;
  // Keeping the phase in [0, 1) stops it from losing precision over long runs.
  phase_ -= std::floor(phase_);
  // Phrases of 2 s, then 0.5 s of pause; syllables within as half-sine swells.
  const double in_phrase_s = std::fmod(t, 2.5);
  const double syllable = std::sin(std::numbers::pi * std::fmod(t * syllable_hz_, 1.0));
  const double envelope = in_phrase_s < 2.0 ? syllable * syllable : 0.0;
  // The modulo keeps the index inside the 2048 entries should rounding push it to the end.
  return 0.4 * envelope * period_[static_cast<size_t>(phase_ * period_.size()) % period_.size()];
}

void SpeechLikeSound::Fill(int16_t* out, size_t frames) {
  for (size_t frame = 0; frame < frames; ++frame) {
    const int16_t sample = ToSample(Next());
    for (int channel = 0; channel < channels_; ++channel) *out++ = sample;
  }
}

WavSound::WavSound(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::span<const uint8_t> all(bytes);
  // The bounds test comes first, so a truncated file fails the tag instead of reading past its
  // end.
  const auto tag = [&](size_t offset, const char* expected) {
    return offset + 4 <= all.size() &&
           std::equal(expected, expected + 4, all.begin() + static_cast<long>(offset));
  };
  if (!tag(0, "RIFF") || !tag(8, "WAVE")) throw std::runtime_error(path + " is no WAV file");
  int bits = 0, format = 0;
  std::span<const uint8_t> data;
  // Chunks in any order; a size that leaves the file ends the walk.
  for (size_t offset = 12; offset + 8 <= all.size();) {
    const uint32_t size = LoadLittleEndian<uint32_t>(all, offset + 4).value_or(0);
    const size_t body = offset + 8;
    // A chunk claiming more bytes than remain is cut to the file's end, which moves the offset
    // past the end and stops the walk.
    const size_t length = std::min<size_t>(size, all.size() - body);
    if (tag(offset, "fmt ") && length >= 16) {
      format = LoadLittleEndian<uint16_t>(all, body).value_or(0);
      channels_ = LoadLittleEndian<uint16_t>(all, body + 2).value_or(0);
      rate_hz_ = static_cast<int>(LoadLittleEndian<uint32_t>(all, body + 4).value_or(0));
      bits = LoadLittleEndian<uint16_t>(all, body + 14).value_or(0);
      // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format.
      if (format == 0xFFFE && length >= 26) format = LoadLittleEndian<uint16_t>(all, body + 24).value_or(0);
    } else if (tag(offset, "data")) {
      // If several data chunks appear, the last one is used.
      data = all.subspan(body, length);
    }
    // RIFF pads odd-sized chunks with one byte before the next chunk header.
    offset = body + length + (length & 1);
  }
  if (format != 1 || bits != 16) throw std::runtime_error(path + " is not 16-bit PCM");
  if (channels_ < 1 || channels_ > 8 || rate_hz_ < 8000 || rate_hz_ > 192000)
    throw std::runtime_error(path + " has an unplayable format (" + std::to_string(rate_hz_) + " Hz, " +
                             std::to_string(channels_) + " channels)");
  const size_t frame_bytes = 2 * static_cast<size_t>(channels_);
  // A trailing partial frame is dropped: 10 stereo bytes make 2 frames.
  const size_t frames = data.size() / frame_bytes;
  if (frames == 0) throw std::runtime_error(path + " holds no audio");
  samples_.resize(frames * static_cast<size_t>(channels_));
  for (size_t i = 0; i < samples_.size(); ++i)
    samples_[i] = static_cast<int16_t>(LoadLittleEndian<uint16_t>(data, 2 * i).value_or(0));
}

void WavSound::Fill(int16_t* out, size_t frames) {
  for (size_t left = frames * static_cast<size_t>(channels_); left > 0;) {
    // Each pass copies up to the end of the file's samples, then wraps to the start, so requests
    // longer than the whole file still fill.
    const size_t step = std::min(left, samples_.size() - next_);
    std::copy_n(samples_.begin() + static_cast<long>(next_), step, out);
    out += step;
    left -= step;
    next_ = (next_ + step) % samples_.size();
  }
}

}  // namespace skype_sim
