// A guide against the Skype peer (tools/skype-sim) on the X server named by
// DISPLAY: its own connector, the peer's "allow?" question and the user's
// answers given through the peer's control socket. The windows themselves
// are offscreen. Skipped without an X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "app/qt_message_loop.h"
#include "app/qt_ui_services.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "guides/forms/guide_window.h"
#include "guides/skype_guide_connector.h"
#include "platform/scripted_ui_services.h"
#include "skype_process.h"
#include "temp_home.h"
#include "this_displays_skype.h"

namespace dravenly::guides {
namespace {

using testing::SkypeProcess;

class GuidePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    InitIdentityGlobals();
    SetMainLoop(&loop_);
    ui_ = std::make_unique<app::QtUiServices>(loop_.clock());
    ui_->SetGuideConnectorMaker([] { return OpenSkypeGuideConnector(testing::ThisDisplaysSkype()); });
    SetUi(ui_.get());
  }
  void TearDown() override {
    SetUi(nullptr);
    ui_.reset();
    SetMainLoop(nullptr);
  }

  testing::TempHome home_;
  app::QtMessageLoop loop_;
  std::unique_ptr<app::QtUiServices> ui_;
};

// Skype refuses the first try; the user lifts the refusal in Skype, presses
// Next, and allows the program when Skype asks.
TEST_F(GuidePeerTest, NextOnTheThirdGuideAttachesOnceSkypeAllows) {
  SkypeProcess skype(home_.root(), {"--attach", "pending"});
  enum { RefuseFirst, WaitForWindow, Allow, Done } stage = RefuseFirst;
  QTimer user;
  user.callOnTimeout([&] {
    switch (stage) {
      case RefuseFirst:
        if (skype.Control("refuse") == "ok") stage = WaitForWindow;
        break;
      case WaitForWindow:
        if (auto* window = dynamic_cast<TGuideWindow*>(QApplication::activeModalWidget())) {
          ASSERT_EQ(skype.Control("forget-refusals"), "ok");
          stage = Allow;
          QTimer::singleShot(0, window->next_button(), &QPushButton::click);
        }
        break;
      case Allow:
        if (skype.Control("allow") == "ok") stage = Done;
        break;
      case Done:
        break;
    }
  });
  user.start(50);
  QTimer guard;
  guard.setSingleShot(true);
  guard.callOnTimeout([&] {
    ADD_FAILURE() << "the guide did not end in time, at stage " << stage;
    ui_->CloseModalWindows();
  });
  guard.start(15'000);

  EXPECT_EQ(ui_->ShowSkypePermissionGuide(platform::SkypePermissionGuide::Skype40), 1);
  EXPECT_EQ(stage, Done);
  EXPECT_FALSE(ui_->ModalWindowOpen());
}

// Skype already allows the program: the guide attaches before any window.
TEST_F(GuidePeerTest, AnAllowingSkypeNeedsNoWindow) {
  SkypeProcess skype(home_.root(), {"--attach", "allow"});
  bool window_shown = false;
  QTimer watch;
  watch.callOnTimeout([&] {
    if (QApplication::activeModalWidget()) {
      window_shown = true;
      ui_->CloseModalWindows();
    }
  });
  watch.start(50);
  EXPECT_EQ(ui_->ShowSkypePermissionGuide(platform::SkypePermissionGuide::Skype38), 1);
  EXPECT_FALSE(window_shown);
}

}  // namespace
}  // namespace dravenly::guides
