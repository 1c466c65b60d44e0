/*
 * Provides the guide's GuideConnector, a TSkypeConnector on the program's main loop with an X11
 * desktop connection of its own. OpenSkypeGuideConnector returns nullptr when there is no main
 * loop. It also returns nullptr, with a log line, when building the desktop connection or the
 * connector throws.
 */
#include "guides/skype_guide_connector.h"

#include <exception>

#include "core/diagnostic_log.h"
#include "core/runtime.h"
#include "platform/desktop_windows.h"
#include "skype/skype_connector.h"

namespace dravenly::guides {
namespace {

// The connector treats every try alike; the attempt only shows in the log.
class SkypeGuideConnector final : public GuideConnector {
 public:
  SkypeGuideConnector(platform::MessageLoop& loop, SkypeEnvironment environment)
      : desktop_(platform::OpenX11Desktop(loop)), connector_(loop, *desktop_, std::move(environment)) {}

  bool StartSkype() override { return connector_.StartSkype(); }
  bool Attach(int attempt) override {
    WriteLog(2, "THandHoldingGuide: attach attempt " + std::to_string(attempt));
    return connector_.Attach();
  }

 private:
  std::unique_ptr<platform::DesktopWindows> desktop_;
  TSkypeConnector connector_;
};

}  // namespace

std::unique_ptr<GuideConnector> OpenSkypeGuideConnector(SkypeEnvironment environment) {
  platform::MessageLoop* loop = MainLoop();
  if (!loop) return nullptr;
  try {
    return std::make_unique<SkypeGuideConnector>(*loop, std::move(environment));
  } catch (const std::exception& error) {
    WriteLog(1, std::string("OpenSkypeGuideConnector: the desktop cannot be reached: ") + error.what());
    return nullptr;
  }
}

}  // namespace dravenly::guides
