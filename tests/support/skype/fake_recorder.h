#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "skype/call_recorder.h"

namespace dravenly::testing {

// The recorder as call tracking and voice mails see it: writes a few bytes
// into the file it is given, so what happens to the file afterwards can be
// seen.
class FakeRecorder final : public CallRecorder {
 public:
  bool StartRecording(const std::string& file_name, const std::string& raw_local_file,
                      const std::string& raw_far_file) override {
    ++starts;
    if (refuse) return false;
    std::ofstream(file_name) << "audio";
    if (!raw_local_file.empty()) std::ofstream(raw_local_file) << "local";
    if (!raw_far_file.empty()) std::ofstream(raw_far_file) << "far";
    file_ = file_name;
    raw_folder_ =
        raw_local_file.empty() ? std::string() : std::filesystem::path(raw_local_file).parent_path().string();
    recording_ = true;
    return true;
  }
  void StopRecording() override {
    recording_ = false;
    ++stops;
  }
  void TogglePause() override { ++pauses; }
  bool Recording() const override { return recording_; }
  std::string GetLastFileName() const override { return file_; }
  std::string GetRawFolder() const override { return raw_folder_; }
  void SetScope(int scope) override { scopes.push_back(scope); }
  void RestartSync() override { ++restarts; }
  bool RecordedAudio() const override { return recorded_audio; }

  bool refuse = false;
  bool recorded_audio = true;
  int starts = 0, stops = 0, pauses = 0, restarts = 0;
  std::vector<int> scopes;

 private:
  bool recording_ = false;
  std::string file_;
  std::string raw_folder_;
};

}  // namespace dravenly::testing
