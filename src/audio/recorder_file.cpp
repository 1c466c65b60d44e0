#include "audio/recorder_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/acm_errors.h"
#include "core/diagnostic_log.h"

namespace dravenly {

TRecordingFile::TRecordingFile(const std::string& path, const TdeWaveFormat& format, std::string failure_text)
    : path_(path), failure_text_(std::move(failure_text)) {
  file_ = platform::OutputFile::Create(path, kStreamBufferBytes);
  if (!file_)
    throw EACMAudioStreamError("Cannot create the file " + path + ": " + std::strerror(errno) + ".");
  writer_ = std::make_unique<TdeRIFFAudioWriter>(file_->stream(), format);
  constexpr uint64_t kFallbackBytesPerSecond = 96000, kLeastBytes = 1000;
  bytes_per_name_check_ = format.AvgBytesPerSec() ? std::max<uint64_t>(format.AvgBytesPerSec(), kLeastBytes)
                                                  : kFallbackBytesPerSecond;
}

TRecordingFile::~TRecordingFile() {
  writer_.reset();  // completes the lengths (a failure there is logged)
}

bool TRecordingFile::Write(const uint8_t* data, size_t length) {
  if (failed_) return false;
  try {
    writer_->Write(data, length);
  } catch (const std::exception& error) {
    Fail(error.what());
    return false;
  }
  unchecked_bytes_ += length;
  if (unchecked_bytes_ >= bytes_per_name_check_) {
    unchecked_bytes_ = 0;
    if (!file_->StillNamed()) {
      Fail("Cannot write to " + path_ + ": the file was removed");
      return false;
    }
  }
  return true;
}

void TRecordingFile::Fail(const std::string& reason) {
  failed_ = true;
  WriteLog(1, failure_text_ + reason);
  // The header stays as it was last made true, and finishing (which would
  // only fail again on a broken stream) is skipped.
  try {
    writer_->Finish();
  } catch (const std::exception&) {
  }
}

}  // namespace dravenly
