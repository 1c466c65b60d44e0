#pragma once

#include "platform/desktop_windows.h"
#include "platform/message_loop.h"
#include "platform/ole_date.h"
#include "skype/skype_handler.h"

namespace dravenly {

// A small attacher of its own for the guides that help the user allow the
// program in Skype: it starts Skype and attaches, and cares only for the
// answer, never for Skype's texts.
class TSkypeConnector {
 public:
  // Attach status: 0 no answer yet, 1 attached, 2 refused, 3 pending, 4 not available.
  static constexpr int kNoAnswer = 0, kAttached = 1, kRefused = 2, kPending = 3, kNotAvailable = 4;

  TSkypeConnector(platform::MessageLoop& loop, platform::DesktopWindows& desktop,
                  SkypeEnvironment environment = RealSkypeEnvironment());
  ~TSkypeConnector();
  TSkypeConnector(const TSkypeConnector&) = delete;
  TSkypeConnector& operator=(const TSkypeConnector&) = delete;

  // True when Skype runs, or was started and showed its main window.
  bool StartSkype();
  // True when Skype attached; false when it refused or gave no answer.
  bool Attach();
  platform::DesktopWindow GetSkypeMainWindowHandle();
  int status() const { return status_; }

 private:
  void MessageHook(uint32_t message, uint32_t wparam, uint32_t lparam);
  // Handles messages for `ms`; false (at once) when the program shuts down.
  bool Pump(uint32_t ms);

  platform::MessageLoop& loop_;
  platform::DesktopWindows& desktop_;
  SkypeEnvironment environment_;
  bool busy_ = false;
  platform::DesktopWindow window_ = 0;
  int status_ = kNoAnswer;
  uint32_t attach_message_ = 0;
  uint32_t discover_message_ = 0;
  uint32_t last_discover_ = 0;
};

// Starts Skype if needed, attaches and makes sure it is on-line, behind the
// "Preparing Skype..." progress window. With mode 1, a Skype the program
// started itself is minimised. False (and logged) on failure.
bool StartSkypeIfNotRunning(int mode);

// The Skype session's state, false while there is no link.
bool IsSkypeAttached();
bool IsSkypeAttaching();
bool IsSkypeIntroducing();

}  // namespace dravenly
