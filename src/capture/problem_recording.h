#pragma once

#include "core/folders.h"
#include "platform/ui_services.h"

namespace dravenly {

// TProblemRecordingDlg_: when a recording cannot be started the user is shown
// how to get it going, except while a received voice mail plays (nothing of
// theirs is lost then). Texts are translated as the dialog is made.
void ReportRecordingNotStarted(RecordingKind kind, platform::UiServices& ui);

}  // namespace dravenly
