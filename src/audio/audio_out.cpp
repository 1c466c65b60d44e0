/*
 * Implements the lifecycle and buffer pool shared by audio devices, and the wave output device
 * built on them. Open and Close run the user hooks around DoOpen and DoClose and flip the active
 * flag. For output, a block goes from Play or AudioReceived either straight to PlayPcm or through
 * a decoding convertor, whose output DecodedSink hands to PlayPcm. PlayPcm copies the block into a
 * pooled buffer, holds back the first blocks as pre-roll, and then writes the queued and new
 * blocks in order. The device's completion callback runs BufferDone, which reports the block as
 * played and returns its buffer to the pool.
 */
#include "audio/audio_out.h"

#include <algorithm>
#include <cstring>

#include "audio/acm_errors.h"
#include "core/diagnostic_log.h"

namespace dravenly {
namespace {

constexpr const char* kPlayError = "Error playing buffer.";
constexpr const char* kPauseError = "An error occurred whilst trying to pause an output device";
constexpr const char* kRestartError = "An error occurred whilst trying to restart an output device";

// Raises `operation`'s text with the reason the device gave.
[[noreturn]] void RaiseDeviceError(const std::string& operation, const std::string& reason) {
  throw EACMAudioOutError(operation + "\n" + reason);
}

}  // namespace

// Devices in general.

void TdeAudioIO::RequireActive() const {
  if (!active_) throw EACMAudioIOError("Cannot perform this action while not active.");
}

void TdeAudioIO::RequireInactive() const {
  if (active_) throw EACMAudioIOError("Cannot perform this action while active.");
}

void TdeAudioIO::Open() {
  // Opening an open device does nothing, so the hooks never fire twice. active_ is set only after
  // DoOpen returns, so a DoOpen that throws leaves the device inactive and AfterOpen unfired.
  if (active_) return;
  if (BeforeOpen) BeforeOpen();
  DoOpen();
  active_ = true;
  if (AfterOpen) AfterOpen();
}

void TdeAudioIO::Close() {
  if (!active_) return;
  if (BeforeClose) BeforeClose();
  DoClose();
  active_ = false;
  // Emptying the pool here means a reopened device starts with no spare buffers.
  free_.clear();
  if (AfterClose) AfterClose();
}

void TdeAudioIO::SetFormat(const TdeWaveFormat& format) {
  RequireInactive();
  FFormat.Assign(format);
}

// Example: with free buffers of 2048, 4096 and 8192 bytes, a request for 3000 skips 2048 and
// returns the 4096 buffer without resizing it. A request for 2048 stops at the exact match.
std::unique_ptr<std::vector<uint8_t>> TdeAudioIO::TakeBuffer(size_t bytes) {
  auto best = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if ((*it)->size() < bytes) continue;
    if (best == free_.end() || (*it)->size() < (*best)->size()) best = it;
    if ((*it)->size() == bytes) break;
  }
  if (best == free_.end()) return std::make_unique<std::vector<uint8_t>>(bytes);
  auto buffer = std::move(*best);
  free_.erase(best);
  return buffer;
}

void TdeAudioIO::ReturnBuffer(std::unique_ptr<std::vector<uint8_t>> buffer) {
  if (buffer) free_.push_back(std::move(buffer));
}

// The output device.

TdeAudioOut::TdeAudioOut(platform::MessageLoop& loop) : loop_(loop) {
  FBufferCount = 0;
}

TdeAudioOut::~TdeAudioOut() {
  try {
    Close();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TdeAudioOut: closing failed: ") + error.what());
  }
}

void TdeAudioOut::SetDeviceId(int device) {
  RequireInactive();
  FDeviceId = device;
}

void TdeAudioOut::SetMaximumBuffers(int maximum) {
  RequireInactive();
  FMaximumBuffers = maximum;
}

void TdeAudioOut::DoOpen() {
  FBuffersInDevice = 0;
  // Pre-roll restarts on each open. With a count of 4, blocks 1 to 4 wait in queued_, and block 5
  // sends all five.
  FPreRoll = FBufferCount;
  failure_.clear();
  queued_.clear();
  pcm_format_.Assign(FFormat);
  to_pcm_.reset();
  // For a compressed format, the device is opened in the PCM format the platform suggests, and the
  // convertor decodes into that format.
  if (FFormat.FormatTag() != platform::kWaveFormatPcm) {
    const auto pcm = platform::SuggestPcmFormat(FFormat.Info());
    if (!pcm) throw EACMAudioOutError(AcmErrorText(32, "Error opening audio device for output."));
    pcm_format_ = TdeWaveFormat::FromInfo(*pcm);
    to_pcm_ = std::make_unique<TdeAudioConvertor>();
    to_pcm_->SetFormatIn(FFormat);
    to_pcm_->SetFormatOut(pcm_format_);
    decoded_.SetAudioSource(&to_pcm_->Output());
    to_pcm_->Open();
  }
  try {
    device_ = platform::OpenWaveOut(loop_, FDeviceId, pcm_format_.Info(),
                                    [this](const std::string& reason) { DeviceFailed(reason); });
  } catch (const std::exception& error) {
    // Drops the decoder so that a failed open leaves nothing behind; active_ stays false because
    // Open is left by the exception.
    to_pcm_.reset();
    throw EACMAudioOutError(std::string("Error opening audio device for output.\n") + error.what());
  }
}

void TdeAudioOut::DoClose() {
  if (to_pcm_) {
    to_pcm_->Close();  // what the decoder still holds is played... into a device that is going
    to_pcm_.reset();
  }
  // What the device drops was not heard: it goes back unreported.
  closing_ = true;
  if (device_) device_->Reset();
  closing_ = false;
  queued_.clear();
  device_.reset();
  FBuffersInDevice = 0;
}

void TdeAudioOut::DeviceFailed(const std::string& reason) {
  failure_ = reason;
  FBuffersInDevice = 0;  // lost with the device
  const EACMAudioOutError error(std::string(kPlayError) + "\n" + reason);
  if (OnError) {
    OnError(error);
  } else {
    WriteLog(1, std::string("TdeCustomAudioOut: ") + error.what());
  }
}

void TdeAudioOut::Pause(bool paused) {
  RequireActive();
  // Asking for the current state makes no device call and raises nothing, even after a failure.
  if (paused == FPaused) return;
  const char* operation = paused ? kPauseError : kRestartError;
  if (!failure_.empty()) RaiseDeviceError(operation, failure_);
  try {
    paused ? device_->Pause() : device_->Restart();
  } catch (const std::runtime_error& error) {
    RaiseDeviceError(operation, error.what());
  }
  // FPaused changes only after the device call succeeded.
  FPaused = paused;
}

void TdeAudioOut::AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) {
  // SetFormat requires an inactive device, hence the Close before it; the following Open reopens
  // the device in the new format.
  if (!(format == FFormat)) {
    Close();
    SetFormat(format);
  }
  Open();
  Play(data, length);
}

void TdeAudioOut::Play(const uint8_t* data, size_t length) {
  RequireActive();
  if (to_pcm_) {
    to_pcm_->Convert(data, length);
  } else {
    PlayPcm(data, length);
  }
}

void TdeAudioOut::PlayPcm(const uint8_t* data, size_t length) {
  // Empty blocks and a missing device are ignored. Once the device has failed, every block raises
  // the stored reason.
  if (length == 0 || !device_) return;
  if (!failure_.empty()) RaiseDeviceError(kPlayError, failure_);
  // Once pre-roll is over, a block that arrives while the device holds the maximum (for example 8
  // of 8) is dropped, not queued. During pre-roll the limit does not apply.
  if (FPreRoll == 0 && FMaximumBuffers > 0 && FBuffersInDevice >= FMaximumBuffers) return;
  auto block = std::make_shared<Block>(Block{TakeBuffer(length), length});
  std::memcpy(block->buffer->data(), data, length);
  if (BeforePlay) BeforePlay(block->buffer->data(), length);
  if (FPreRoll > 0) {
    --FPreRoll;
    queued_.push_back(std::move(block));
    return;
  }
  // Queued pre-roll blocks are written first, so the device gets blocks in the order they arrived.
  while (!queued_.empty()) {
    auto next = std::move(queued_.front());
    queued_.pop_front();
    WriteToDevice(std::move(next));
  }
  WriteToDevice(std::move(block));
}

void TdeAudioOut::WriteToDevice(std::shared_ptr<Block> block) {
  // The callback keeps the block's shared pointer, so the buffer lives until the device is done
  // with it. The weak alive_ token makes a callback that runs after destruction do nothing.
  ++FBuffersInDevice;
  try {
    device_->Write({block->buffer->data(), block->length}, [this, block, alive = std::weak_ptr<int>(alive_)] {
      if (alive.expired()) return;
      BufferDone(*block);
    });
  } catch (const std::runtime_error& error) {
    // A refused write takes back the count and returns the buffer to the pool before raising.
    --FBuffersInDevice;
    ReturnBuffer(std::move(block->buffer));
    RaiseDeviceError(kPlayError, error.what());
  }
}

void TdeAudioOut::BufferDone(Block& block) {
  --FBuffersInDevice;
  if (closing_) return;
  try {
    played_.Emit(pcm_format_, block.buffer->data(), block.length);
    if (OnAudioPlayed) OnAudioPlayed(block.buffer->data(), block.length);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TdeCustomAudioOut.DoHeaderPlayed raised Exception: ") + error.what());
  }
  // Buffers go back to the pool only while the device is active. After Close, a buffer is freed
  // with its block, because Close emptied the pool.
  if (Active()) ReturnBuffer(std::move(block.buffer));
}

int DeviceForSkypeName(const std::vector<platform::WaveOutDeviceName>& devices,
                       std::string_view skype_device) {
  // An empty name, or a name that matches none of the devices, yields the mapper.
  if (skype_device.empty()) return platform::kWaveMapper;
  return platform::MatchWaveOutDevice(devices, skype_device).value_or(platform::kWaveMapper);
}

void SelectSkypeDevice(TdeAudioOut& out, std::string_view skype_device) {
  // An empty name skips listing the devices. SetDeviceId throws if `out` is active.
  out.SetDeviceId(skype_device.empty() ? platform::kWaveMapper
                                       : DeviceForSkypeName(platform::ListWaveOutDevices(), skype_device));
}

}  // namespace dravenly
