#pragma once

#include "core/identity.h"
#include "platform/message_loop.h"

namespace dravenly {

// Process-wide flags of start-up and shutdown.
extern bool GShuttingDown;   // entry points, timers and callbacks return at once
extern bool GQuitRequested;  // list and button handlers ignore events
extern bool GShutdownStarted;

// A wait for Skype gives up once the program is ending: the shutdown must not
// sit out an attach's minute.
inline bool EndingProgram() {
  return GShuttingDown || GQuitRequested;
}

// The Call Details window: target of the link's messages 1027 to 1031.
extern platform::WindowHandle GCallWindowFormHandle;

inline constexpr uint32_t kMsgRecordingStarted = 1027;
inline constexpr uint32_t kMsgCallDropped = 1028;  // wparam: the call id
inline constexpr uint32_t kMsgRecordingStopped = 1029;
inline constexpr uint32_t kMsgRefreshCallWindow = 1031;

// The application status as the parts below the windows read and set it, so
// that they take it as a collaborator instead of reaching for the global.
class AppStatusBoard {
 public:
  virtual ~AppStatusBoard() = default;
  virtual AppStatus Get() const = 0;
  virtual void Set(AppStatus status) = 0;
};

// The program's board: GAppStatus.
class GlobalAppStatus final : public AppStatusBoard {
 public:
  AppStatus Get() const override { return GAppStatus; }
  void Set(AppStatus status) override { GAppStatus = status; }
};

// Where the messages 1027 to 1031 for the Call Details window go.
class CallWindowPoster {
 public:
  virtual ~CallWindowPoster() = default;
  virtual void Post(uint32_t message, uintptr_t wparam) = 0;
};

// The program's poster: to GCallWindowFormHandle, nothing while the window
// does not exist.
class CallWindowFormPoster final : public CallWindowPoster {
 public:
  explicit CallWindowFormPoster(platform::MessageLoop& loop) : loop_(loop) {}
  void Post(uint32_t message, uintptr_t wparam) override {
    if (GCallWindowFormHandle) loop_.Post(GCallWindowFormHandle, message, wparam);
  }

 private:
  platform::MessageLoop& loop_;
};

}  // namespace dravenly
