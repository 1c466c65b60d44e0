/*
 * Holds the process-wide main loop and UI pointers in atomics, so any thread can read them. While
 * either is unset, callers fall back to a system clock, a headless UI or a plain sleep. Each
 * reader loads its pointer once per call, so one call never mixes two settings.
 */
#include "core/runtime.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace dravenly {
namespace {

std::atomic<platform::MessageLoop*> g_loop{nullptr};
std::atomic<platform::UiServices*> g_ui{nullptr};

}  // namespace

void SetMainLoop(platform::MessageLoop* loop) {
  g_loop = loop;
}

platform::MessageLoop* MainLoop() {
  return g_loop;
}

platform::Clock& CoreClock() {
  static platform::SystemClock system_clock;
  platform::MessageLoop* loop = g_loop;
  return loop ? loop->clock() : system_clock;
}

void SetUi(platform::UiServices* ui) {
  g_ui = ui;
}

platform::UiServices& Ui() {
  static platform::HeadlessUiServices headless;
  platform::UiServices* ui = g_ui;
  return ui ? *ui : headless;
}

void WaitProcessingMessages(uint32_t ms) {
  if (platform::MessageLoop* loop = g_loop) {
    loop->WaitProcessingMessages(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

}  // namespace dravenly
