#pragma once

#include <QDialog>

#include "callwindow/call_window_view.h"

namespace dravenly {

// "Stop Recording": keep what was recorded and pause, or throw it away.
// Closing it any other way keeps the recording.
class TStopTypeDialog_ final : public QDialog {
 public:
  explicit TStopTypeDialog_(QWidget* parent = nullptr);

  // Runs the dialog modally and returns the user's answer.
  StopRecordingChoice Ask();
};

}  // namespace dravenly
