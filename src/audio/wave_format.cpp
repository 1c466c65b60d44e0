/*
 * Keeps a wave format as raw little-endian WAVEFORMATEX bytes in a fixed 128-byte buffer, and
 * moves it between that buffer, the platform's WaveFormatInfo, streams and a chooser window. Each
 * field accessor reads or writes bytes at a fixed offset, so the buffer is the only state besides
 * the chooser mode. Setting the G.723.1 tag is the one setter that also writes the extra block.
 * SetBuffer, and ChooseFormat through it, keep the stored extra size at or under 110.
 */
#include "audio/wave_format.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "audio/acm_errors.h"
#include "core/translate.h"

namespace dravenly {
namespace {

// The extra block the G.723.1 codec expects after its WAVEFORMATEX: the
// auxiliary block size and the codec's fixed signature bytes.
constexpr uint8_t kG7231Extra[10] = {0x02, 0x00, 0xCE, 0x9A, 0x32, 0xF7, 0xA2, 0xAE, 0xDE, 0xAC};

}  // namespace

// The default is consistent PCM: 2 channels of 8 bits give a 2-byte block, and 11025 samples a
// second times 2 gives the 22050 average bytes. Offset 16 is the extra size, zeroed so that no
// extra bytes count.
TdeWaveFormat::TdeWaveFormat(platform::FormatChooserMode mode) : mode_(mode) {
  Set16(0, platform::kWaveFormatPcm);
  SetChannels(2);
  SetSamplesPerSec(11025);
  SetAvgBytesPerSec(22050);
  SetBlockAlign(2);
  SetBitsPerSample(8);
  Set16(16, 0);
}

TdeWaveFormat TdeWaveFormat::FromInfo(const platform::WaveFormatInfo& info) {
  TdeWaveFormat format;
  format.Set16(0, info.tag);
  format.SetChannels(info.channels);
  format.SetSamplesPerSec(info.samples_per_sec);
  format.SetAvgBytesPerSec(info.avg_bytes_per_sec);
  format.SetBlockAlign(info.block_align);
  format.SetBitsPerSample(info.bits_per_sample);
  // An extra block over 110 bytes makes SetExtraSize throw before the copy, so the memcpy never
  // writes past the buffer. The 0xFFFF cap keeps the cast from wrapping: 65600 bytes would
  // otherwise become 64 and pass the check.
  format.SetExtraSize(static_cast<uint16_t>(std::min<size_t>(info.extra.size(), 0xFFFF)));
  if (!info.extra.empty()) std::memcpy(format.ExtraBytes(), info.extra.data(), info.extra.size());
  return format;
}

void TdeWaveFormat::SetFormatTag(uint16_t tag) {
  Set16(0, tag);
  // Any other tag leaves the extra size and extra bytes as they were.
  if (tag == platform::kWaveFormatG7231) {
    SetExtraSize(sizeof kG7231Extra);
    std::memcpy(ExtraBytes(), kG7231Extra, sizeof kG7231Extra);
  }
}

void TdeWaveFormat::SetExtraSize(uint16_t value) {
  if (value > kMaxExtraSize) throw EACMError("The wave format buffer is too small.");
  Set16(16, value);
}

platform::WaveFormatInfo TdeWaveFormat::Info() const {
  // ReadFormatBuffer stores the extra size unchecked, so this clamp keeps the copied bytes inside
  // the 128-byte buffer.
  const uint16_t extra = std::min(ExtraSize(), kMaxExtraSize);
  return {FormatTag(),
          Channels(),
          SamplesPerSec(),
          AvgBytesPerSec(),
          BlockAlign(),
          BitsPerSample(),
          std::vector<uint8_t>(ExtraBytes(), ExtraBytes() + extra)};
}

void TdeWaveFormat::ReadFormatBuffer(std::istream& in) {
  // The bytes go into a scratch array first, so a short read throws with the current format
  // untouched.
  std::array<uint8_t, kBufferBytes> bytes{};
  if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) throw EACMError("Invalid file format.");
  buffer_ = bytes;
}

void TdeWaveFormat::WriteFormatBuffer(std::ostream& out) const {
  out.write(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
}

void TdeWaveFormat::SetBuffer(const uint8_t* bytes, size_t length) {
  // Zeroing first means a 20-byte input leaves bytes 20 to 127 at zero rather than holding the old
  // format's bytes.
  buffer_.fill(0);
  std::memcpy(buffer_.data(), bytes, std::min(length, buffer_.size()));
  // A stored size over 110 is cut to 110, so ExtraBytes plus ExtraSize stays inside the buffer.
  if (ExtraSize() > kMaxExtraSize) Set16(16, kMaxExtraSize);
}

bool TdeWaveFormat::ChooseFormat(const std::string& caption, FormatChooserWindow& window) {
  std::optional<FormatChooserWindow::Buffer> chosen;
  try {
    chosen = window.Choose(caption, *this);
  } catch (const std::exception& error) {
    throw EACMError(Tr("Error selecting format.") + "\n" + error.what());
  }
  // A cancel returns false and leaves this format unchanged.
  if (!chosen) return false;
  SetBuffer(chosen->data(), chosen->size());
  // A chooser hands G.723.1 back without the block that codec needs.
  if (FormatTag() == platform::kWaveFormatG7231) SetFormatTag(platform::kWaveFormatG7231);
  return true;
}

std::string TdeWaveFormat::Describe() const {
  const std::string details = platform::AcmFormatDetails(Info());
  return platform::AcmFormatTagName(FormatTag()) + ": " + details;
}

}  // namespace dravenly
