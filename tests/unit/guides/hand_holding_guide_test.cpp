/*
 * Tests of THandHoldingGuide's page flow with no window, driven by FakeConnector and the scripted
 * user interface. The table test gives each case a connector state and attach answers, calls
 * PrepareToShow and, if the guide is to be shown, applies the user's acts. It then checks the
 * result, whether the guide finished, its page, the connector calls, the opened addresses and the
 * information boxes. Further tests cover the progress window, the busy handler and the refusal to
 * close during an attach, a connector that throws, and the question asked on an early close. Each
 * case swaps in its own ScriptedUiServices with SetUi and restores the fixture's ui_ afterwards.
 */
#include "guides/hand_holding_guide.h"

#include "core/identity.h"
#include "core_fixture.h"
#include "guide_fakes.h"

namespace dravenly::guides {
namespace {

using platform::MessageBoxResult;
using platform::SkypePermissionGuide;

// What the user does on a page.
enum class Act { Next, NextWithNo, Link };

// page is only checked when finished is false, and urls are given without the web root, which the
// loop adds.
struct FlowCase {
  const char* name;
  SkypePermissionGuide kind;
  bool running;
  std::vector<bool> answers;
  std::vector<Act> acts;
  bool shown;  // whether the window is shown at all
  int result;
  bool finished;
  GuidePage page;  // where it stands when not finished
  std::vector<std::string> calls;
  std::vector<std::string> urls;      // under the web root
  std::vector<std::string> messages;  // information boxes
};

class GuideFlowTest : public CoreTest {};

TEST_F(GuideFlowTest, PagesTriesAndResults) {
  using enum SkypePermissionGuide;
  // The old guide starts Skype and makes its first try on the first Next, and each later Next
  // tries again; after three failed tries the result is 2. For 3.8 and 4.0, PrepareToShow itself
  // starts Skype and tries once, and a success means no window at all. Next makes try 2, and a
  // failure leads to ConnectHelp. Results seen here: 1 attached, 2 every try failed, 3 no
  // permission window, 4 the connect help was opened, 0 nothing decided yet.
  const FlowCase cases[] = {
      {"old: the first try attaches",
       OldSkype,
       true,
       {true},
       {Act::Next},
       true,
       1,
       true,
       GuidePage::Instructions,
       {"start", "attach 1"},
       {},
       {}},
      {"old: Skype not running stays on page 1 and starts it again next time",
       OldSkype,
       false,
       {},
       {Act::Next, Act::Next},
       true,
       0,
       false,
       GuidePage::Instructions,
       {"start", "start"},
       {},
       {"Please start Skype, then try again.", "Please start Skype, then try again."}},
      {"old: the second try attaches",
       OldSkype,
       true,
       {false, true},
       {Act::Next, Act::Next},
       true,
       1,
       true,
       GuidePage::Instructions,
       {"start", "attach 1", "attach 2"},
       {},
       {}},
      {"old: the third try attaches",
       OldSkype,
       true,
       {false, false, true},
       {Act::Next, Act::Next, Act::Next},
       true,
       1,
       true,
       GuidePage::Instructions,
       {"start", "attach 1", "attach 2", "attach 3"},
       {},
       {}},
      {"old: every try fails",
       OldSkype,
       true,
       {},
       {Act::Next, Act::Next, Act::Next},
       true,
       2,
       true,
       GuidePage::Instructions,
       {"start", "attach 1", "attach 2", "attach 3"},
       {},
       {}},
      {"old: no permission window, on the help page",
       OldSkype,
       true,
       {},
       {Act::Next, Act::NextWithNo},
       true,
       3,
       false,
       GuidePage::NoWindowHelp,
       {"start", "attach 1"},
       {},
       {}},
      {"old: no permission window, help opened",
       OldSkype,
       true,
       {},
       {Act::Next, Act::NextWithNo, Act::Link},
       true,
       3,
       true,
       GuidePage::NoWindowHelp,
       {"start", "attach 1"},
       {"/unabletoconnect_nowindow"},
       {}},
      {"old: the wrong-option help leaves the page as it was",
       OldSkype,
       true,
       {},
       {Act::Next, Act::Next, Act::Link},
       true,
       0,
       false,
       GuidePage::FollowSteps,
       {"start", "attach 1", "attach 2"},
       {"/unabletoconnect_changepermissions"},
       {}},
      {"3.8: attached before showing",
       Skype38,
       true,
       {true},
       {},
       false,
       1,
       true,
       GuidePage::Instructions,
       {"start", "attach 1"},
       {},
       {}},
      {"4.0: Skype not running",
       Skype40,
       false,
       {},
       {},
       false,
       0,
       true,
       GuidePage::Instructions,
       {"start"},
       {},
       {"Please start Skype, then restart Dravenly."}},
      {"4.0: Next attaches",
       Skype40,
       true,
       {false, true},
       {Act::Next},
       true,
       1,
       true,
       GuidePage::Instructions,
       {"start", "attach 1", "attach 2"},
       {},
       {}},
      {"3.8: Next fails, on the help page",
       Skype38,
       true,
       {},
       {Act::Next},
       true,
       0,
       false,
       GuidePage::ConnectHelp,
       {"start", "attach 1", "attach 2"},
       {},
       {}},
      {"4.0: Next fails, help opened",
       Skype40,
       true,
       {},
       {Act::Next, Act::Link},
       true,
       4,
       true,
       GuidePage::ConnectHelp,
       {"start", "attach 1", "attach 2"},
       {"/unabletoconnect"},
       {}},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedUiServices ui;
    SetUi(&ui);
    FakeConnector connector;
    connector.running = c.running;
    connector.answers = c.answers;
    THandHoldingGuide guide(c.kind, connector);
    // Acts only apply to a guide that is to be shown, so the 3.8 and 4.0 cases that end in
    // PrepareToShow list none.
    const bool shown = guide.PrepareToShow();
    EXPECT_EQ(shown, c.shown);
    if (shown) {
      for (const Act act : c.acts) {
        // Next(true) answers Yes on the DidYouSee page and Next(false) answers No; Act::Next also
        // serves pages that have no such question.
        if (act == Act::Link)
          guide.LinkClicked();
        else
          guide.Next(act == Act::Next);
      }
    }
    EXPECT_EQ(guide.result(), c.result);
    EXPECT_EQ(guide.finished(), c.finished);
    if (!c.finished) {
      EXPECT_EQ(guide.page(), c.page);
    }
    EXPECT_EQ(connector.calls, c.calls);
    std::vector<std::string> urls;
    for (const std::string& url : c.urls) urls.push_back(GWebRoot + url);
    EXPECT_EQ(ui.opened(), urls);
    std::vector<std::string> messages;
    for (const auto& shown_message : ui.messages()) messages.push_back(shown_message.text);
    EXPECT_EQ(messages, c.messages);
    SetUi(&ui_);
  }
}

// Skype 4.0 with two failed tries. The first progress window, including its step to 20 of 50,
// covers PrepareToShow's start and first try; the second covers the try made by Next.
TEST_F(GuideFlowTest, TheFirstStepStartsSkypeBehindTheConnectorsProgress) {
  FakeConnector connector;
  connector.answers = {false, false};
  THandHoldingGuide guide(SkypePermissionGuide::Skype40, connector);
  ASSERT_TRUE(guide.PrepareToShow());
  guide.Next();
  const std::vector<std::string> expected = {"open Connecting to Skype... (shown)",
                                             "set Connecting to Skype... 20/50", "close",
                                             "open Connecting to Skype... (shown)", "close"};
  EXPECT_EQ(ui_.progress_events(), expected);
}

// While Skype is asked the controls are off and the window stays; after the
// step they come back, whatever the step ended with.
TEST_F(GuideFlowTest, AConnectingStepCannotBeClosed) {
  FakeConnector connector;
  THandHoldingGuide guide(SkypePermissionGuide::OldSkype, connector);
  std::vector<bool> busy;
  guide.SetBusyHandler([&](bool now) { busy.push_back(now); });
  bool may_close_meanwhile = true;
  connector.while_attaching = [&] {
    may_close_meanwhile = guide.MayClose();
    // A second Next during the attach is ignored, which is why only one attach appears in the
    // recorded calls below.
    guide.Next();  // a second press while busy is ignored
  };
  guide.Next();
  EXPECT_FALSE(may_close_meanwhile);
  EXPECT_TRUE(ui_.messages().empty()) << "no question while connecting";
  // The busy handler is told true before the attach and false after it.
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(connector.calls, (std::vector<std::string>{"start", "attach 1"}));
  EXPECT_EQ(guide.page(), GuidePage::DidYouSee);
}

TEST_F(GuideFlowTest, AFailingConnectorCountsAsNotAttached) {
  // An Attach that throws counts as a failed try: the guide is still shown, is no longer
  // connecting, and the progress window is closed.
  class Throwing final : public GuideConnector {
    bool StartSkype() override { return true; }
    bool Attach(int) override { throw std::runtime_error("X went away"); }
  } connector;
  THandHoldingGuide guide(SkypePermissionGuide::Skype40, connector);
  EXPECT_TRUE(guide.PrepareToShow());
  EXPECT_FALSE(guide.connecting());
  EXPECT_EQ(ui_.progress_events().back(), "close");
}

TEST_F(GuideFlowTest, ClosingEarlyAsksAndKeepsTheResultSoFar) {
  const std::string question =
      "You need to complete this wizard in order to use Dravenly.  Are you sure you want to close the "
      "wizard?";
  const std::pair<MessageBoxResult, bool> cases[] = {{MessageBoxResult::Yes, true},
                                                     {MessageBoxResult::No, false}};
  for (const auto& [answer, closes] : cases) {
    platform::ScriptedUiServices ui;
    SetUi(&ui);
    FakeConnector connector;
    THandHoldingGuide guide(SkypePermissionGuide::OldSkype, connector);
    guide.Next();
    // The first Next fails its only try, and No then leads to the help page with result 3.
    guide.Next(false);  // no window: result 3 already
    ui.QueueAnswer(answer);
    // Either answer leaves the result as it was; only the decision to close depends on the answer.
    EXPECT_EQ(guide.MayClose(), closes);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, question);
    EXPECT_EQ(ui.messages()[0].kind, platform::MessageBoxKind::Confirmation);
    EXPECT_EQ(ui.messages()[0].buttons, platform::MessageBoxButtons::YesNo);
    EXPECT_EQ(guide.result(), 3);
    SetUi(&ui_);
  }
  // A finished guide closes without a word.
  FakeConnector connector;
  // One successful try finishes the guide, so MayClose agrees without showing a question.
  connector.answers = {true};
  THandHoldingGuide guide(SkypePermissionGuide::OldSkype, connector);
  guide.Next();
  EXPECT_TRUE(guide.MayClose());
  EXPECT_TRUE(ui_.messages().empty());
}

}  // namespace
}  // namespace dravenly::guides
