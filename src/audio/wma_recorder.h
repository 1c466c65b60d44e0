#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "audio/recorder_file.h"
#include "audio/sound_channel.h"

namespace dravenly {

class TOmbrelRecorderForm_;

// The Windows Media encoder: the sound channel hands its chunks straight to
// this writer on its own thread, which passes the mixed ones (or the sides
// in stereo, with RecordSidesInStereo at the start) to the plugin and
// appends the raw ones to their PCM files. Start and stop run on the
// main thread; stop closes the channel (waiting for its thread) before the
// plugin stops, so the plugin never sees a chunk after that.
class TWMARecorder final : public SoundChunkSink {
 public:
  explicit TWMARecorder(TOmbrelRecorderForm_& form);
  ~TWMARecorder() override;
  TWMARecorder(const TWMARecorder&) = delete;
  TWMARecorder& operator=(const TWMARecorder&) = delete;

  // Throws when the plugin or a file cannot start; nothing stays open then.
  void StartRecording(const std::string& file_name, const std::string& raw_local_file,
                      const std::string& raw_far_file);
  void StopRecording();
  void TogglePause();
  void SetScope(int scope) { channel_.SetScope(scope); }

  bool Active() const { return active_; }
  bool Paused() const { return paused_; }
  const std::string& GetLastFileName() const { return last_file_name_; }
  const std::string& GetRawFolder() const { return raw_folder_; }

  // On the sound channel thread.
  void Deliver(SoundChunkKind kind, std::span<const int16_t> samples) override;

 private:
  void ProcessSample(std::span<const int16_t> samples);
  void CloseRawFiles();

  TOmbrelRecorderForm_& form_;
  TSkypeSoundChannel& channel_;
  std::string last_file_name_, raw_folder_;
  std::unique_ptr<TRecordingFile> raw_local_file_, raw_far_file_;
  std::atomic<bool> paused_{false};
  bool error_logged_ = false;  // the thread's, between a start and a stop
  bool active_ = false;
};

}  // namespace dravenly
