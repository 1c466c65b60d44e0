// "MPEG Layer-3": encoding with LAME (constant bit rate, its default
// quality, no resampling: the chain converts the rate in PCM first) and
// decoding with libmpg123, both at the same rate and channels as the PCM
// side. The encoder keeps its state between calls and gives its last frames
// when the stream is finished.
#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <mutex>

#include "platform/acm_drivers.h"

namespace dravenly::platform::acm_drivers {
namespace {

class Mp3Encoder final : public AcmStream {
 public:
  Mp3Encoder(const WaveFormatInfo& pcm, const WaveFormatInfo& mp3) : channels_(pcm.channels) {
    lame_ = lame_init();
    if (!lame_) return;
    lame_set_in_samplerate(lame_, static_cast<int>(pcm.samples_per_sec));
    lame_set_out_samplerate(lame_, static_cast<int>(mp3.samples_per_sec));
    lame_set_num_channels(lame_, pcm.channels);
    lame_set_mode(lame_, pcm.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame_, vbr_off);
    lame_set_brate(lame_, static_cast<int>(Mp3Kbps(mp3)));
    lame_set_bWriteVbrTag(lame_, 0);    // raw frames inside RIFF: no Xing header
    lame_set_findReplayGain(lame_, 0);  // nobody reads it from a recording
    if (lame_init_params(lame_) < 0) {
      lame_close(lame_);
      lame_ = nullptr;
    }
  }
  ~Mp3Encoder() override {
    if (lame_) lame_close(lame_);
  }
  bool ok() const { return lame_ != nullptr; }

  size_t InputBlockAlign() const override { return 2u * channels_; }
  // LAME's own bound: 1.25 times the samples plus 7200 bytes.
  size_t MaxOutputBytes(size_t input_bytes) const override {
    return input_bytes / (2 * channels_) * 5 / 4 + 7200;
  }

  AcmResult Convert(const uint8_t* input, size_t input_bytes, uint8_t* output, size_t output_capacity,
                    size_t& consumed, size_t& produced) override {
    const int frames = static_cast<int>(input_bytes / (2 * channels_));
    const auto* samples = reinterpret_cast<const short*>(input);
    const int written =
        channels_ == 1
            ? lame_encode_buffer(lame_, samples, samples, frames, output, static_cast<int>(output_capacity))
            : lame_encode_buffer_interleaved(lame_, const_cast<short*>(samples), frames, output,
                                             static_cast<int>(output_capacity));
    if (written < 0) return AcmResult::NotPossible;
    consumed = static_cast<size_t>(frames) * 2 * channels_;
    produced = static_cast<size_t>(written);
    return AcmResult::Ok;
  }

  size_t FinishBytes() const override { return 7200; }
  size_t Finish(uint8_t* output, size_t output_capacity) override {
    const int written = lame_encode_flush(lame_, output, static_cast<int>(output_capacity));
    return written > 0 ? static_cast<size_t>(written) : 0;
  }

 private:
  lame_global_flags* lame_ = nullptr;
  uint16_t channels_;
};

void InitMpg123Once() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

class Mp3Decoder final : public AcmStream {
 public:
  Mp3Decoder(const WaveFormatInfo& mp3) : channels_(mp3.channels), samples_per_byte_(SamplesPerByte(mp3)) {
    InitMpg123Once();
    int error = 0;
    handle_ = mpg123_new(nullptr, &error);
    if (!handle_) return;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(handle_);
    mpg123_format(handle_, static_cast<long>(mp3.samples_per_sec),
                  channels_ == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle_) != MPG123_OK) {
      mpg123_delete(handle_);
      handle_ = nullptr;
    }
  }
  ~Mp3Decoder() override {
    if (handle_) mpg123_delete(handle_);
  }
  bool ok() const { return handle_ != nullptr; }

  size_t InputBlockAlign() const override { return 1; }
  // A stream of the declared bit rate gives 8 x rate / bit rate samples per
  // byte and channel, two frames more for what the decoder held back. A
  // stream that gives more (variable or lower bit rates) keeps the rest
  // inside the decoder for the next call and the end.
  size_t MaxOutputBytes(size_t input_bytes) const override {
    return (input_bytes * samples_per_byte_ + 2 * kFrameSamples) * 2 * channels_;
  }
  size_t Finish(uint8_t* output, size_t output_capacity) override {
    size_t produced = 0;
    while (produced < output_capacity) {
      size_t done = 0;
      const int result = mpg123_read(handle_, output + produced, output_capacity - produced, &done);
      produced += done;
      if (result != MPG123_NEW_FORMAT && (result != MPG123_OK || done == 0)) break;
    }
    return produced;
  }

  AcmResult Convert(const uint8_t* input, size_t input_bytes, uint8_t* output, size_t output_capacity,
                    size_t& consumed, size_t& produced) override {
    consumed = input_bytes;
    produced = 0;
    if (input_bytes > 0 && mpg123_feed(handle_, input, input_bytes) != MPG123_OK)
      return AcmResult::NotPossible;
    for (;;) {
      size_t done = 0;
      const int result = mpg123_read(handle_, output + produced, output_capacity - produced, &done);
      produced += done;
      if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && produced < output_capacity && done > 0))
        continue;
      if (result == MPG123_OK || result == MPG123_NEED_MORE || result == MPG123_DONE) return AcmResult::Ok;
      return AcmResult::NotPossible;  // not MPEG audio
    }
  }

 private:
  static constexpr size_t kFrameSamples = 1152;
  static size_t SamplesPerByte(const WaveFormatInfo& mp3) {
    const size_t bytes_per_sec = std::max<size_t>(1, mp3.avg_bytes_per_sec);
    return (size_t{mp3.samples_per_sec} + bytes_per_sec - 1) / bytes_per_sec;
  }

  mpg123_handle* handle_ = nullptr;
  uint16_t channels_;
  size_t samples_per_byte_;
};

}  // namespace

AcmResult OpenMp3Stream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                        std::unique_ptr<AcmStream>* stream) {
  const auto direction = CodecDirectionOf(in, out, IsValidMp3);
  if (!direction) return AcmResult::NotPossible;
  if (!stream) return AcmResult::Ok;
  if (*direction == CodecDirection::Encode) {
    auto encoder = std::make_unique<Mp3Encoder>(in, out);
    if (!encoder->ok()) return AcmResult::NotPossible;
    *stream = std::move(encoder);
  } else {
    auto decoder = std::make_unique<Mp3Decoder>(in);
    if (!decoder->ok()) return AcmResult::NotPossible;
    *stream = std::move(decoder);
  }
  return AcmResult::Ok;
}

}  // namespace dravenly::platform::acm_drivers
