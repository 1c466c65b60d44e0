/*
 * Finds a window by class with a linear scan of TopLevelWindows, returning the first match or 0.
 */
#include "platform/desktop_windows.h"

namespace dravenly::platform {

DesktopWindow DesktopWindows::FindWindowByClass(std::string_view class_name) {
  for (const auto& info : TopLevelWindows())
    if (info.class_name == class_name) return info.window;
  return 0;
}

}  // namespace dravenly::platform
