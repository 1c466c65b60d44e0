#include "skype/skype_connector.h"

#include "core/app_globals.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

class ConnectorTest : public SkypeTest {
 protected:
  // The fixture's link would try attaching on its own ping meanwhile.
  ConnectorTest() { link_.StopAllTimers(); }

  TSkypeConnector connector_{loop_, own_windows_, skype_.Environment(&started_)};
};

TEST_F(ConnectorTest, AttachesOrHearsNo) {
  skype_.Start();
  EXPECT_TRUE(connector_.Attach());
  EXPECT_EQ(connector_.status(), TSkypeConnector::kAttached);

  testing::FakeSkype refusing(desktop_, loop_);
  skype_.Quit();
  refusing.mode = testing::FakeSkype::AttachMode::Refuse;
  refusing.Start();
  EXPECT_FALSE(connector_.Attach());
  EXPECT_EQ(connector_.status(), TSkypeConnector::kRefused);
}

TEST_F(ConnectorTest, GivesUpAfterTenSecondsWithoutAnAnswer) {
  skype_.mode = testing::FakeSkype::AttachMode::Silent;
  skype_.Start();
  const platform::OleDate start = loop_.clock().Now();
  EXPECT_FALSE(connector_.Attach());
  EXPECT_NEAR(loop_.clock().Now().SecondsSince(start), 10.0, 0.2);
}

TEST_F(ConnectorTest, WaitsAMinuteWhileSkypeAsksTheUser) {
  skype_.mode = testing::FakeSkype::AttachMode::PendingThenAllow;
  skype_.Start();
  const auto acl = skype_.ShowWindow(kSkypeAuthorisationClass, false);
  const platform::OleDate start = loop_.clock().Now();
  EXPECT_FALSE(connector_.Attach());  // nobody allowed it
  EXPECT_NEAR(loop_.clock().Now().SecondsSince(start), 60.0, 0.3);
  EXPECT_EQ(desktop_.foreground(), acl);
}

TEST_F(ConnectorTest, OnlySkypesAnswerCounts) {
  skype_.mode = testing::FakeSkype::AttachMode::Silent;
  skype_.Start();
  // Another client of the desktop says "refused" at once.
  platform::MemoryDesktopWindows stranger(desktop_, loop_, 666);
  const uint32_t discover = stranger.RegisterMessage(kDiscoverMessage);
  const uint32_t attach = stranger.RegisterMessage(kAttachMessage);
  platform::DesktopWindow impostor = 0;
  impostor = stranger.CreateWindow(kSkypeMainWindowClass, "Skype - mallory",
                                   {[&](uint32_t message, uint32_t wparam, uint32_t) {
                                      if (message == discover && wparam != impostor)
                                        stranger.PostMessage(wparam, attach, impostor, 2);
                                    },
                                    {},
                                    {}});
  loop_.SetTimer(loop_.CreateWindow([&](const platform::Message& m) {
    if (m.id == platform::kWmTimer) {
      loop_.KillTimer(m.window, m.wparam);
      skype_.Answer(0);
    }
    return intptr_t{0};
  }),
                 1, 3'000);
  EXPECT_TRUE(connector_.Attach());
  EXPECT_EQ(connector_.status(), TSkypeConnector::kAttached);
}

TEST_F(ConnectorTest, StartsSkypeAndWaitsForItsWindow) {
  EXPECT_FALSE(connector_.StartSkype());  // not installed
  SetSkypePath("/opt/skype/skype");
  EXPECT_TRUE(connector_.StartSkype());
  EXPECT_EQ(started_, std::vector<std::string>{"/opt/skype/skype /nosplash"});
  EXPECT_TRUE(connector_.StartSkype());  // running already: nothing started
  EXPECT_EQ(started_.size(), 1u);
}

TEST_F(SkypeTest, StartSkypeIfNotRunningShowsProgressAndMinimisesWhatItStarted) {
  SetSkypePath("/opt/skype/skype");
  EXPECT_TRUE(StartSkypeIfNotRunning(1));
  EXPECT_TRUE(IsSkypeAttached());
  EXPECT_FALSE(IsSkypeAttaching());
  EXPECT_EQ(ui_.progress_events().front(), "open Preparing Skype... (shown)");
  EXPECT_EQ(ui_.progress_events().back(), "close");
  const auto main_window = own_windows_.FindWindowByClass(kSkypeMainWindowClass);
  EXPECT_TRUE(desktop_.windows().at(main_window).minimised);
}

TEST_F(SkypeTest, StartSkypeIfNotRunningFailsCleanly) {
  EXPECT_FALSE(StartSkypeIfNotRunning(1));  // not installed
  EXPECT_EQ(ui_.progress_events().back(), "close");
  skype_.Start();
  skype_.replies["GET CONNSTATUS"] = {"CONNSTATUS OFFLINE"};
  EXPECT_FALSE(StartSkypeIfNotRunning(0));  // attached, but not on-line
}

// Quit while Skype asks the user ends the attach at once: nothing keeps the
// program waiting (or spinning) on its way out.
TEST_F(ConnectorTest, QuitWhileSkypeAsksEndsTheAttach) {
  skype_.mode = testing::FakeSkype::AttachMode::PendingThenAllow;
  skype_.Start();
  skype_.ShowWindow(kSkypeAuthorisationClass, false);
  GQuitRequested = true;
  const platform::OleDate start = loop_.clock().Now();
  EXPECT_FALSE(connector_.Attach());
  GQuitRequested = false;
  EXPECT_LT(loop_.clock().Now().SecondsSince(start), 1.0);
}
}  // namespace
}  // namespace dravenly
