#include "audio/recording_player.h"

#include <algorithm>

#include "audio/riff_file.h"
#include "core/diagnostic_log.h"

namespace dravenly {

TRecordingPlayer::TRecordingPlayer(platform::MessageLoop& loop, int device) : loop_(loop), device_(device) {}

TRecordingPlayer::~TRecordingPlayer() {
  Stop();
}

void TRecordingPlayer::Play(const std::string& path) {
  Stop();
  file_ = std::ifstream(path, std::ios::binary);
  if (!file_) throw std::runtime_error("Cannot open " + path);
  const TRiffReader reader(file_);
  const TdeWaveFormat& format = reader.format();
  const size_t align = std::max<size_t>(format.BlockAlign(), 1);
  // A quarter second, in whole blocks of the format.
  block_bytes_ = std::max(align, (format.AvgBytesPerSec() / 4) / align * align);
  block_.resize(block_bytes_);
  file_.seekg(reader.data_position());
  // A file still being written (or cut short) says less or more than it
  // holds: the file decides.
  left_ = reader.data_length();
  out_ = std::make_unique<TdeAudioOut>(loop_);
  out_->SetDeviceId(device_);
  out_->SetBufferCount(0);
  out_->SetFormat(format);
  out_->OnAudioPlayed = [this](const uint8_t*, size_t) { Feed(); };
  out_->OnError = [this](const EACMAudioOutError& error) {
    failure_ = error.what();
    WriteLog(1, "TRecordingPlayer: playback failed: " + failure_);
    playing_ = false;
  };
  out_->Open();
  failure_.clear();
  playing_ = true;
  Feed();
}

void TRecordingPlayer::Feed() {
  if (!playing_ || !out_) return;
  while (left_ > 0 && out_->BuffersInDevice() < kBlocksAhead) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left_, block_bytes_));
    file_.read(reinterpret_cast<char*>(block_.data()), static_cast<std::streamsize>(wanted));
    const size_t got = static_cast<size_t>(file_.gcount());
    left_ = got < wanted ? 0 : left_ - got;
    if (got == 0) break;
    out_->Play(block_.data(), got);
    if (!playing_) return;  // the device failed
  }
  if (left_ == 0 && out_->BuffersInDevice() == 0) playing_ = false;
}

void TRecordingPlayer::Stop() {
  playing_ = false;
  if (out_) {
    out_->OnAudioPlayed = nullptr;
    if (out_->Active()) out_->Close();
    out_.reset();
  }
  file_.close();
}

}  // namespace dravenly
