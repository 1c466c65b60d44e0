#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "audio/audio_chain.h"
#include "audio/wave_format.h"

namespace dravenly {

// Writes a RIFF/WAVE file from the stream's current position: the header
// goes out just before the first data, and the two lengths are filled in by
// Finish (or the destructor). While it writes, the lengths are brought up to
// date (and the data handed to the system) after every second of audio, so a
// program killed mid-call leaves a file that plays all but its last second.
// Lengths past 4 GiB stay at the largest that fits. A writer that never got
// data writes nothing; data of odd length gets its pad byte at the end.
// "fmt " holds 16 bytes for PCM, else 18 + the extra size. As an observer
// it writes what its source emits; a block in another format than the
// file's is refused with EACMAudioStreamError.
class TdeRIFFAudioWriter : public TdeAudioObserver {
 public:
  TdeRIFFAudioWriter(std::ostream& out, const TdeWaveFormat& format);
  ~TdeRIFFAudioWriter() override;
  TdeRIFFAudioWriter(const TdeRIFFAudioWriter&) = delete;
  TdeRIFFAudioWriter& operator=(const TdeRIFFAudioWriter&) = delete;

  void Write(const uint8_t* data, size_t length);
  void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) override;
  void Finish();
  uint64_t data_bytes() const { return data_bytes_; }

 private:
  void WriteLengths();

  std::ostream& out_;
  TdeWaveFormat format_;
  std::streampos start_ = -1;
  uint32_t format_bytes_ = 0;
  uint64_t data_bytes_ = 0;
  uint32_t bytes_per_update_;  // a second of audio
  uint64_t next_update_ = 0;   // on whole seconds, whatever the blocks
  bool header_written_ = false;
  bool finished_ = false;
};

// Reads a RIFF/WAVE file's format and where its data lies. Throws
// EACMAudioReadError("Invalid file format.") for anything else.
class TRiffReader {
 public:
  explicit TRiffReader(std::istream& in);

  const TdeWaveFormat& format() const { return format_; }
  std::streampos data_position() const { return data_position_; }
  uint32_t data_length() const { return data_length_; }

 private:
  TdeWaveFormat format_;
  std::streampos data_position_ = 0;
  uint32_t data_length_ = 0;
};

}  // namespace dravenly
