#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/translate.h"
#include "platform/ole_date.h"

namespace dravenly {

// What the health step of one statistics update knows.
struct WarningInputs {
  bool recording = false, paused = false;
  std::string shown_call_id;
  uint64_t now_ms = 0;                // a monotonic tick
  platform::OleDate now, start_time;  // for "running for more than 4 seconds" (rounded seconds)
  bool local_side_changed_since_start =
      false;                      // the local side's level tick changed after the recording began
  bool capture_injected = true;   // the capture library is in Skype
  bool recording_failed = false;  // GRecordingFailed
  bool memory_error = false;
  int buffer_pct = 0;
  std::optional<uint64_t> last_audio_activity_ms;
};

struct WarningAction {
  enum class Balloon { Leave, Show, Hide } balloon = Balloon::Leave;
  std::string text;      // translated, when Show; title "Recording Warning", warning icon, 60 s
  bool hang_up = false;  // the one preventative hang-up
};

// The recording warnings of the Call Details window: at most one tray
// balloon per update, after 20 s of monitoring a call, and the one
// preventative hang-up of a call whose microphone stays silent.
class RecordingWarnings {
 public:
  // Marked for the catalogs; the window translates it when it shows the balloon.
  static constexpr const char* kBalloonTitle = TrNoop("Recording Warning").data();
  static constexpr int kBalloonTimeoutMs = 60000;

  WarningAction Step(const WarningInputs& in);

 private:
  bool poor_shown_ = false;
  bool fair_shown_ = false;
  bool failure_shown_ = false;
  std::string monitored_id_;
  bool no_hang_up_logged_ = false;
  uint64_t monitoring_start_ms_ = 0;
  bool monitoring_ = false;
  std::optional<uint64_t> last_memory_warning_ms_;
  std::optional<uint64_t> last_no_audio_warning_ms_;
  // Once per program: a second silent call is logged, never hung up.
  bool preventative_hang_up_done_ = false;
};

}  // namespace dravenly
