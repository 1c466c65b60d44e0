#pragma once

namespace dravenly {

// The user's answer in the modal "Stop Recording" dialog; closing it any
// other way is Keep.
enum class StopRecordingChoice { KeepAndPause = 0, Discard = 1 };

// What the call window handler asks of the window above it: the form
// implements it, tests script it. Everything the window shows comes from the
// handler's getters (TCallWindowHandler::Display and the list).
class CallWindowView {
 public:
  virtual ~CallWindowView() = default;

  // Brings every control up to date from the handler.
  virtual void Refresh() = 0;
  // A recording started (poll often) or stopped (poll seldom, clear the
  // statistics, update once, refresh).
  virtual void RecordingStarted() = 0;
  virtual void RecordingStopped() = 0;
  // The modal "Stop Recording" dialog.
  virtual StopRecordingChoice AskHowToStopRecording() = 0;
};

}  // namespace dravenly
