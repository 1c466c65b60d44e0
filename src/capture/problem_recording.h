#pragma once

#include "platform/ui_services.h"

namespace dravenly {

// What a recording was started for: a call, the playback of a received voice
// mail, or the user recording a voice mail.
enum class RecordingKind { Call = 0, VoiceMailPlayback = 2, VoiceMailRecording = 3 };

// TProblemRecordingDlg_: when a recording cannot be started the user is shown
// how to get it going, except while a received voice mail plays (nothing of
// theirs is lost then). Texts are translated as the dialog is made.
void ReportRecordingNotStarted(RecordingKind kind, platform::UiServices& ui);

}  // namespace dravenly
