#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dravenly::platform {

// Our stand-in for the system's audio compression manager: a table of
// drivers (PCM conversion, A-law and mu-law, MPEG Layer-3) that open
// conversion streams between wave formats, suggest PCM formats, name and
// describe formats and list them for a chooser.

inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatALaw = 0x0006;
inline constexpr uint16_t kWaveFormatMuLaw = 0x0007;
inline constexpr uint16_t kWaveFormatG7231 = 0x0042;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;

// A WAVEFORMATEX as fields.
struct WaveFormatInfo {
  uint16_t tag = kWaveFormatPcm;
  uint16_t channels = 2;
  uint32_t samples_per_sec = 11025;
  uint32_t avg_bytes_per_sec = 22050;
  uint16_t block_align = 2;
  uint16_t bits_per_sample = 8;
  std::vector<uint8_t> extra;

  friend bool operator==(const WaveFormatInfo&, const WaveFormatInfo&) = default;
};

WaveFormatInfo PcmFormat(uint32_t rate, uint16_t bits, uint16_t channels);
WaveFormatInfo G711Format(uint16_t tag, uint32_t rate, uint16_t channels);
// MPEGLAYER3WAVEFORMAT: 12 extra bytes after the WAVEFORMATEX.
WaveFormatInfo Mp3Format(uint32_t rate, uint16_t channels, uint32_t kbit_per_sec);

// The two-channel form of a format the drivers know: the same rate and
// sample size, and for MPEG Layer-3 twice the bit rate (or the highest the
// rate allows below that). A stereo format is its own form; nullopt for a
// format no driver knows.
std::optional<WaveFormatInfo> StereoFormOf(const WaveFormatInfo& format);

// The manager's result codes (the system's numbers).
enum class AcmResult : int {
  Ok = 0,
  InvalidHandle = 5,
  NoMemory = 7,
  NotSupported = 8,
  InvalidParameter = 11,
  BadFormat = 32,
  NotPossible = 512,
  Busy = 513,
  Unprepared = 514,
};

// One conversion stream. Streams keep their state between calls, so a
// signal cut into blocks of any size converts as if it came whole.
class AcmStream {
 public:
  virtual ~AcmStream() = default;
  // The most output converting `input_bytes` can give.
  virtual size_t MaxOutputBytes(size_t input_bytes) const = 0;
  // Converts whole input blocks; a partial block stays unconsumed.
  virtual AcmResult Convert(const uint8_t* input, size_t input_bytes, uint8_t* output, size_t output_capacity,
                            size_t& consumed, size_t& produced) = 0;
  // What the stream still holds at its end (an encoder's last frames).
  virtual size_t Finish(uint8_t* output, size_t output_capacity) {
    (void)output;
    (void)output_capacity;
    return 0;
  }
  virtual size_t FinishBytes() const { return 0; }
  // The size of one input block.
  virtual size_t InputBlockAlign() const = 0;
  // Whether the output is the input unchanged, so that a caller may hand
  // whole blocks on as they are instead of converting them.
  virtual bool PassesThrough() const { return false; }
};

// Opens a stream from `in` to `out`, or with `stream` null only asks whether
// one could be opened. NotPossible when no driver converts between them.
AcmResult OpenAcmStream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                        std::unique_ptr<AcmStream>* stream);
// The PCM format a driver would decode `in` to (or `in` itself for PCM).
std::optional<WaveFormatInfo> SuggestPcmFormat(const WaveFormatInfo& in);

// "PCM", "CCITT A-Law", "CCITT u-Law", "MPEG Layer-3"; empty for tags no
// driver knows.
std::string AcmFormatTagName(uint16_t tag);
// "24.000 kHz, Mono, 32 kBit/s" and the like; empty when no driver knows it.
std::string AcmFormatDetails(const WaveFormatInfo& format);

enum class FormatChooserMode { Any = 0, Input = 1, Output = 2 };
// Every format the drivers offer for that use.
std::vector<WaveFormatInfo> EnumerateAcmFormats(FormatChooserMode mode);

}  // namespace dravenly::platform
