#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "platform/message_loop.h"
#include "platform/wave_out.h"

namespace dravenly {

// Plays a recording (a RIFF file of PCM or MPEG Layer-3, as the recorder
// writes them) on an output device, a quarter second at a time, reading on
// as the device takes it: memory stays small however long the call was.
// Loop thread only.
class TRecordingPlayer {
 public:
  explicit TRecordingPlayer(platform::MessageLoop& loop, int device = platform::kWaveMapper);
  ~TRecordingPlayer();
  TRecordingPlayer(const TRecordingPlayer&) = delete;
  TRecordingPlayer& operator=(const TRecordingPlayer&) = delete;

  // Starts playing; throws std::runtime_error (EACMAudioReadError for a
  // file that is no RIFF audio) when it cannot.
  void Play(const std::string& path);
  void Stop();
  // Until the last block was heard, or Stop, or the device failed.
  bool Playing() const { return playing_; }
  const std::string& Failure() const { return failure_; }

 private:
  static constexpr int kBlocksAhead = 4;
  void Feed();

  platform::MessageLoop& loop_;
  int device_;
  std::unique_ptr<TdeAudioOut> out_;
  std::ifstream file_;
  uint64_t left_ = 0;  // bytes of data not yet read
  size_t block_bytes_ = 0;
  std::vector<uint8_t> block_;
  bool playing_ = false;
  std::string failure_;
};

}  // namespace dravenly
