#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravenly::platform {

class MessageLoop;

using DesktopWindow = uint32_t;  // 0 is none

struct DesktopWindowInfo {
  DesktopWindow window = 0;
  std::string class_name;
  std::string title;
  pid_t pid = 0;
};

// What a window of ours is told. All callbacks run on the loop's thread.
struct DesktopWindowHandlers {
  // A registered message (wparam and lparam as the sender gave them).
  std::function<void(uint32_t message, uint32_t wparam, uint32_t lparam)> on_message;
  // A text sent with SendCopyData; `sender` is the window that sent it.
  std::function<void(DesktopWindow sender, std::string_view text)> on_copy_data;
  // Asked to close (the window stays until its owner destroys it).
  std::function<void()> on_close;
  // Which senders' texts this window takes; texts from others are dropped
  // before they are put together, so a stranger cannot make us hold its
  // chunks. Unset: any sender.
  std::function<bool(DesktopWindow sender)> accepts_text_from = {};
};

// The desktop's top-level windows as Skype's desktop API uses them: windows
// found by class, title and owning process, registered messages sent to one
// window or broadcast to all, text messages between two windows, closing,
// minimising and raising. Backends: X11 (xcb) and an in-memory desktop for
// tests. Not thread-safe: the loop's thread only.
class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;

  // The same name gives the same id in every process on the desktop.
  virtual uint32_t RegisterMessage(std::string_view name) = 0;

  // An unmapped top-level window of this process.
  virtual DesktopWindow CreateWindow(std::string_view class_name, std::string_view title,
                                     DesktopWindowHandlers handlers) = 0;
  virtual void DestroyWindow(DesktopWindow window) = 0;
  virtual void SetTitle(DesktopWindow window, std::string_view title) = 0;

  // False when the target does not exist.
  virtual bool PostMessage(DesktopWindow target, uint32_t message, uint32_t wparam, uint32_t lparam) = 0;
  // To every top-level window (ours included, as on the system we stand in for).
  virtual void Broadcast(uint32_t message, uint32_t wparam, uint32_t lparam) = 0;
  // Sends a text (its NUL travels with it); true when the target exists.
  virtual bool SendCopyData(DesktopWindow from, DesktopWindow target, std::string_view text) = 0;

  virtual std::vector<DesktopWindowInfo> TopLevelWindows() = 0;
  virtual std::optional<DesktopWindowInfo> Describe(DesktopWindow window) = 0;
  // The process that created the window, as the display itself knows it (on
  // X11 the server's record of the client's connection, never a property a
  // client sets); 0 when the window does not exist or the display cannot tell.
  virtual pid_t OwnerProcess(DesktopWindow window) = 0;
  bool Exists(DesktopWindow window) { return window != 0 && Describe(window).has_value(); }
  // The first top-level window of that class, or 0.
  DesktopWindow FindWindowByClass(std::string_view class_name);

  virtual void Close(DesktopWindow window) = 0;
  virtual void Minimise(DesktopWindow window) = 0;
  virtual void BringToForeground(DesktopWindow window) = 0;

  // Root-window properties naming a window (Skype publishes its own).
  virtual void PublishWindow(std::string_view property, DesktopWindow window) = 0;
  virtual DesktopWindow PublishedWindow(std::string_view property) = 0;
};

// The X11 desktop of $DISPLAY; events are read on `loop`. Throws
// std::runtime_error when no X server can be reached.
std::unique_ptr<DesktopWindows> OpenX11Desktop(MessageLoop& loop);

}  // namespace dravenly::platform
