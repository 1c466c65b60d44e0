// The null device: plays in real time into nothing, on the loop's clock, so
// a test's virtual time plays a minute in microseconds.
#include <deque>

#include "platform/wave_out.h"

namespace dravenly::platform {
namespace {

// Plays nothing and times each buffer by its length on timer 1 of its own window. Only the front
// buffer's timer runs.
class NullWaveOut final : public WaveOutDevice {
 public:
  NullWaveOut(MessageLoop& loop, const WaveFormatInfo& format)
      : loop_(loop), bytes_per_second_(format.avg_bytes_per_sec ? format.avg_bytes_per_sec : 1) {
    window_ = loop_.CreateWindow([this](const Message& message) {
      if (message.id == kWmTimer) Played();
      return intptr_t{0};
    });
  }
  ~NullWaveOut() override { loop_.DestroyWindow(window_); }

  void Write(std::span<const uint8_t> data, Done done) override {
    // Only the length is kept, turned into play time: 8000 bytes at 16000 bytes per second wait
    // 500 ms.
    queue_.push_back({static_cast<uint32_t>(data.size() * 1000 / bytes_per_second_), std::move(done)});
    // Only a buffer written to an empty queue starts the timer; later ones are started by Played.
    if (queue_.size() == 1 && !paused_) StartNext();
  }
  void Pause() override {
    paused_ = true;
    loop_.KillTimer(window_, 1);
  }
  void Restart() override {
    if (!paused_) return;
    paused_ = false;
    // The front buffer starts again with its full duration, not what was left of it.
    if (!queue_.empty()) StartNext();
  }
  void Reset() override {
    loop_.KillTimer(window_, 1);
    // Moved out first, so a done callback that writes again fills the fresh queue and not the one
    // being walked.
    auto dropped = std::move(queue_);
    queue_.clear();
    for (auto& buffer : dropped) buffer.done();
  }

 private:
  struct Buffer {
    uint32_t duration_ms;
    Done done;
  };
  // At least 10 ms, so even a tiny buffer waits on the loop's clock.
  void StartNext() { loop_.SetTimer(window_, 1, std::max<uint32_t>(queue_.front().duration_ms, 10)); }
  void Played() {
    loop_.KillTimer(window_, 1);
    if (queue_.empty()) return;
    Done done = std::move(queue_.front().done);
    queue_.pop_front();
    // The next timer starts before done runs, so the callback sees a consistent device and may
    // Write, Pause or Reset.
    if (!queue_.empty() && !paused_) StartNext();
    done();
  }

  MessageLoop& loop_;
  uint32_t bytes_per_second_;
  WindowHandle window_;
  std::deque<Buffer> queue_;
  bool paused_ = false;
};

}  // namespace

std::unique_ptr<WaveOutDevice> OpenNullWaveOut(MessageLoop& loop, const WaveFormatInfo& pcm_format) {
  return std::make_unique<NullWaveOut>(loop, pcm_format);
}

std::unique_ptr<WaveOutDevice> OpenWaveOut(MessageLoop& loop, int device, const WaveFormatInfo& pcm_format,
                                           WaveOutDevice::Failed failed) {
  // Every other index, the mapper included, goes to the sound server.
  if (device == kNullWaveDevice) return OpenNullWaveOut(loop, pcm_format);
  return OpenPulseWaveOut(loop, device, pcm_format, std::move(failed));
}

}  // namespace dravenly::platform
