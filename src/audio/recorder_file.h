#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/riff_file.h"
#include "audio/wave_format.h"
#include "platform/output_file.h"

namespace dravenly {

// One file of a recording: a RIFF/WAVE writer on a file it creates
// (replacing one of that name). The first write that fails (a full disk, a
// file size limit) ends the file where it stands: its header keeps the
// lengths of its last good second, so what was written plays; the failure
// is logged once and the rest of the recording goes on without this file.
// A file that has lost its name (its folder removed mid-call) fails the
// same way, noticed within a second of audio.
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
  // 64 KiB: the default 8 KiB meant a write call for every 85 ms of 48 kHz
  // audio; with this the lengths' update each second is most of the calls.
  static constexpr size_t kStreamBufferBytes = 64 * 1024;
  std::unique_ptr<platform::OutputFile> file_;
  std::unique_ptr<TdeRIFFAudioWriter> writer_;
  uint64_t bytes_per_name_check_;  // about a second of audio
  uint64_t unchecked_bytes_ = 0;
  bool failed_ = false;

  void Fail(const std::string& reason);
};

}  // namespace dravenly
