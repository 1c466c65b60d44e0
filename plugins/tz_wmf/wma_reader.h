#pragma once

// Decodes a Windows Media Audio file into PCM of the format the program's
// output device takes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tz_wmf {

struct PcmFormat {
  int sample_rate = 0;
  int channels = 0;
  int bits_per_sample = 0;  // 8 (unsigned), 16 or 32 (signed), interleaved
};

class WmaReader {
 public:
  static std::unique_ptr<WmaReader> Open(const std::string& path, const PcmFormat& output,
                                         std::string& error);
  ~WmaReader();
  WmaReader(const WmaReader&) = delete;
  WmaReader& operator=(const WmaReader&) = delete;

  // Seconds of audio the file says it holds; 0 when it does not say.
  double DurationSeconds() const;
  // Appends decoded PCM to `out` until it holds at least `want_bytes` or the
  // file ends. False on a decoding failure (`error` set); `end` once the
  // file is exhausted.
  bool Read(std::vector<uint8_t>& out, size_t want_bytes, bool& end, std::string& error);

 private:
  struct Impl;
  explicit WmaReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tz_wmf
