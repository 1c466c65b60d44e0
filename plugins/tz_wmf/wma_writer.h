#pragma once

// Writes Windows Media Audio 2 into an ASF file from the sound channel's
// PCM (48000 Hz, 16-bit, mono or the sides in stereo), keeping the file readable if the process
// dies (tz_wmf.h, "Crash safety").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "profile.h"

namespace tz_wmf {

class WmaWriter {
 public:
  static constexpr int kInputRate = 48000;

  // Creates (replaces) the file and writes the ASF header; nullptr and
  // `error` on failure. `input_channels` 2: the PCM comes interleaved, the
  // two sides of the call, for a stereo profile.
  static std::unique_ptr<WmaWriter> Create(const AudioProfile& profile, const std::string& path,
                                           std::string& error, int input_channels = 1);
  // Whether the encoder accepts the profile, without touching any file.
  static bool CanEncode(const AudioProfile& profile, std::string& error);
  ~WmaWriter();  // finishes the file when Finish was not called
  WmaWriter(const WmaWriter&) = delete;
  WmaWriter& operator=(const WmaWriter&) = delete;

  // `count` samples (of all channels; a partial frame's rest is dropped).
  bool Write(const int16_t* samples, size_t count, std::string& error);
  // Encodes what is buffered, writes the trailer and closes the file; a
  // recording that never got audio is left empty (zero bytes).
  bool Finish(std::string& error);

 private:
  struct Impl;
  explicit WmaWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tz_wmf
