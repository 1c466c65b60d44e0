#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "platform/message_loop.h"

namespace dravenly {

// The local recording pulse: while a recording takes in audio, the user
// hears "RecPulse.wav" (from the program's audio folder) now and then, so
// they know it runs. Looked at 2 s after the start, then each second while
// nothing new was recorded, and 15 s after each pulse.
class TRecPulse {
 public:
  static constexpr uint32_t kFirstLookMs = 2000;
  static constexpr uint32_t kIdleLookMs = 1000;
  static constexpr uint32_t kAfterPulseMs = 15000;

  // `bytes_recorded` reads the sound channel's count; `device` is the
  // output device (the mapper unless a test names the null device).
  TRecPulse(platform::MessageLoop& loop, std::function<int64_t()> bytes_recorded,
            int device = platform::kWaveMapper);
  ~TRecPulse();
  TRecPulse(const TRecPulse&) = delete;
  TRecPulse& operator=(const TRecPulse&) = delete;

  void Start();
  void Stop();
  bool Running() const { return running_; }
  // Pulses played since the program started.
  int plays() const { return plays_; }
  // The file played; the audio folder's unless set.
  void SetFile(std::string path) { file_ = std::move(path); }

 private:
  void OnTimer();
  void Play();

  platform::MessageLoop& loop_;
  std::function<int64_t()> bytes_recorded_;
  int device_;
  std::string file_;
  platform::WindowHandle window_;
  bool running_ = false;
  int64_t largest_bytes_seen_ = 0;
  int plays_ = 0;
  std::vector<uint8_t> sound_;  // the file's data, read at the first pulse
  std::unique_ptr<TdeAudioOut> player_;
};

}  // namespace dravenly
