#include "platform/memory_desktop.h"

namespace dravenly::platform {
namespace {

// Delivery happens on the receiver's loop, after the sender returns, and
// only if the window still exists then.
template <typename Deliver>
bool DeliverLater(MemoryDesktop& desktop, DesktopWindow target, Deliver deliver) {
  const auto it = desktop.windows().find(target);
  if (it == desktop.windows().end()) return false;
  it->second.loop->PostTask([&desktop, target, deliver = std::move(deliver)] {
    const auto window = desktop.windows().find(target);
    if (window != desktop.windows().end()) deliver(window->second.handlers);
  });
  return true;
}

}  // namespace

uint32_t MemoryDesktop::RegisterMessage(std::string_view name) {
  const auto it = messages_.find(name);
  if (it != messages_.end()) return it->second;
  const uint32_t id = 0xC000 + static_cast<uint32_t>(messages_.size());
  messages_.emplace(std::string(name), id);
  return id;
}

MemoryDesktopWindows::~MemoryDesktopWindows() {
  DestroyAll();
}

DesktopWindow MemoryDesktopWindows::CreateWindow(std::string_view class_name, std::string_view title,
                                                 DesktopWindowHandlers handlers) {
  const DesktopWindow id = desktop_.NextWindowId();
  desktop_.windows().emplace(
      id, MemoryDesktop::Window{
              {id, std::string(class_name), std::string(title), pid_}, pid_, std::move(handlers), &loop_});
  return id;
}

void MemoryDesktopWindows::DestroyWindow(DesktopWindow window) {
  desktop_.windows().erase(window);
}

void MemoryDesktopWindows::SetTitle(DesktopWindow window, std::string_view title) {
  const auto it = desktop_.windows().find(window);
  if (it != desktop_.windows().end()) it->second.info.title = title;
}

bool MemoryDesktopWindows::PostMessage(DesktopWindow target, uint32_t message, uint32_t wparam,
                                       uint32_t lparam) {
  return DeliverLater(desktop_, target, [=](DesktopWindowHandlers& handlers) {
    if (handlers.on_message) handlers.on_message(message, wparam, lparam);
  });
}

void MemoryDesktopWindows::Broadcast(uint32_t message, uint32_t wparam, uint32_t lparam) {
  std::vector<DesktopWindow> targets;
  for (const auto& [id, window] : desktop_.windows()) targets.push_back(id);
  for (DesktopWindow target : targets) PostMessage(target, message, wparam, lparam);
}

bool MemoryDesktopWindows::SendCopyData(DesktopWindow from, DesktopWindow target, std::string_view text) {
  return DeliverLater(desktop_, target, [from, text = std::string(text)](DesktopWindowHandlers& handlers) {
    if (handlers.accepts_text_from && !handlers.accepts_text_from(from)) return;
    if (handlers.on_copy_data) handlers.on_copy_data(from, text);
  });
}

std::vector<DesktopWindowInfo> MemoryDesktopWindows::TopLevelWindows() {
  std::vector<DesktopWindowInfo> infos;
  for (const auto& [id, window] : desktop_.windows()) infos.push_back(window.info);
  return infos;
}

std::optional<DesktopWindowInfo> MemoryDesktopWindows::Describe(DesktopWindow window) {
  const auto it = desktop_.windows().find(window);
  if (it == desktop_.windows().end()) return std::nullopt;
  return it->second.info;
}

pid_t MemoryDesktopWindows::OwnerProcess(DesktopWindow window) {
  const auto it = desktop_.windows().find(window);
  return it == desktop_.windows().end() ? 0 : it->second.owner;
}

void MemoryDesktopWindows::Close(DesktopWindow window) {
  DeliverLater(desktop_, window, [](DesktopWindowHandlers& handlers) {
    if (handlers.on_close) handlers.on_close();
  });
}

void MemoryDesktopWindows::Minimise(DesktopWindow window) {
  const auto it = desktop_.windows().find(window);
  if (it != desktop_.windows().end()) it->second.minimised = true;
}

void MemoryDesktopWindows::BringToForeground(DesktopWindow window) {
  if (desktop_.windows().contains(window)) desktop_.set_foreground(window);
}

void MemoryDesktopWindows::PublishWindow(std::string_view property, DesktopWindow window) {
  if (window == 0) {
    desktop_.properties().erase(std::string(property));
  } else {
    desktop_.properties()[std::string(property)] = window;
  }
}

DesktopWindow MemoryDesktopWindows::PublishedWindow(std::string_view property) {
  const auto it = desktop_.properties().find(property);
  return it == desktop_.properties().end() ? 0 : it->second;
}

void MemoryDesktopWindows::DestroyAll() {
  std::erase_if(desktop_.windows(), [this](const auto& entry) { return entry.second.owner == pid_; });
}

}  // namespace dravenly::platform
