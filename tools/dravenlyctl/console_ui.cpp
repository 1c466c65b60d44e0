#include "console_ui.h"

#include <cstdio>

#include "core/runtime.h"
#include "shown_text.h"

namespace dravenly::ctl {

platform::MessageBoxResult ConsoleUi::ShowMessage(platform::MessageBoxKind kind, std::string_view text,
                                                  platform::MessageBoxButtons buttons) {
  std::fprintf(stderr, "dravenlyctl: %s\n", Escaped(text).c_str());
  return headless_.ShowMessage(kind, text, buttons);
}

ConsoleSession::ConsoleSession() {
  SetMainLoop(&loop_);
  SetUi(&ui_);
}

ConsoleSession::~ConsoleSession() {
  SetUi(nullptr);
  SetMainLoop(nullptr);
}

std::unique_ptr<platform::DesktopWindows> ConsoleSession::OpenDesktop() {
  try {
    return platform::OpenX11Desktop(loop_);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dravenlyctl: %s\n", error.what());
    return nullptr;
  }
}

}  // namespace dravenly::ctl
