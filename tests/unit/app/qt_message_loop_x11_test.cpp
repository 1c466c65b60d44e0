// The X11 desktop on the Qt loop: its connection is watched through one of
// the loop's socket notifiers (the CI starts Xvfb).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/qt_message_loop.h"
#include "desktop_windows_checks.h"

namespace dravenly::app {
namespace {

TEST(QtMessageLoopX11Desktop, BehavesLikeTheRealDesktop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  QtMessageLoop loop;
  auto skype = platform::OpenX11Desktop(loop);
  auto client = platform::OpenX11Desktop(loop);
  platform::testing::CheckDesktopConformance(loop, *skype, *client, "_qt_" + std::to_string(getpid()));
}

}  // namespace
}  // namespace dravenly::app
