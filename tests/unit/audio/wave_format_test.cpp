/*
 * Checks the wave-format wrapper: its default PCM settings, the cap on extra bytes and equality
 * over them, the extra block a G.723.1 tag brings, and a round trip through a stream as a
 * fixed-size format buffer together with the text each format describes itself with.
 */
#include "audio/wave_format.h"

#include <gtest/gtest.h>

#include <sstream>

#include "audio/acm_errors.h"

namespace dravenly {
namespace {

TEST(WaveFormat, NewFormatIsElevenKilohertzStereoEightBit) {
  const TdeWaveFormat format;
  EXPECT_EQ(format.FormatTag(), 1);
  EXPECT_EQ(format.Channels(), 2);
  EXPECT_EQ(format.SamplesPerSec(), 11025u);
  // 22050 is 11025 samples a second times the two-byte block that two 8-bit channels make.
  EXPECT_EQ(format.AvgBytesPerSec(), 22050u);
  EXPECT_EQ(format.BlockAlign(), 2);
  EXPECT_EQ(format.BitsPerSample(), 8);
  EXPECT_EQ(format.ExtraSize(), 0);
  EXPECT_EQ(TdeWaveFormat(platform::FormatChooserMode::Output).mode(), platform::FormatChooserMode::Output);
}

TEST(WaveFormat, ExtraSizeLimitAndEquality) {
  TdeWaveFormat format;
  // 110 extra bytes is the most allowed; 111 throws EACMError.
  EXPECT_THROW(format.SetExtraSize(111), EACMError);
  format.SetExtraSize(110);
  EXPECT_EQ(format.ExtraSize(), 110);
  TdeWaveFormat other;
  other.Assign(format);
  EXPECT_TRUE(format == other);
  // Equality compares the extra bytes as well, down to the last of the 110.
  other.ExtraBytes()[109] = 1;
  EXPECT_FALSE(format == other);
}

TEST(WaveFormat, G7231GetsItsExtraBlock) {
  TdeWaveFormat format;
  format.SetFormatTag(platform::kWaveFormatG7231);
  EXPECT_EQ(format.ExtraSize(), 10);
  EXPECT_EQ(format.ExtraBytes()[0], 0x02);
}

TEST(WaveFormat, BufferRoundTripAndDescription) {
  const TdeWaveFormat mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  std::stringstream stream;
  mp3.WriteFormatBuffer(stream);
  // The written buffer is 128 bytes here, so a 100-byte stream is too short and reading it throws
  // below.
  EXPECT_EQ(stream.str().size(), 128u);
  TdeWaveFormat read;
  read.ReadFormatBuffer(stream);
  EXPECT_TRUE(read == mp3);
  EXPECT_EQ(read.Describe(), "MPEG Layer-3: 24.000 kHz, Mono, 32 kBit/s");
  EXPECT_EQ(TdeWaveFormat::FromInfo(platform::PcmFormat(11025, 8, 2)).Describe(),
            "PCM: 11.025 kHz, 8 Bit, Stereo");
  TdeWaveFormat unknown;
  unknown.SetFormatTag(0x7777);
  // A tag with no known name yields empty name and details around the separator.
  EXPECT_EQ(unknown.Describe(), ": ");
  std::stringstream short_stream(std::string(100, '\0'));
  EXPECT_THROW(read.ReadFormatBuffer(short_stream), EACMError);
}

}  // namespace
}  // namespace dravenly
