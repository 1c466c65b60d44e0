// PCM to PCM: sample size (8 unsigned / 16 signed bits), channels (down by
// averaging, up by copying) and rate (libsoxr). soxr at its "high quality"
// setting: a 20-bit, 95 %-passband filter keeps 16-bit speech transparent and
// is the quality sox itself uses by default, at a fraction of the cost of
// its very-high setting. Scratch buffers grow once and are reused, so steady
// conversion allocates nothing.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/acm_drivers.h"

namespace dravenly::platform::acm_drivers {
namespace {

class PcmStream final : public AcmStream {
 public:
  PcmStream(const WaveFormatInfo& in, const WaveFormatInfo& out) : in_(in), out_(out) {
    if (in.samples_per_sec != out.samples_per_sec) {
      soxr_error_t error = nullptr;
      // No dither: the same input gives the same samples however it is cut.
      soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
      io.flags |= SOXR_NO_DITHER;
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
      resampler_ =
          soxr_create(in.samples_per_sec, out.samples_per_sec, out.channels, &error, &io, &quality, &runtime);
      if (error) resampler_ = nullptr;
    }
  }
  ~PcmStream() override {
    if (resampler_) soxr_delete(resampler_);
  }
  bool ok() const { return in_.samples_per_sec == out_.samples_per_sec || resampler_ != nullptr; }

  size_t InputBlockAlign() const override { return in_.block_align; }

  size_t MaxOutputBytes(size_t input_bytes) const override {
    const double frames =
        static_cast<double>(input_bytes / in_.block_align) * out_.samples_per_sec / in_.samples_per_sec;
    return (static_cast<size_t>(std::ceil(frames)) + kSlackFrames) * out_.block_align;
  }

  bool PassesThrough() const override { return in_ == out_; }

  AcmResult Convert(const uint8_t* input, size_t input_bytes, uint8_t* output, size_t output_capacity,
                    size_t& consumed, size_t& produced) override {
    const size_t frames = input_bytes / in_.block_align;
    consumed = frames * in_.block_align;
    const size_t capacity_frames = output_capacity / out_.block_align;
    // 1. To 16-bit samples with the output's channels: input already in that
    // layout is read where it lies; else mixed straight into a 16-bit output
    // that keeps the rate, or into scratch.
    const int16_t* samples = reinterpret_cast<const int16_t*>(input);
    if (!SameLayout()) {
      const bool into_output = !resampler_ && out_.bits_per_sample == 16 && frames <= capacity_frames;
      int16_t* mixed =
          into_output ? reinterpret_cast<int16_t*>(output) : Scratch(mixed_, frames * out_.channels);
      Mix(input, frames, mixed);
      samples = mixed;
    }
    // 2. To the output's rate, into a 16-bit output itself.
    size_t out_frames = frames;
    if (resampler_) {
      int16_t* resampled = out_.bits_per_sample == 16 ? reinterpret_cast<int16_t*>(output)
                                                      : Scratch(resampled_, capacity_frames * out_.channels);
      size_t done_in = 0;
      if (soxr_process(resampler_, samples, frames, &done_in, resampled, capacity_frames, &out_frames))
        return AcmResult::NotPossible;
      samples = resampled;
    }
    produced = Emit(samples, out_frames, output, output_capacity);
    return AcmResult::Ok;
  }

  size_t FinishBytes() const override { return kFlushFrames * out_.block_align; }

  size_t Finish(uint8_t* output, size_t output_capacity) override {
    if (!resampler_) return 0;
    const size_t capacity_frames = output_capacity / out_.block_align;
    int16_t* resampled = out_.bits_per_sample == 16 ? reinterpret_cast<int16_t*>(output)
                                                    : Scratch(resampled_, capacity_frames * out_.channels);
    size_t done_out = 0;
    soxr_process(resampler_, nullptr, 0, nullptr, resampled, capacity_frames, &done_out);
    return Emit(resampled, done_out, output, output_capacity);
  }

 private:
  static constexpr size_t kSlackFrames = 64;
  static constexpr size_t kFlushFrames = 8192;

  int Sample(const uint8_t* input, size_t frame, int channel) const {
    const uint8_t* at = input + frame * in_.block_align + channel * (in_.bits_per_sample / 8);
    if (in_.bits_per_sample == 8) return (static_cast<int>(at[0]) - 128) << 8;
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
  }

  bool SameLayout() const {
    return in_.bits_per_sample == 16 && out_.bits_per_sample == 16 && in_.channels == out_.channels;
  }

  // Grows a scratch buffer once to what the largest block needs.
  static int16_t* Scratch(std::vector<int16_t>& buffer, size_t samples) {
    if (buffer.size() < samples) buffer.resize(samples);
    return buffer.data();
  }

  void Mix(const uint8_t* input, size_t frames, int16_t* mixed) const {
    for (size_t f = 0; f < frames; ++f) {
      const int left = Sample(input, f, 0);
      const int right = in_.channels == 2 ? Sample(input, f, 1) : left;
      if (out_.channels == 1) {
        mixed[f] = static_cast<int16_t>((left + right) / 2);
      } else {
        mixed[2 * f] = static_cast<int16_t>(left);
        mixed[2 * f + 1] = static_cast<int16_t>(right);
      }
    }
  }

  // Writes the samples as the output's bytes; 16-bit samples already there
  // stay where they are.
  size_t Emit(const int16_t* samples, size_t frames, uint8_t* output, size_t output_capacity) const {
    frames = std::min(frames, output_capacity / out_.block_align);
    const size_t count = frames * out_.channels;
    if (out_.bits_per_sample == 16) {
      if (samples != reinterpret_cast<const int16_t*>(output))
        std::memcpy(output, samples, count * 2);  // little-endian host
    } else {
      for (size_t i = 0; i < count; ++i) output[i] = static_cast<uint8_t>((samples[i] >> 8) + 128);
    }
    return frames * out_.block_align;
  }

  WaveFormatInfo in_, out_;
  soxr_t resampler_ = nullptr;
  std::vector<int16_t> mixed_;
  std::vector<int16_t> resampled_;
};

}  // namespace

AcmResult OpenPcmStream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                        std::unique_ptr<AcmStream>* stream) {
  if (!IsValidPcm(in) || !IsValidPcm(out)) return AcmResult::NotPossible;
  if (!stream) return AcmResult::Ok;
  auto pcm = std::make_unique<PcmStream>(in, out);
  if (!pcm->ok()) return AcmResult::NoMemory;
  *stream = std::move(pcm);
  return AcmResult::Ok;
}

}  // namespace dravenly::platform::acm_drivers
