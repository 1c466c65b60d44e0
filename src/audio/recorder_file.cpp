#include "audio/recorder_file.h"

#include "audio/acm_errors.h"
#include "core/diagnostic_log.h"

namespace dravenly {

TRecordingFile::TRecordingFile(const std::string& path, const TdeWaveFormat& format, std::string failure_text)
    : path_(path), failure_text_(std::move(failure_text)) {
  out_.rdbuf()->pubsetbuf(stream_buffer_.get(), kStreamBufferBytes);  // before open, or it is ignored
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) throw EACMAudioStreamError("Cannot create the file " + path + ".");
  writer_ = std::make_unique<TdeRIFFAudioWriter>(out_, format);
}

TRecordingFile::~TRecordingFile() {
  writer_.reset();  // completes the lengths (a failure there is logged)
}

bool TRecordingFile::Write(const uint8_t* data, size_t length) {
  if (failed_) return false;
  try {
    writer_->Write(data, length);
    return true;
  } catch (const std::exception& error) {
    failed_ = true;
    WriteLog(1, failure_text_ + error.what());
    // The stream is broken: the header stays as it was last made true, and
    // finishing (which would only fail again) is skipped.
    try {
      writer_->Finish();
    } catch (const std::exception&) {
    }
    return false;
  }
}

}  // namespace dravenly
