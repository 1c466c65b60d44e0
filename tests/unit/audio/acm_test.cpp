/*
 * Tests the ACM layer: which conversions can be opened, the suggested PCM form, the names and
 * details text, the stereo form of a format, and round trips through the G.711 and MP3 codecs.
 * RunStream feeds a whole input through one Convert and then flushes with Finish, sizing its
 * output buffer from MaxOutputBytes plus FinishBytes.
 */
#include "platform/acm.h"

#include <gtest/gtest.h>

#include "signals.h"

namespace dravenly::platform {
namespace {

// Pushes all input through one Convert, which must accept every byte, then appends what Finish
// flushes and trims the buffer to the bytes produced.
std::vector<uint8_t> RunStream(AcmStream& stream, const std::vector<uint8_t>& input) {
  std::vector<uint8_t> out(stream.MaxOutputBytes(input.size()) + stream.FinishBytes());
  size_t consumed = 0, produced = 0;
  EXPECT_EQ(stream.Convert(input.data(), input.size(), out.data(), out.size(), consumed, produced),
            AcmResult::Ok);
  EXPECT_EQ(consumed, input.size());
  produced += stream.Finish(out.data() + produced, out.size() - produced);
  out.resize(produced);
  return out;
}

TEST(Acm, WhichStreamsOpen) {
  const WaveFormatInfo pcm48 = PcmFormat(48000, 16, 1), pcm24 = PcmFormat(24000, 16, 1);
  const WaveFormatInfo mp3 = Mp3Format(24000, 1, 32);
  // A null stream pointer only asks whether the conversion can be opened.
  EXPECT_EQ(OpenAcmStream(pcm48, pcm24, nullptr), AcmResult::Ok);
  EXPECT_EQ(OpenAcmStream(pcm24, mp3, nullptr), AcmResult::Ok);
  EXPECT_EQ(OpenAcmStream(mp3, pcm24, nullptr), AcmResult::Ok);
  EXPECT_EQ(OpenAcmStream(pcm48, mp3, nullptr), AcmResult::NotPossible);  // the codec does not resample
  EXPECT_EQ(OpenAcmStream(PcmFormat(8000, 16, 1), G711Format(kWaveFormatALaw, 8000, 1), nullptr),
            AcmResult::Ok);
  WaveFormatInfo broken = pcm48;
  // A block alignment of 3 cannot fit 16-bit mono PCM, so the stream is refused.
  broken.block_align = 3;
  EXPECT_EQ(OpenAcmStream(broken, pcm24, nullptr), AcmResult::NotPossible);
  // 33 kbit/s is not a Layer-3 bit rate, so the format is refused.
  EXPECT_EQ(OpenAcmStream(pcm24, Mp3Format(24000, 1, 33), nullptr), AcmResult::NotPossible);
  EXPECT_EQ(SuggestPcmFormat(mp3), pcm24);
  EXPECT_EQ(AcmFormatTagName(kWaveFormatMpegLayer3), "MPEG Layer-3");
  EXPECT_EQ(AcmFormatDetails(mp3), "24.000 kHz, Mono, 32 kBit/s");
  EXPECT_EQ(mp3.extra.size(), 12u);
}

TEST(Acm, TheStereoFormKeepsTheRateAndDoublesTheLayer3BitRate) {
  WaveFormatInfo unknown = PcmFormat(48000, 16, 1);
  unknown.tag = 0x7777;
  const struct {
    WaveFormatInfo format;
    std::optional<WaveFormatInfo> stereo;
  } cases[] = {
      {Mp3Format(24000, 1, 32), Mp3Format(24000, 2, 64)},
      {Mp3Format(24000, 1, 144), Mp3Format(24000, 2, 160)},  // MPEG-2's most
      {Mp3Format(48000, 1, 192), Mp3Format(48000, 2, 320)},  // MPEG-1's most
      {Mp3Format(22050, 1, 56), Mp3Format(22050, 2, 112)},
      {Mp3Format(32000, 1, 320), Mp3Format(32000, 2, 320)},
      {Mp3Format(16000, 2, 48), Mp3Format(16000, 2, 48)},  // already stereo
      {PcmFormat(48000, 16, 1), PcmFormat(48000, 16, 2)},
      {G711Format(kWaveFormatALaw, 8000, 1), G711Format(kWaveFormatALaw, 8000, 2)},
      {unknown, std::nullopt},
      {Mp3Format(24000, 1, 33), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StereoFormOf(c.format), c.stereo) << AcmFormatDetails(c.format);
    if (c.stereo) {
      // Every stereo form must also open as an encoding target from its suggested PCM.
      EXPECT_EQ(OpenAcmStream(*SuggestPcmFormat(*c.stereo), *c.stereo, nullptr), AcmResult::Ok);
    }
  }
}

TEST(Acm, G711RoundTripsWithinItsStepSize) {
  for (const uint16_t tag : {kWaveFormatALaw, kWaveFormatMuLaw}) {
    std::unique_ptr<AcmStream> encoder, decoder;
    ASSERT_EQ(OpenAcmStream(PcmFormat(8000, 16, 1), G711Format(tag, 8000, 1), &encoder), AcmResult::Ok);
    ASSERT_EQ(OpenAcmStream(G711Format(tag, 8000, 1), PcmFormat(8000, 16, 1), &decoder), AcmResult::Ok);
    const auto input = testing::SineBytes(440, 8000, 0.5, 0.8);
    const auto coded = RunStream(*encoder, input);
    // G.711 stores each 16-bit sample in one byte, so the coded stream is half the input size.
    EXPECT_EQ(coded.size(), input.size() / 2);
    const auto original = testing::Samples(input), decoded = testing::Samples(RunStream(*decoder, coded));
    ASSERT_EQ(decoded.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
      // Companding keeps about 3 % of the value, never worse than the
      // smallest segment's step.
      EXPECT_LE(std::abs(decoded[i] - original[i]), std::max(64, std::abs(original[i]) / 16))
          << i << " tag " << tag;
    }
  }
}

TEST(Acm, Mp3EncodesAndDecodesBack) {
  std::unique_ptr<AcmStream> encoder, decoder;
  ASSERT_EQ(OpenAcmStream(PcmFormat(24000, 16, 1), Mp3Format(24000, 1, 32), &encoder), AcmResult::Ok);
  ASSERT_EQ(OpenAcmStream(Mp3Format(24000, 1, 32), PcmFormat(24000, 16, 1), &decoder), AcmResult::Ok);
  const auto mp3 = RunStream(*encoder, testing::SineBytes(1000, 24000, 2.0));
  // 32 kbit/s is 4000 bytes per second, so 2 s gives about 8000 bytes, within 600.
  EXPECT_NEAR(static_cast<double>(mp3.size()), 2.0 * 4000, 600);  // 32 kbit/s
  EXPECT_EQ(mp3[0], 0xFF);                                        // frame sync
  const auto pcm = testing::Samples(RunStream(*decoder, mp3));
  // 2 s at 24 kHz is 48000 samples; the decoded length may differ by up to 2305 samples.
  EXPECT_NEAR(pcm.size(), 48000u, 2 * 576u + 1105u);
  // The decoded tone must still measure 1000 Hz within 2 Hz.
  EXPECT_NEAR(testing::MeasuredFrequency(pcm, 24000), 1000.0, 2.0);
}

}  // namespace
}  // namespace dravenly::platform
