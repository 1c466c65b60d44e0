// CCITT G.711 A-law and mu-law to and from 16-bit PCM, at the same rate and
// channels. The segment tables of the recommendation, computed.
#include <cstring>

#include "platform/acm_drivers.h"

namespace dravenly::platform::acm_drivers {
namespace {

// E.g. pcm 1000: sample 125 passes the ends 0x1F and 0x3F, so segment 2, value (125 >> 2) & 0xF =
// 15, code 0x2F ^ 0xD5 = 0xFA.
uint8_t LinearToALaw(int16_t pcm) {
  int sample = pcm >> 3;  // 13-bit
  uint8_t mask = 0xD5;
  if (sample < 0) {
    mask = 0x55;
    // Minus one maps -4096 to 4095, the last segment end; the 0x55 mask leaves the top bit clear,
    // which ALawToLinear reads as negative.
    sample = -sample - 1;
  }
  static constexpr int kSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int segment = 0;
  while (segment < 8 && sample > kSegmentEnds[segment]) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  // Segments 0 and 1 share one step size, so both shift by one.
  const int value = segment < 2 ? (sample >> 1) & 0xF : (sample >> segment) & 0xF;
  return static_cast<uint8_t>(((segment << 4) | value) ^ mask);
}

// 0xFA from the example above unmasks to 0xAF: segment 2, (240 + 0x108) << 1 = 1008.
int16_t ALawToLinear(uint8_t code) {
  code ^= 0x55;
  int value = (code & 0x0F) << 4;
  const int segment = (code & 0x70) >> 4;
  if (segment == 0) {
    value += 8;
  } else {
    value += 0x108;
    if (segment > 1) value <<= segment - 1;
  }
  return static_cast<int16_t>((code & 0x80) ? value : -value);
}

// E.g. 1000 + 0x84 = 1132 has its top set bit at 0x400, so exponent 3, mantissa (1132 >> 6) & 0xF
// = 1, code ~0x31 = 0xCE.
uint8_t LinearToMuLaw(int16_t pcm) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  int sample = pcm;
  const uint8_t sign = sample < 0 ? 0x80 : 0;
  if (sample < 0) sample = -sample;
  if (sample > kClip) sample = kClip;
  sample += kBias;
  int exponent = 7;
  for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (sample >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t MuLawToLinear(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  const int sign = code & 0x80, exponent = (code >> 4) & 0x07, mantissa = code & 0x0F;
  // 0xCE from the example above gives ((8 + 0x84) << 3) - 0x84 = 988.
  const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return static_cast<int16_t>(sign ? -magnitude : magnitude);
}

class G711Stream final : public AcmStream {
 public:
  G711Stream(bool encode, bool a_law, uint16_t channels)
      : encode_(encode), a_law_(a_law), channels_(channels) {}

  size_t InputBlockAlign() const override { return encode_ ? 2u * channels_ : channels_; }
  size_t MaxOutputBytes(size_t input_bytes) const override {
    return encode_ ? input_bytes / 2 : input_bytes * 2;
  }

  AcmResult Convert(const uint8_t* input, size_t input_bytes, uint8_t* output, size_t output_capacity,
                    size_t& consumed, size_t& produced) override {
    if (encode_) {
      // Whole frames within both input and output: 2 channels, 10 input bytes and capacity 3 give
      // 2 samples and consume 4 bytes; the rest must be offered again.
      const size_t samples = std::min(input_bytes / 2, output_capacity) / channels_ * channels_;
      for (size_t i = 0; i < samples; ++i) {
        const auto pcm = static_cast<int16_t>(static_cast<uint16_t>(input[2 * i] | (input[2 * i + 1] << 8)));
        output[i] = a_law_ ? LinearToALaw(pcm) : LinearToMuLaw(pcm);
      }
      consumed = samples * 2;
      produced = samples;
    } else {
      // Each code becomes two bytes, so capacity is halved before rounding down to whole frames.
      const size_t samples = std::min(input_bytes, output_capacity / 2) / channels_ * channels_;
      for (size_t i = 0; i < samples; ++i) {
        const int16_t pcm = a_law_ ? ALawToLinear(input[i]) : MuLawToLinear(input[i]);
        std::memcpy(output + 2 * i, &pcm, 2);
      }
      consumed = samples;
      produced = samples * 2;
    }
    return AcmResult::Ok;
  }

 private:
  bool encode_;
  bool a_law_;
  uint16_t channels_;
};

}  // namespace

AcmResult OpenG711Stream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                         std::unique_ptr<AcmStream>* stream) {
  const auto direction = CodecDirectionOf(in, out, IsValidG711);
  if (!direction) return AcmResult::NotPossible;
  if (stream) {
    const bool encode = *direction == CodecDirection::Encode;
    // The G.711 side's tag picks the law, any tag but A-law giving mu-law; a null stream only
    // probes whether the pair converts.
    const uint16_t tag = encode ? out.tag : in.tag;
    *stream = std::make_unique<G711Stream>(encode, tag == kWaveFormatALaw, in.channels);
  }
  return AcmResult::Ok;
}

}  // namespace dravenly::platform::acm_drivers
