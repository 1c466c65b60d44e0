/*
 * Builds wave format descriptions for PCM, A-law, mu-law and MPEG Layer-3, checks whether a
 * description is one the drivers accept, and names, describes and lists those formats. Opening a
 * stream walks the driver table in order, and the first answer other than NotPossible is returned.
 * The validity checks gate SuggestPcmFormat, StereoFormOf and AcmFormatDetails, so a rejected
 * format gets nullopt or empty text. The rate and bit-rate tables are shared by validation,
 * enumeration and the stereo form, so changing one changes what all of them accept.
 */
#include "platform/acm.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>

#include "platform/acm_drivers.h"

namespace dravenly::platform {
namespace {

using namespace acm_drivers;

using OpenFunction = AcmResult (*)(const WaveFormatInfo&, const WaveFormatInfo&, std::unique_ptr<AcmStream>*);
// Order matters: the first driver that does not answer NotPossible ends the search, even when its
// answer is an error.
constexpr OpenFunction kDrivers[] = {OpenPcmStream, OpenG711Stream, OpenMp3Stream};

constexpr uint32_t kPcmRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr uint32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// kMpeg1Kbps serves rates of 32000 and up, kMpeg2Kbps the lower ones; both rise, which
// StereoFormOf relies on.
constexpr uint32_t kMpeg1Kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr uint32_t kMpeg2Kbps[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

std::string Kilohertz(uint32_t rate) {
  char text[32];
  // The remainder keeps its leading zeros: 22050 gives "22.050 kHz", 8000 gives "8.000 kHz".
  std::snprintf(text, sizeof text, "%u.%03u kHz", rate / 1000, rate % 1000);
  return text;
}

const char* ChannelWord(uint16_t channels) {
  return channels == 1 ? "Mono" : "Stereo";
}

// Low byte first, the order in which a wave format's extra bytes are stored.
void PutLe16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& bytes, uint32_t value) {
  PutLe16(bytes, static_cast<uint16_t>(value));
  PutLe16(bytes, static_cast<uint16_t>(value >> 16));
}

}  // namespace

WaveFormatInfo PcmFormat(uint32_t rate, uint16_t bits, uint16_t channels) {
  // Bytes per sample frame: 16-bit stereo gives 2*16/8 = 4, so 44100 Hz gives 176400 bytes per
  // second.
  const auto block = static_cast<uint16_t>(channels * bits / 8);
  return {kWaveFormatPcm, channels, rate, rate * block, block, bits, {}};
}

WaveFormatInfo G711Format(uint16_t tag, uint32_t rate, uint16_t channels) {
  // G.711 takes one byte per sample and channel, so the block align equals the channel count.
  return {tag, channels, rate, rate * channels, channels, 8, {}};
}

WaveFormatInfo Mp3Format(uint32_t rate, uint16_t channels, uint32_t kbit_per_sec) {
  // 128 kbit/s gives 128*1000/8 = 16000 bytes per second; block align 1 and 0 bits per sample.
  WaveFormatInfo format{kWaveFormatMpegLayer3, channels, rate, kbit_per_sec * 1000 / 8, 1, 0, {}};
  // MPEGLAYER3WAVEFORMAT: id (MPEG), flags (padding off), the size of one
  // frame, frames per block, codec delay.
  const uint32_t samples_per_frame_factor = rate >= 32000 ? 144 : 72;
  PutLe16(format.extra, 1);
  PutLe32(format.extra, 2);
  // The frame size in bytes, rounded down: 128 kbit/s at 44100 Hz gives 144*128000/44100 = 417.
  PutLe16(format.extra, static_cast<uint16_t>(samples_per_frame_factor * kbit_per_sec * 1000 / rate));
  PutLe16(format.extra, 1);
  PutLe16(format.extra, 1393);
  return format;
}

AcmResult OpenAcmStream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                        std::unique_ptr<AcmStream>* stream) {
  for (OpenFunction open : kDrivers) {
    const AcmResult result = open(in, out, stream);
    if (result != AcmResult::NotPossible) return result;
  }
  return AcmResult::NotPossible;
}

std::optional<WaveFormatInfo> SuggestPcmFormat(const WaveFormatInfo& in) {
  // Compressed formats decode to 16-bit PCM at the same rate and channels: mu-law 8000 Hz mono
  // gives 16-bit PCM 8000 Hz mono.
  if (IsValidPcm(in)) return in;
  if (IsValidG711(in) || IsValidMp3(in)) return PcmFormat(in.samples_per_sec, 16, in.channels);
  return std::nullopt;
}

std::optional<WaveFormatInfo> StereoFormOf(const WaveFormatInfo& format) {
  if (IsValidPcm(format)) return PcmFormat(format.samples_per_sec, format.bits_per_sample, 2);
  if (IsValidG711(format)) return G711Format(format.tag, format.samples_per_sec, 2);
  if (!IsValidMp3(format)) return std::nullopt;
  if (format.channels == 2) return format;
  // A mono 56 kbit/s stream at 24000 Hz wants 112, which the table has; mono 192 at 44100 Hz wants
  // 384 and gets 320, the table's top.
  const uint32_t wanted = 2 * Mp3Kbps(format);
  const auto rates = format.samples_per_sec >= 32000 ? std::span<const uint32_t>(kMpeg1Kbps)
                                                     : std::span<const uint32_t>(kMpeg2Kbps);
  // The tables rise: the last rate not above the wanted one.
  uint32_t kbps = rates.front();
  for (const uint32_t rate : rates)
    if (rate <= wanted) kbps = rate;
  return Mp3Format(format.samples_per_sec, 2, kbps);
}

std::string AcmFormatTagName(uint16_t tag) {
  switch (tag) {
    case kWaveFormatPcm:
      return "PCM";
    case kWaveFormatALaw:
      return "CCITT A-Law";
    case kWaveFormatMuLaw:
      return "CCITT u-Law";
    case kWaveFormatMpegLayer3:
      return "MPEG Layer-3";
    default:
      // Tags without a name here, kWaveFormatG7231 among them, give an empty string.
      return {};
  }
}

std::string AcmFormatDetails(const WaveFormatInfo& format) {
  if (IsValidPcm(format) || IsValidG711(format))
    return Kilohertz(format.samples_per_sec) + ", " + std::to_string(format.bits_per_sample) + " Bit, " +
           ChannelWord(format.channels);
  // MPEG Layer-3 shows its bit rate instead of a sample size, since its bits per sample is 0.
  if (IsValidMp3(format))
    return Kilohertz(format.samples_per_sec) + ", " + ChannelWord(format.channels) + ", " +
           std::to_string(Mp3Kbps(format)) + " kBit/s";
  return {};
}

std::vector<WaveFormatInfo> EnumerateAcmFormats(FormatChooserMode) {
  // Every driver both reads and writes its formats, so the chooser's modes
  // offer the same list.
  std::vector<WaveFormatInfo> formats;
  // 36 PCM, 16 G.711 and 252 MPEG Layer-3 entries, 304 in all, in this order.
  for (uint32_t rate : kPcmRates)
    for (uint16_t bits : {uint16_t{8}, uint16_t{16}})
      for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) formats.push_back(PcmFormat(rate, bits, channels));
  for (uint16_t tag : {kWaveFormatALaw, kWaveFormatMuLaw})
    for (uint32_t rate : {8000u, 11025u, 22050u, 44100u})
      for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) formats.push_back(G711Format(tag, rate, channels));
  for (uint32_t rate : kMp3Rates) {
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      const bool mpeg1 = rate >= 32000;
      for (uint32_t kbps : mpeg1 ? std::vector<uint32_t>(std::begin(kMpeg1Kbps), std::end(kMpeg1Kbps))
                                 : std::vector<uint32_t>(std::begin(kMpeg2Kbps), std::end(kMpeg2Kbps)))
        formats.push_back(Mp3Format(rate, channels, kbps));
    }
  }
  return formats;
}

namespace acm_drivers {

bool IsValidPcm(const WaveFormatInfo& f) {
  // Block align and byte rate must match the other fields exactly, so a PcmFormat result passes
  // but one with a stale byte rate does not; the extra bytes are not looked at.
  return f.tag == kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
         (f.bits_per_sample == 8 || f.bits_per_sample == 16) && f.samples_per_sec >= 1000 &&
         f.samples_per_sec <= 192000 && f.block_align == f.channels * f.bits_per_sample / 8 &&
         f.avg_bytes_per_sec == f.samples_per_sec * f.block_align;
}

bool IsValidG711(const WaveFormatInfo& f) {
  return (f.tag == kWaveFormatALaw || f.tag == kWaveFormatMuLaw) && (f.channels == 1 || f.channels == 2) &&
         f.bits_per_sample == 8 && f.samples_per_sec >= 1000 && f.samples_per_sec <= 192000 &&
         f.block_align == f.channels && f.avg_bytes_per_sec == f.samples_per_sec * f.channels;
}

std::optional<CodecDirection> CodecDirectionOf(const WaveFormatInfo& in, const WaveFormatInfo& out,
                                               bool (*is_codec_format)(const WaveFormatInfo&)) {
  // The codec drivers neither resample nor remix, so rate and channels must match; 8-bit PCM to
  // A-law also gives nullopt, since only 16-bit PCM is encoded or decoded.
  if (in.samples_per_sec != out.samples_per_sec || in.channels != out.channels) return std::nullopt;
  if (IsValidPcm(in) && in.bits_per_sample == 16 && is_codec_format(out)) return CodecDirection::Encode;
  if (is_codec_format(in) && IsValidPcm(out) && out.bits_per_sample == 16) return CodecDirection::Decode;
  return std::nullopt;
}

uint32_t Mp3Kbps(const WaveFormatInfo& f) {
  // Rounds down: 16000 bytes per second gives 128.
  return f.avg_bytes_per_sec * 8 / 1000;
}

bool IsValidMp3(const WaveFormatInfo& f) {
  if (f.tag != kWaveFormatMpegLayer3 || (f.channels != 1 && f.channels != 2)) return false;
  if (std::find(std::begin(kMp3Rates), std::end(kMp3Rates), f.samples_per_sec) == std::end(kMp3Rates))
    return false;
  const uint32_t kbps = Mp3Kbps(f);
  // Rejects byte rates that are no whole number of kbit/s: 16001 gives 128, which maps back to
  // 16000.
  if (kbps * 1000 / 8 != f.avg_bytes_per_sec) return false;
  return f.samples_per_sec >= 32000
             ? std::find(std::begin(kMpeg1Kbps), std::end(kMpeg1Kbps), kbps) != std::end(kMpeg1Kbps)
             : std::find(std::begin(kMpeg2Kbps), std::end(kMpeg2Kbps), kbps) != std::end(kMpeg2Kbps);
}

}  // namespace acm_drivers
}  // namespace dravenly::platform
