#pragma once

#include <map>
#include <memory>

#include "platform/desktop_windows.h"
#include "platform/message_loop.h"

namespace dravenly::platform {

// A desktop in memory for unit tests: several "processes" (each a
// MemoryDesktopWindows with its own pid and loop) share one MemoryDesktop.
// Messages are delivered through the receiver's loop, later, as on X11.
class MemoryDesktop {
 public:
  struct Window {
    DesktopWindowInfo info;  // info.pid is what the window claims; tests may change it
    pid_t owner;             // the "process" that created it
    DesktopWindowHandlers handlers;
    MessageLoop* loop;
    bool minimised = false;
  };

  uint32_t RegisterMessage(std::string_view name);
  std::map<DesktopWindow, Window>& windows() { return windows_; }
  std::map<std::string, DesktopWindow, std::less<>>& properties() { return properties_; }
  DesktopWindow foreground() const { return foreground_; }
  void set_foreground(DesktopWindow window) { foreground_ = window; }
  DesktopWindow NextWindowId() { return next_window_++; }

 private:
  std::map<std::string, uint32_t, std::less<>> messages_;
  std::map<DesktopWindow, Window> windows_;
  std::map<std::string, DesktopWindow, std::less<>> properties_;
  DesktopWindow next_window_ = 0x400001;
  DesktopWindow foreground_ = 0;
};

class MemoryDesktopWindows final : public DesktopWindows {
 public:
  MemoryDesktopWindows(MemoryDesktop& desktop, MessageLoop& loop, pid_t pid)
      : desktop_(desktop), loop_(loop), pid_(pid) {}
  ~MemoryDesktopWindows() override;

  uint32_t RegisterMessage(std::string_view name) override { return desktop_.RegisterMessage(name); }
  DesktopWindow CreateWindow(std::string_view class_name, std::string_view title,
                             DesktopWindowHandlers handlers) override;
  void DestroyWindow(DesktopWindow window) override;
  void SetTitle(DesktopWindow window, std::string_view title) override;
  bool PostMessage(DesktopWindow target, uint32_t message, uint32_t wparam, uint32_t lparam) override;
  void Broadcast(uint32_t message, uint32_t wparam, uint32_t lparam) override;
  bool SendCopyData(DesktopWindow from, DesktopWindow target, std::string_view text) override;
  std::vector<DesktopWindowInfo> TopLevelWindows() override;
  std::optional<DesktopWindowInfo> Describe(DesktopWindow window) override;
  pid_t OwnerProcess(DesktopWindow window) override;
  void Close(DesktopWindow window) override;
  void Minimise(DesktopWindow window) override;
  void BringToForeground(DesktopWindow window) override;
  void PublishWindow(std::string_view property, DesktopWindow window) override;
  DesktopWindow PublishedWindow(std::string_view property) override;

  // Removes every window of this "process", as if it died.
  void DestroyAll();

 private:
  MemoryDesktop& desktop_;
  MessageLoop& loop_;
  pid_t pid_;
};

}  // namespace dravenly::platform
