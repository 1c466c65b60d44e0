#pragma once

#include <memory>

#include "core/app_globals.h"
#include "core_fixture.h"
#include "fake_skype.h"
#include "platform/registry.h"
#include "skype/skype_handler.h"

namespace dravenly {
namespace testing {

// The application status as a test's own board.
class FakeAppStatus final : public AppStatusBoard {
 public:
  AppStatus Get() const override { return status_; }
  void Set(AppStatus status) override { status_ = status; }

 private:
  AppStatus status_ = AppStatus::JustStarted;
};

// The messages the link posted to the Call Details window: (message, wparam).
class RecordingCallWindow final : public CallWindowPoster {
 public:
  void Post(uint32_t message, uintptr_t wparam) override { posted.emplace_back(message, wparam); }
  std::vector<std::pair<uint32_t, uintptr_t>> posted;
};

}  // namespace testing

// A link on the in-memory desktop with a fake Skype, all in virtual time.
class SkypeTest : public CoreTest {
 protected:
  SkypeTest() { GShuttingDown = false; }

  SkypeLinkServices Services(TOmbrelHelper* settings = nullptr, TOmbrelOutlookHelper* records = nullptr) {
    return {app_status_, call_window_, settings, records};
  }
  AppStatus CurrentAppStatus() const { return app_status_.Get(); }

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
  testing::FakeAppStatus app_status_;
  testing::RecordingCallWindow call_window_;
  // Owned apart, so a test can free it the way the program's shutdown does.
  std::unique_ptr<TOmbrelSkypeHandler> link_owner_ = std::make_unique<TOmbrelSkypeHandler>(
      loop_, own_windows_, Services(), nullptr, skype_.Environment(&started_));
  TOmbrelSkypeHandler& link_ = *link_owner_;
};

}  // namespace dravenly
