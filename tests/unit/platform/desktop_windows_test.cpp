/*
 * Runs the shared desktop conformance checks on a MemoryDesktop seen through two
 * MemoryDesktopWindows that share one desktop and one loop, with process ids 100 and 200. It also
 * checks that destroying a view removes the windows it created, and that ownership follows the
 * creating view rather than the pid stored in the window's info.
 */
#include "desktop_windows_checks.h"
#include "platform/memory_desktop.h"

namespace dravenly::platform {
namespace {

TEST(MemoryDesktop, BehavesLikeTheRealDesktop) {
  PollMessageLoop loop;
  MemoryDesktop desktop;
  MemoryDesktopWindows skype(desktop, loop, 100);
  MemoryDesktopWindows client(desktop, loop, 200);
  testing::CheckDesktopConformance(loop, skype, client);
}

TEST(MemoryDesktop, AProcessThatDiesTakesItsWindows) {
  PollMessageLoop loop;
  MemoryDesktop desktop;
  MemoryDesktopWindows client(desktop, loop, 200);
  DesktopWindow window;
  {
    // Scoped so that this view is destroyed at the closing brace while client still exists.
    MemoryDesktopWindows skype(desktop, loop, 100);
    window = skype.CreateWindow("tSkMainForm.UnicodeClass", "Skype - alice", {});
    EXPECT_EQ(client.Describe(window)->pid, 100);
    EXPECT_EQ(client.OwnerProcess(window), 100);
    // What a window claims is not who owns it.
    desktop.windows().at(window).info.pid = 300;
    EXPECT_EQ(client.OwnerProcess(window), 100);
  }
  EXPECT_FALSE(client.Exists(window));
}

}  // namespace
}  // namespace dravenly::platform
