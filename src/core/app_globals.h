#pragma once

#include "platform/message_loop.h"

namespace dravenly {

// Process-wide flags of start-up and shutdown.
extern bool GShuttingDown;   // entry points, timers and callbacks return at once
extern bool GQuitRequested;  // list and button handlers ignore events
extern bool GShutdownStarted;

// The Call Details window: target of the link's messages 1027 to 1031.
extern platform::WindowHandle GCallWindowFormHandle;

inline constexpr uint32_t kMsgRecordingStarted = 1027;
inline constexpr uint32_t kMsgCallDropped = 1028;  // wparam: the call id
inline constexpr uint32_t kMsgRecordingStopped = 1029;
inline constexpr uint32_t kMsgRefreshCallWindow = 1031;

}  // namespace dravenly
