#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_windows.h"
#include "platform/processes.h"

namespace dravenly {

// How the link finds and starts programs on this machine; tests substitute
// their own peer.
struct SkypeEnvironment {
  std::function<bool(std::string_view program_name)> is_process_running;
  std::function<std::string(pid_t pid)> process_image_name;
  std::function<bool(const std::string& path, const std::vector<std::string>& args)> start_program;
  // The capture library into Skype's process and out again; left empty
  // where there is no library to inject.
  std::function<bool(pid_t skype_pid)> inject_capture_library;
  std::function<void(pid_t skype_pid)> uninject_capture_library;
};
SkypeEnvironment RealSkypeEnvironment();

// Skype's main window: by its class, else a window of class "TApplication"
// or "tSkMainForm" titled "Skype..." whose process is "skype". `log` gets
// the lines the search writes.
platform::DesktopWindow FindSkypeMainWindow(platform::DesktopWindows& desktop,
                                            const SkypeEnvironment& environment,
                                            const std::function<void(int, const std::string&)>& log);
// Whether `window` exists and belongs to a running Skype process, by the
// display's own record of the window's owner (never by what a window claims).
// Only such a window may answer an attach or speak for Skype.
bool IsSkypeWindow(platform::DesktopWindows& desktop, const SkypeEnvironment& environment,
                   platform::DesktopWindow window);
// The Skype program's path from the registry (the user's, else the machine's).
std::string ReadSkypePath();

// Skype's windows and messages as the desktop API names them.
inline constexpr const char* kSkypeMainWindowClass = "tSkMainForm.UnicodeClass";
inline constexpr const char* kSkypeGettingStartedClass = "TGettingStartedForm.UnicodeClass";
inline constexpr const char* kSkypeAuthorisationClass = "TskACLForm.UnicodeClass";
inline constexpr const char* kDiscoverMessage = "SkypeControlAPIDiscover";
inline constexpr const char* kAttachMessage = "SkypeControlAPIAttach";

// An exception whose message is a translated text for the user.
class SkypeLinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dravenly
