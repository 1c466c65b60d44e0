#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/acm.h"

namespace dravenly {

class FormatChooserWindow;

// A wave format as the audio components keep it: a WAVEFORMATEX in a
// 128-byte buffer (18 bytes of fields, up to 110 extra bytes), plus the
// chooser mode. Two formats are equal when their 128 bytes are.
class TdeWaveFormat {
 public:
  static constexpr size_t kBufferBytes = 128;
  static constexpr size_t kHeaderBytes = 18;
  static constexpr uint16_t kMaxExtraSize = kBufferBytes - kHeaderBytes;  // 110

  // PCM, 2 channels, 11025 Hz, 8 bits.
  explicit TdeWaveFormat(platform::FormatChooserMode mode = platform::FormatChooserMode::Any);
  static TdeWaveFormat FromInfo(const platform::WaveFormatInfo& info);

  uint16_t FormatTag() const { return Get16(0); }
  uint16_t Channels() const { return Get16(2); }
  uint32_t SamplesPerSec() const { return Get32(4); }
  uint32_t AvgBytesPerSec() const { return Get32(8); }
  uint16_t BlockAlign() const { return Get16(12); }
  uint16_t BitsPerSample() const { return Get16(14); }
  uint16_t ExtraSize() const { return Get16(16); }

  // Setting the G.723.1 tag also fills in the extra block that codec needs.
  void SetFormatTag(uint16_t tag);
  void SetChannels(uint16_t value) { Set16(2, value); }
  void SetSamplesPerSec(uint32_t value) { Set32(4, value); }
  void SetAvgBytesPerSec(uint32_t value) { Set32(8, value); }
  void SetBlockAlign(uint16_t value) { Set16(12, value); }
  void SetBitsPerSample(uint16_t value) { Set16(14, value); }
  // Throws EACMError("The wave format buffer is too small.") above 110.
  void SetExtraSize(uint16_t value);

  platform::FormatChooserMode mode() const { return mode_; }
  void set_mode(platform::FormatChooserMode mode) { mode_ = mode; }

  const std::array<uint8_t, kBufferBytes>& Buffer() const { return buffer_; }
  uint8_t* ExtraBytes() { return buffer_.data() + kHeaderBytes; }
  const uint8_t* ExtraBytes() const { return buffer_.data() + kHeaderBytes; }
  platform::WaveFormatInfo Info() const;

  void Assign(const TdeWaveFormat& other) { buffer_ = other.buffer_; }
  // The 128 bytes to and from a stream; reading throws EACMError on a short read.
  void ReadFormatBuffer(std::istream& in);
  void WriteFormatBuffer(std::ostream& out) const;
  // From stored bytes (the AudioFormatBuffer setting); short input is zero-filled.
  void SetBuffer(const uint8_t* bytes, size_t length);

  // "MPEG Layer-3: 24.000 kHz, Mono, 32 kBit/s": the tag's name, ": " and
  // the details (either empty when no driver knows them).
  std::string Describe() const;

  // Lets the user pick a format in `window`, titled `caption` and opened on
  // this one: true with the choice copied in, false when cancelled. Any
  // other outcome throws EACMError("Error selecting format." + line break +
  // the reason).
  bool ChooseFormat(const std::string& caption, FormatChooserWindow& window);

  friend bool operator==(const TdeWaveFormat& a, const TdeWaveFormat& b) { return a.buffer_ == b.buffer_; }

 private:
  uint16_t Get16(size_t at) const { return static_cast<uint16_t>(buffer_[at] | (buffer_[at + 1] << 8)); }
  uint32_t Get32(size_t at) const { return Get16(at) | (static_cast<uint32_t>(Get16(at + 2)) << 16); }
  void Set16(size_t at, uint16_t value) {
    buffer_[at] = static_cast<uint8_t>(value);
    buffer_[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Set32(size_t at, uint32_t value) {
    Set16(at, static_cast<uint16_t>(value));
    Set16(at + 2, static_cast<uint16_t>(value >> 16));
  }

  std::array<uint8_t, kBufferBytes> buffer_{};
  platform::FormatChooserMode mode_;
};

// The audio format chooser ChooseFormat shows. It offers the formats the
// drivers list for the current format's mode.
class FormatChooserWindow {
 public:
  using Buffer = std::array<uint8_t, TdeWaveFormat::kBufferBytes>;
  virtual ~FormatChooserWindow() = default;
  // The chosen format's 128 bytes; nullopt when the user cancelled. Throws
  // when there is nothing to choose from or the window cannot be shown.
  virtual std::optional<Buffer> Choose(const std::string& caption, const TdeWaveFormat& current) = 0;
};

}  // namespace dravenly
