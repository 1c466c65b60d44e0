// The X11 backend against a real X server (the CI starts Xvfb).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "desktop_windows_checks.h"

namespace dravenly::platform {
namespace {

TEST(X11Desktop, BehavesLikeTheRealDesktop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  PollMessageLoop loop;
  auto skype = OpenX11Desktop(loop);
  auto client = OpenX11Desktop(loop);
  testing::CheckDesktopConformance(loop, *skype, *client, "_" + std::to_string(getpid()));
}

TEST(X11Desktop, WindowsCarryTheirProcess) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  PollMessageLoop loop;
  auto desktop = OpenX11Desktop(loop);
  const DesktopWindow window = desktop->CreateWindow("tSkMainForm.UnicodeClass", "Skype - alice", {});
  bool listed = false;
  for (const auto& info : desktop->TopLevelWindows())
    listed |= info.window == window && info.pid == getpid() && info.class_name == "tSkMainForm.UnicodeClass";
  EXPECT_TRUE(listed);
  // The server's own record of the client, not the window's _NET_WM_PID.
  EXPECT_EQ(desktop->OwnerProcess(window), getpid());
}

// A look-up leaves a task on the loop to read the events it passed by; a
// desktop closed before the loop runs it must not be touched by it.
TEST(X11Desktop, ClosingWithALookUpPendingIsSafe) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  PollMessageLoop loop;
  {
    auto desktop = OpenX11Desktop(loop);
    const DesktopWindow window = desktop->CreateWindow("Probe", "probe", {});
    EXPECT_TRUE(desktop->Describe(window).has_value());
  }
  auto other = OpenX11Desktop(loop);  // takes the freed memory, as a program would
  loop.ProcessMessages();
  EXPECT_FALSE(other->Describe(12345).has_value());
}

}  // namespace
}  // namespace dravenly::platform
