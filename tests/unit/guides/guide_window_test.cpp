// The guides' windows and the recorded-call notice on Qt's offscreen
// platform, with the scripted user interface answering their questions.
#include "guides/forms/guide_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <optional>

#include "app/qt_ui_services.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core_fixture.h"
#include "guide_fakes.h"
#include "guides/forms/vc_creation_dialog.h"

namespace dravenly::guides {
namespace {

using platform::MessageBoxResult;
using platform::SkypePermissionGuide;

class GuideWindowTest : public CoreTest {
 protected:
  // Fails the test early if the current page has no link or it is hidden, then fires the link as a
  // click on it would.
  void ClickLink(TGuideWindow& window) {
    QLabel* link = window.CurrentLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->isVisibleTo(&window));
    Q_EMIT link->linkActivated(QStringLiteral("help"));
  }

  FakeConnector connector_;
};

// The connector has Skype running but no answers, so every attach fails: Next goes to DidYouSee,
// No goes to the help page, and the link closes the window with result 3 and opens the help page's
// address.
TEST_F(GuideWindowTest, TheOldSkypeGuideWalksToTheHelpPage) {
  THandHoldingGuide guide(SkypePermissionGuide::OldSkype, connector_);
  ASSERT_TRUE(guide.PrepareToShow());
  THandHoldingWizard_ window(guide);
  window.show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to Dravenly"));
  EXPECT_EQ(window.width(), 620);
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "a fixed border";
  const QRect area = window.screen()->availableGeometry();
  // A difference of at most one pixel allows for rounding when the window is centred on the
  // screen's available area.
  EXPECT_LE(std::abs(window.frameGeometry().center().x() - area.center().x()), 1);
  EXPECT_EQ(window.CurrentLink(), nullptr);

  window.next_button()->click();
  EXPECT_EQ(guide.page(), GuidePage::DidYouSee);
  EXPECT_TRUE(window.yes_button()->isChecked()) << "Yes is the default";
  window.no_button()->setChecked(true);
  window.next_button()->click();
  EXPECT_EQ(guide.page(), GuidePage::NoWindowHelp);
  EXPECT_FALSE(window.next_button()->isVisible());
  ClickLink(window);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(guide.result(), 3);
  EXPECT_EQ(ui_.opened(), (std::vector<std::string>{GWebRoot + "/unabletoconnect_nowindow"}));
}

// While the attach triggered by the second Next runs, the hook records the state of the controls
// and tries to close the window. The close is refused without any question, and after the failed
// try the guide is on FollowSteps with its controls enabled again.
TEST_F(GuideWindowTest, ControlsAreOffAndClosingIsRefusedWhileConnecting) {
  THandHoldingGuide guide(SkypePermissionGuide::OldSkype, connector_);
  THandHoldingWizard_ window(guide);
  window.show();
  window.next_button()->click();  // to the second page
  bool next_enabled = true, radios_enabled = true, visible_after_close = false;
  connector_.while_attaching = [&] {
    next_enabled = window.next_button()->isEnabled();
    radios_enabled = window.yes_button()->isEnabled() || window.no_button()->isEnabled();
    window.close();
    visible_after_close = window.isVisible();
  };
  window.next_button()->click();
  EXPECT_FALSE(next_enabled);
  EXPECT_FALSE(radios_enabled);
  EXPECT_TRUE(visible_after_close);
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(guide.page(), GuidePage::FollowSteps);
  EXPECT_TRUE(window.next_button()->isEnabled());
  EXPECT_TRUE(window.yes_button()->isEnabled());
}

// For 4.0, PrepareToShow makes the first try itself. Each close shows a question: No keeps the
// window, Yes closes it, and the result stays 0.
TEST_F(GuideWindowTest, ClosingAsksFirst) {
  THandHoldingGuide guide(SkypePermissionGuide::Skype40, connector_);
  ASSERT_TRUE(guide.PrepareToShow());
  THandHoldingWizard40_ window(guide);
  window.show();
  ui_.QueueAnswer(MessageBoxResult::No);
  window.close();
  EXPECT_TRUE(window.isVisible());
  ui_.QueueAnswer(MessageBoxResult::Yes);
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(ui_.messages().size(), 2u);
  EXPECT_EQ(guide.result(), 0);
}

class QtGuideServicesTest : public GuideWindowTest {
 protected:
  QtGuideServicesTest() {
    // Each guide gets a fresh fake connector that copies answers_ when it is made, so a test must
    // set answers_ before it shows the guide.
    ui_qt_.SetGuideConnectorMaker([this] {
      auto connector = std::make_unique<FakeConnector>();
      connector->answers = answers_;
      return connector;
    });
  }
  std::vector<bool> answers_;
  platform::VirtualClock clock_;
  std::vector<QUrl> opened_;
  // The URL opener records each address and reports success.
  app::QtUiServices ui_qt_{clock_, [this](const QUrl& url) {
                             opened_.push_back(url);
                             return true;
                           }};
};

TEST_F(QtGuideServicesTest, AGuideThatAttachesAtOnceShowsNoWindow) {
  answers_ = {true};
  bool window_shown = false;
  // The zero-delay timer only runs once events are processed. If a modal window had opened, the
  // timer would run inside its loop, record it and close it, so the test cannot hang.
  QTimer::singleShot(0, qApp, [&] {
    window_shown = QApplication::activeModalWidget() != nullptr;
    ui_qt_.CloseModalWindows();
  });
  // The first attach succeeds inside PrepareToShow, so this returns 1 before any window is needed.
  EXPECT_EQ(ui_qt_.ShowSkypePermissionGuide(SkypePermissionGuide::Skype38), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_shown);
}

TEST_F(QtGuideServicesTest, NextOnTheShownGuideAttaches) {
  answers_ = {false, true};
  // The first try fails, so the modal window opens. This timer runs in its loop and clicks Next,
  // which makes the second, successful try and ends the guide with result 1.
  QTimer::singleShot(0, qApp, [] {
    auto* window = dynamic_cast<TGuideWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    window->next_button()->click();
  });
  // After ten seconds the guard closes any modal window, so a click that never lands cannot hang
  // the run.
  QTimer guard;
  guard.callOnTimeout([this] { ui_qt_.CloseModalWindows(); });
  guard.start(10'000);
  EXPECT_EQ(ui_qt_.ShowSkypePermissionGuide(SkypePermissionGuide::Skype40), 1);
}

class NoticeTest : public QtGuideServicesTest {
 protected:
  // Frees a notice that is still open at the end of a test; once the notice has been closed and
  // freed, ConversationNotice gives null and the delete does nothing.
  ~NoticeTest() override { delete ui_qt_.ConversationNotice(); }
  // Optional, so that a test can destroy and re-create the settings to read back what was saved.
  std::optional<TOmbrelHelper> settings_{std::in_place};
};

TEST_F(NoticeTest, OneNoticeServesEveryCallAndShowsTheFolder) {
  ui_qt_.ShowConversationRecorded({"Bob", "bob", "/home/u/Recordings/bob 1.mp3"});
  TVCCreationDialog_* notice = ui_qt_.ConversationNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_FALSE(notice->isModal());
  EXPECT_EQ(notice->windowTitle(), QStringLiteral("The conversation was recorded for you"));
  EXPECT_TRUE(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(notice->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  const QRect area = notice->screen()->availableGeometry();
  // The notice's frame sits in the bottom-right corner of the screen's available area.
  EXPECT_EQ(notice->frameGeometry().bottomRight(), area.bottomRight());
  EXPECT_TRUE(notice->show_me()->isDefault());
  EXPECT_EQ(notice->show_me()->text(), QStringLiteral("&Show me"));

  // A second recording reuses the same window, and Show me opens the folder of the latest
  // recording's path.
  ui_qt_.ShowConversationRecorded({"Ann", "ann", "/home/u/Other/ann 2.mp3"});
  EXPECT_EQ(ui_qt_.ConversationNotice(), notice) << "the same window, updated";
  notice->show_me()->click();
  EXPECT_EQ(opened_, (std::vector<QUrl>{QUrl::fromLocalFile("/home/u/Other")}));
}

TEST_F(NoticeTest, TheBoxDecidesWhetherClosingSuppressesTheNotice) {
  for (const bool ticked : {false, true}) {
    SCOPED_TRACE(ticked);
    ui_qt_.ShowConversationRecorded({"Bob", "bob", "/tmp/bob.mp3"});
    TVCCreationDialog_* notice = ui_qt_.ConversationNotice();
    ASSERT_NE(notice, nullptr);
    notice->dont_show()->setChecked(ticked);
    notice->close();
    // Closing schedules the notice's deletion; sending the deferred-delete events carries it out,
    // so the pointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui_qt_.ConversationNotice(), nullptr) << "closing frees the notice";
    // Re-creating the settings object reads back the stored value of the check box.
    settings_.reset();
    settings_.emplace();
    EXPECT_EQ(settings_->FSuppressVcCreationDialog, ticked) << "saved";
  }
}

// A path with no folder part gives the notice nothing to open.
TEST_F(NoticeTest, ARecordingWithoutAFolderOpensNothing) {
  ui_qt_.ShowConversationRecorded({"Bob", "bob", "bob.mp3"});
  ui_qt_.ConversationNotice()->show_me()->click();
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace dravenly::guides
