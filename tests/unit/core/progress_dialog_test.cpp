/*
 * Tests a progress-window model that counts nested opens and closes, driven by a virtual clock and
 * writing to a recording view. Each Open raises the nesting count and each Close lowers it. The
 * view gets a show and a hide only at the outer edges, plus updates from Set and from
 * time-throttled Step calls. An Open without the immediate flag stays hidden until a Step finds
 * that time has passed, or until a Set arrives. The last test turns logging on through the
 * registry and checks how many Close calls across two dialogs leave lines in the log file.
 */
#include "core/progress_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using platform::ProgressWindow;
using testing::ReadFile;

// Writes what the model asks of its window.
class RecordingView final : public ProgressView {
 public:
  void Show() override { events.push_back("show"); }
  void Hide() override { events.push_back("hide"); }
  // Each update becomes the text "message position/maximum", so a test can compare whole calls as
  // strings such as "Attaching... 10/100".
  void Update(std::string_view message, int position, int maximum) override {
    events.push_back(std::string(message) + " " + std::to_string(position) + "/" + std::to_string(maximum));
  }
  // Calls in the order the model made them; tests clear it between phases so later expectations
  // see only the newer calls.
  std::vector<std::string> events;
};

class ProgressDialogTest : public CoreTest {
 protected:
  platform::VirtualClock& clock() { return loop_.clock(); }
  RecordingView view_;
  // Declared after view_ so the view already exists when the dialog is built with a reference to
  // it.
  TOmbrelProgressDlg dialog_{ProgressWindow::Main, loop_.clock(), view_};
};

using Events = std::vector<std::string>;

TEST_F(ProgressDialogTest, NestedOpensShowOneWindowGoneOnlyAfterTheMatchingCloses) {
  // The first Open asks to show at once, so it sends the show and an update with its message at
  // 0/0. The second Open only raises the nesting to two.
  dialog_.Open("Preparing Skype...", true);
  dialog_.Open("Attaching...", true);
  dialog_.Set("Attaching...", 10, 100);
  // Nesting goes from two to one; the window stays up because only the close that brings the count
  // to zero sends the hide.
  dialog_.Close();
  EXPECT_EQ(dialog_.nesting(), 1);
  EXPECT_TRUE(dialog_.shown());
  dialog_.Close();
  EXPECT_EQ(dialog_.nesting(), 0);
  EXPECT_FALSE(dialog_.shown());
  // The nested open neither shows a second window nor replaces the message.
  EXPECT_EQ(view_.events, (Events{"show", "Preparing Skype... 0/0", "Attaching... 10/100", "hide"}));
}

TEST_F(ProgressDialogTest, AnOpenWithoutTheFlagShowsOnlyOnceTimeHasPassed) {
  dialog_.Open("Reading voice mails...", false);
  // At time zero the Step neither shows the window nor sends an update.
  dialog_.Step(1);  // no time has passed yet
  EXPECT_FALSE(dialog_.shown());
  // One millisecond on the virtual clock is enough: the next Step shows the window, and the update
  // reported is 0/0.
  clock().Advance(1);
  dialog_.Step(1);
  EXPECT_TRUE(dialog_.shown());
  dialog_.Close();
  EXPECT_EQ(view_.events, (Events{"show", "Reading voice mails... 0/0", "hide"}));

  // A quick operation shows nothing at all.
  view_.events.clear();
  // Opened and closed with no time between, the window is never shown, so not even a hide reaches
  // the view.
  dialog_.Open("Quick", false);
  dialog_.Close();
  EXPECT_TRUE(view_.events.empty());
}

TEST_F(ProgressDialogTest, ANestedOpenMayOnlyBringTheWindowUpSooner) {
  struct Case {
    bool outer_shows_at_once;
    bool inner_shows_at_once;
    bool shown_after_inner;
  };
  // The window is up after the inner Open if either Open asked to show at once; the message stays
  // the outer one in every case.
  const Case cases[] = {
      {false, false, false},
      {false, true, true},
      {true, false, true},
      {true, true, true},
  };
  for (const Case& c : cases) {
    RecordingView view;
    TOmbrelProgressDlg dialog(ProgressWindow::Main, clock(), view);
    dialog.Open("outer", c.outer_shows_at_once);
    dialog.Open("inner", c.inner_shows_at_once);
    EXPECT_EQ(dialog.shown(), c.shown_after_inner) << c.outer_shows_at_once << c.inner_shows_at_once;
    EXPECT_EQ(dialog.message(), "outer");
    dialog.Close();
    // Closing the inner level never hides the window; only the outer Close does.
    EXPECT_EQ(dialog.shown(), c.shown_after_inner);
    dialog.Close();
    EXPECT_FALSE(dialog.shown());
  }
}

TEST_F(ProgressDialogTest, StepsComeThroughOnlyHalfASecondAfterTheLastChangeAndStopAtTheMaximum) {
  dialog_.Open("Loading voice mail message...", true);
  dialog_.Set("Loading voice mail message...", 30, 35);
  // Cleared after the Set so only the updates that Step sends are compared below.
  view_.events.clear();
  struct Case {
    uint64_t advance_ms;
    int amount;
    int position;
  };
  // Trace from the Set at 30 of 35: after 499 ms it is too soon, but at 500 ms a step of 2 gives
  // 32. Then 200 ms after that change is too soon, while 300 more makes 500 ms and gives 34. Then
  // 34+5 is capped at 35, and a further step at the cap still sends 35/35.
  const Case cases[] = {
      {0, 2, 30},                  // right after the set
      {499, 2, 30},                // still too soon
      {1, 2, 32},                  // half a second since the set
      {200, 2, 32},                // too soon after that step
      {300, 2, 34}, {500, 5, 35},  // capped
      {500, 5, 35},
  };
  for (const Case& c : cases) {
    clock().Advance(c.advance_ms);
    dialog_.Step(c.amount);
    EXPECT_EQ(dialog_.position(), c.position) << clock().elapsed_ms();
  }
  EXPECT_EQ(view_.events,
            (Events{"Loading voice mail message... 32/35", "Loading voice mail message... 34/35",
                    "Loading voice mail message... 35/35", "Loading voice mail message... 35/35"}));
}

TEST_F(ProgressDialogTest, SetShowsAPendingWindow) {
  dialog_.Open("Preparing Skype...", false);
  // A Set on an open but still hidden window shows it at once, without waiting for time to pass.
  dialog_.Set("Preparing Skype...", 10, 100);
  EXPECT_TRUE(dialog_.shown());
  EXPECT_EQ(view_.events, (Events{"show", "Preparing Skype... 10/100"}));
}

TEST_F(ProgressDialogTest, CallsWithoutAnOpenAreHarmless) {
  // With nesting at zero, Close does not make it negative, and Set and Step send nothing to the
  // view.
  dialog_.Close();
  dialog_.Set("stray", 1, 2);
  dialog_.Step(1);
  dialog_.Close();
  EXPECT_EQ(dialog_.nesting(), 0);
  EXPECT_TRUE(view_.events.empty());
  // The count did not go below zero: one open, one close.
  dialog_.Open("Preparing Skype...", true);
  dialog_.Close();
  EXPECT_EQ(view_.events, (Events{"show", "Preparing Skype... 0/0", "hide"}));
}

TEST_F(ProgressDialogTest, OnlyTheFirstCopyLogsItsCloses) {
  // Log level 2 written to the key that the log reads, so Close lines reach the log file.
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                              platform::RegAccess::Create)
      ->WriteDword("LogLevel", 2);
  RecordingView connector_view;
  // A second dialog on another window, opened and closed before the fixture's dialog.
  TOmbrelProgressDlg connector(ProgressWindow::Connector, clock(), connector_view);
  connector.Open("Connecting...", true);
  connector.Close();
  dialog_.Open("Preparing Skype...", true);
  dialog_.Close();
  const std::string log = ReadFile(home_.documents() + "/dravenly.log");
  const auto start = log.find("CloseProgressDialog: start");
  ASSERT_NE(start, std::string::npos) << log;
  EXPECT_NE(log.find("CloseProgressDialog: finish", start), std::string::npos) << log;
  // A search for a second start line beyond the first finds none, so only one of the two closes
  // wrote its lines.
  EXPECT_EQ(log.find("CloseProgressDialog: start", start + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace dravenly
