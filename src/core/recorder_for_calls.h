#pragma once

#include <string>

#include "audio/recorder.h"
#include "skype/call_recorder.h"

namespace dravenly {

// The program's recorder as call tracking drives it: the audio room sits
// below the Skype link and cannot name its interface, so the two meet here.
class RecorderForCalls final : public CallRecorder {
 public:
  explicit RecorderForCalls(TOmbrelRecorder& recorder) : recorder_(recorder) {}

  bool StartRecording(const std::string& file_name, const std::string& raw_local_file,
                      const std::string& raw_far_file) override {
    return recorder_.StartRecording(file_name, raw_local_file, raw_far_file);
  }
  void StopRecording() override { recorder_.StopRecording(); }
  void TogglePause() override { recorder_.TogglePause(); }
  bool Recording() const override { return recorder_.Recording(); }
  std::string GetLastFileName() const override { return recorder_.GetLastFileName(); }
  std::string GetRawFolder() const override { return recorder_.GetRawFolder(); }
  bool RecordedAudio() const override { return recorder_.LastRecordingBytes() > 0; }
  void SetScope(int scope) override { recorder_.SetScope(scope); }
  void RestartSync() override { recorder_.RestartSync(); }

 private:
  TOmbrelRecorder& recorder_;
};

}  // namespace dravenly
