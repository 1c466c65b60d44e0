#pragma once

#include <string>

namespace dravenly {

// The recorder as call tracking and voice mails drive it: one recorder
// serves every call, started when a recording begins and stopped when the
// last active call ends. Whoever makes them hands in the program's recorder
// behind this interface (the audio room sits below and cannot see it).
class CallRecorder {
 public:
  virtual ~CallRecorder() = default;
  // The encoded file and the two raw side files (empty: none); false when
  // the recording could not start.
  virtual bool StartRecording(const std::string& file_name, const std::string& raw_local_file,
                              const std::string& raw_far_file) = 0;
  virtual void StopRecording() = 0;
  virtual void TogglePause() = 0;
  virtual bool Recording() const = 0;
  // The file being (or last) written, and its raw sides' folder (empty:
  // none).
  virtual std::string GetLastFileName() const = 0;
  virtual std::string GetRawFolder() const = 0;
  // False when the running or last recording took in no audio at all.
  virtual bool RecordedAudio() const { return true; }
  // 1 = the local side only, 2 = both sides, 3 = the far side only.
  virtual void SetScope(int scope) = 0;
  // Both sides are brought in step again (a hold, a call joining).
  virtual void RestartSync() = 0;
};

}  // namespace dravenly
