#include "capture/capture_start.h"

#include <system_error>

#include "capture/brellow_ramp.h"
#include "capture/conveyor_ramp.h"
#include "capture/rec_mon_channel.h"
#include "core/diagnostic_log.h"

namespace dravenly {

void ResetCaptureStateAtStart() {
  GBrellowOnRamp().SetRecSignalActive(false);
  TConveyorOffRamp conveyor;
  if (conveyor.is_open()) conveyor.SetReaderActive(false);
  try {
    TRecMonChannel().ClearRecordingActive();
  } catch (const std::system_error& error) {
    WriteLog(1, std::string("ResetCaptureStateAtStart: the recording monitor record cannot be opened: ") +
                    error.what());
  }
}

}  // namespace dravenly
