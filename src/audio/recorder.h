#pragma once

#include <memory>
#include <string>

#include "audio/recorder_form.h"
#include "audio/wma_recorder.h"

namespace dravenly {

// The one recorder the Skype link drives: start and stop over whichever
// encoder the EncodingIsACM option chooses when a recording starts (the
// audio manager's into a RIFF file, or the Windows Media plugin's). It
// keeps the call recorder's operations; the link, which sits above this
// room, reaches it through an adapter made where both are seen.
class TOmbrelRecorder {
 public:
  // `timing` null: the machine's clocks and real sleeps.
  explicit TOmbrelRecorder(platform::MessageLoop& loop, SoundChannelTiming* timing = nullptr);
  ~TOmbrelRecorder();
  TOmbrelRecorder(const TOmbrelRecorder&) = delete;
  TOmbrelRecorder& operator=(const TOmbrelRecorder&) = delete;

  // The raw names may be empty (none); false when the recording could not start.
  bool StartRecording(const std::string& file_name, const std::string& raw_local_file,
                      const std::string& raw_far_file);
  void StopRecording();
  void TogglePause();
  void SetScope(int scope);
  void RestartSync() { form_.RestartSync(); }
  bool Recording() const { return recording_; }
  // Only a running recording is paused.
  bool Paused() const;

  std::string GetLastFileName() const;
  std::string GetRawFolder() const;
  // Audio taken in by the running recording, or by the last one at its stop.
  int64_t LastRecordingBytes();
  TRecMonChannel* GetRecMonChannel() { return form_.GetRecMonChannel(); }
  TOmbrelRecorderForm_& RecorderForm() { return form_; }

 private:
  TOmbrelRecorderForm_ form_;
  TWMARecorder wma_{form_};
  bool recording_ = false;
  bool acm_in_use_ = true;  // chosen at each start
  int64_t stopped_recording_bytes_ = 0;
};

}  // namespace dravenly
