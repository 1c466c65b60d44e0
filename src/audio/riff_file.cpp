#include "audio/riff_file.h"

#include <algorithm>
#include <cstring>

#include "audio/acm_errors.h"
#include "core/diagnostic_log.h"
#include "platform/text_case.h"

namespace dravenly {
namespace {

void PutLe32(std::ostream& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  out.write(bytes, 4);
}

uint32_t Le32(const char* bytes) {
  return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
}

[[noreturn]] void Invalid() {
  throw EACMAudioReadError("Invalid file format.");
}

}  // namespace

TdeRIFFAudioWriter::TdeRIFFAudioWriter(std::ostream& out, const TdeWaveFormat& format) : out_(out) {
  format_.Assign(format);
  // A format that does not say its rate is updated as often as 48 kHz PCM;
  // none is updated more often than each 1000 bytes.
  constexpr uint32_t kFallbackBytesPerSecond = 96000;
  constexpr uint32_t kLeastBytesPerUpdate = 1000;
  bytes_per_update_ = format_.AvgBytesPerSec() ? std::max(format_.AvgBytesPerSec(), kLeastBytesPerUpdate)
                                               : kFallbackBytesPerSecond;
  next_update_ = bytes_per_update_;
  format_bytes_ = format_.FormatTag() == platform::kWaveFormatPcm
                      ? 16u
                      : 18u + std::min<uint32_t>(format_.ExtraSize(), TdeWaveFormat::kMaxExtraSize);
}

TdeRIFFAudioWriter::~TdeRIFFAudioWriter() {
  try {
    Finish();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TdeRIFFAudioWriter: cannot finish the file: ") + error.what());
  }
}

void TdeRIFFAudioWriter::Write(const uint8_t* data, size_t length) {
  if (finished_) throw EACMAudioStreamError("Cannot perform this action while not active.");
  if (!header_written_) {
    start_ = out_.tellp();
    out_.write("RIFF", 4);
    PutLe32(out_, 0);
    out_.write("WAVEfmt ", 8);
    PutLe32(out_, format_bytes_);
    out_.write(reinterpret_cast<const char*>(format_.Buffer().data()), format_bytes_);
    out_.write("data", 4);
    PutLe32(out_, 0);
    header_written_ = true;
  }
  out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  if (!out_) throw EACMAudioStreamError("Cannot write the audio file.");
  const bool first_data = data_bytes_ == 0;
  data_bytes_ += length;
  // The first block's lengths go out at once: a file killed within its first
  // second would otherwise say it holds nothing, which readers refuse.
  if (first_data) WriteLengths();
  if (data_bytes_ >= next_update_) {
    WriteLengths();
    next_update_ = (data_bytes_ / bytes_per_update_ + 1) * bytes_per_update_;
  }
}

void TdeRIFFAudioWriter::WriteLengths() {
  const std::streampos end = out_.tellp();
  // Lengths are 32-bit; a file past 4 GiB keeps the largest length that fits.
  const uint64_t riff_length = static_cast<uint64_t>(end - start_) - 8;
  out_.seekp(start_ + std::streamoff(4));
  PutLe32(out_, static_cast<uint32_t>(std::min<uint64_t>(riff_length, UINT32_MAX)));
  out_.seekp(start_ + std::streamoff(24 + format_bytes_));
  PutLe32(out_, static_cast<uint32_t>(std::min<uint64_t>(data_bytes_, UINT32_MAX)));
  out_.seekp(end);
  out_.flush();
  if (!out_) throw EACMAudioStreamError("Cannot write the audio file.");
}

void TdeRIFFAudioWriter::AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) {
  if (!(format == format_)) throw EACMAudioStreamError("The audio is not in the file's format.");
  Write(data, length);
}

void TdeRIFFAudioWriter::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!header_written_) return;
  // A chunk of odd length is followed by a pad byte, which the RIFF length
  // counts and the data length does not (MP3 data may end on any byte).
  if (data_bytes_ & 1) out_.put('\0');
  WriteLengths();
}

TRiffReader::TRiffReader(std::istream& in) {
  char header[12];
  if (!in.read(header, 12) || std::memcmp(header, "RIFF", 4) != 0 || Le32(header + 4) == 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    Invalid();
  bool have_format = false, have_data = false;
  while (!(have_format && have_data)) {
    char chunk[8];
    if (!in.read(chunk, 8)) Invalid();
    const std::string_view id(chunk, 4);
    const uint32_t length = Le32(chunk + 4);
    if (platform::EqualsIgnoreCase(id, "FMT ")) {
      if (length > TdeWaveFormat::kBufferBytes || length < 16) Invalid();
      uint8_t bytes[TdeWaveFormat::kBufferBytes] = {};
      if (!in.read(reinterpret_cast<char*>(bytes), length)) Invalid();
      format_.SetBuffer(bytes, length);
      if (length & 1) in.ignore(1);
      have_format = true;
    } else if (platform::EqualsIgnoreCase(id, "DATA")) {
      data_position_ = in.tellg();
      data_length_ = length;
      have_data = true;
      if (!have_format) {
        in.seekg(static_cast<std::streamoff>(length) + (length & 1), std::ios::cur);
        if (!in) Invalid();
      }
    } else {
      in.seekg(static_cast<std::streamoff>(length) + (length & 1), std::ios::cur);
      if (!in) Invalid();
    }
  }
}

}  // namespace dravenly
