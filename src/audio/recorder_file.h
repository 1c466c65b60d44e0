#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "audio/riff_file.h"
#include "audio/wave_format.h"

namespace dravenly {

// One file of a recording: a RIFF/WAVE writer on a file it creates
// (replacing one of that name). The first write that fails (a full disk, a
// file size limit) ends the file where it stands: its header keeps the
// lengths of its last good second, so what was written plays; the failure
// is logged once and the rest of the recording goes on without this file.
class TRecordingFile {
 public:
  // `failure_text` starts the one log line of a failed write. Throws
  // EACMAudioStreamError when the file cannot be created.
  TRecordingFile(const std::string& path, const TdeWaveFormat& format, std::string failure_text);
  ~TRecordingFile();
  TRecordingFile(const TRecordingFile&) = delete;
  TRecordingFile& operator=(const TRecordingFile&) = delete;

  // False once the file has failed (this write or an earlier one).
  bool Write(const uint8_t* data, size_t length);
  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string failure_text_;
  // The stream's buffer, declared before it so it outlives it. 64 KiB: the
  // default 8 KiB meant a write call for every 85 ms of 48 kHz audio; with
  // this the lengths' update each second is most of the calls.
  static constexpr size_t kStreamBufferBytes = 64 * 1024;
  std::unique_ptr<char[]> stream_buffer_ = std::make_unique<char[]>(kStreamBufferBytes);
  std::ofstream out_;
  std::unique_ptr<TdeRIFFAudioWriter> writer_;
  bool failed_ = false;
};

}  // namespace dravenly
