#pragma once

#include <memory>

#include "core/app_globals.h"
#include "core_fixture.h"
#include "fake_skype.h"
#include "platform/registry.h"
#include "skype/skype_handler.h"

namespace dravenly {

// A link on the in-memory desktop with a fake Skype, all in virtual time.
class SkypeTest : public CoreTest {
 protected:
  SkypeTest() {
    GAppStatus = kAppStatusJustStarted;
    GShuttingDown = false;
    GSkypeAPIWindowHandle = 0;
  }

  void SetSkypePath(const std::string& path) {
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Skype\\Phone",
                                platform::RegAccess::Create)
        ->WriteString("SkypePath", path);
  }

  // Lines the fake received that start with `prefix`.
  size_t Received(const std::string& prefix) {
    size_t count = 0;
    for (const auto& line : skype_.received) count += line.rfind(prefix, 0) == 0;
    return count;
  }

  platform::MemoryDesktop desktop_;
  platform::MemoryDesktopWindows own_windows_{desktop_, loop_, 1000};
  testing::FakeSkype skype_{desktop_, loop_};
  std::vector<std::string> started_;
  // Owned apart, so a test can free it the way the program's shutdown does.
  std::unique_ptr<TOmbrelSkypeHandler> link_owner_ =
      std::make_unique<TOmbrelSkypeHandler>(loop_, own_windows_, nullptr, skype_.Environment(&started_));
  TOmbrelSkypeHandler& link_ = *link_owner_;
};

}  // namespace dravenly
