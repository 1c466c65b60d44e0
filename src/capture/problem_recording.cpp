#include "capture/problem_recording.h"

#include "core/identity.h"
#include "core/translate.h"

namespace dravenly {

void ReportRecordingNotStarted(RecordingKind kind, platform::UiServices& ui) {
  if (kind == RecordingKind::VoiceMailPlayback) return;
  ui.ShowProblemRecording({Tr("How to get recording going"), Tr("There was a problem starting the recorder."),
                           Tr("Click here to see how to resolve this issue."), GWebRoot + "/recprob"});
}

}  // namespace dravenly
