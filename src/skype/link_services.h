#pragma once

#include "core/app_globals.h"

namespace dravenly {

class CallRecorder;
class TOmbrelHelper;
class TOmbrelOutlookHelper;
class TRecMonChannel;

// The program's objects the Skype link works with, handed in by whoever
// makes the link: the program wires its own (GAppStatus, the Call Details
// window, GOmbrelHelper, GConversationRecords), tests their fakes. A tool
// without settings or records leaves those null.
struct SkypeLinkServices {
  AppStatusBoard& app_status;
  CallWindowPoster& call_window;
  TOmbrelHelper* settings = nullptr;        // the credit seen last, the warning switch
  TOmbrelOutlookHelper* records = nullptr;  // the own name and address, the credit warning
  CallRecorder* recorder = nullptr;         // null: calls are followed, never recorded
  TRecMonChannel* rec_mon = nullptr;        // null: the Call Details window is not told
};

}  // namespace dravenly
