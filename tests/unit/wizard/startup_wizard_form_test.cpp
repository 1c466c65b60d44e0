/*
 * Tests the startup wizard's Qt window over scripted services. The services report Skype as
 * attached and running, and they begin the options by building a real options handler over the
 * fixture's working copy. Confirming saves that handler, ending drops it, and marking completion
 * sets the flag and saves to the registry. PrepareTick is called by hand where the window's timer
 * would call it, since Next stays disabled until the model is ready. After Finish, a fresh
 * TOmbrelHelper shows what reached the registry.
 */
#include "wizard/forms/startup_wizard_form.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core_fixture.h"
#include "options/options_dlg_handler.h"
#include "options_fakes.h"
#include "platform/manual_message_loop.h"
#include "window_shots.h"
#include "wizard/forms/initial_attach_dialog.h"

namespace dravenly {
namespace {

using platform::MessageBoxResult;

// The wizard's window over a working copy of its own, the collaborators
// scripted: Skype attached, the options saved straight to the settings.
class StartupWizardFormTest : public CoreTest {
 protected:
  // The starting values record only the user's side and do not start recording automatically, so
  // the tests can see the wizard change both.
  StartupWizardFormTest() {
    settings_.FRecordVoiceConvs = true;
    settings_.FRecordSTS = kRecordMeOnly;
    settings_.FRecordPSTN = kRecordMeOnly;
    settings_.F_CountryCode = "43";
    settings_.FStartRecordingAutomatically = false;
  }

  // A new wizard starts from settings_ as it is at that moment. begin_options keeps the handler in
  // handler_ so tests can read its Copy(). end_options drops it whatever flag it is given, so
  // handler_ is null once the wizard is gone. link_busy_ is read on every call, so a test can set
  // it before Open.
  std::unique_ptr<TOmbrelStartupWizard_> Open() {
    StartupWizardServices services;
    services.link_busy = [this] { return link_busy_; };
    services.link_attached = [] { return true; };
    services.skype_process_running = [] { return true; };
    services.begin_options = [this] {
      handler_ = std::make_shared<TOmbrelOptionsDlgHandler>(settings_);
      handler_->Initialize(world_.Services(), 1);
      return handler_;
    };
    services.confirm_options = [this] {
      handler_->Save();
      return true;
    };
    services.end_options = [this](bool) { handler_.reset(); };
    services.mark_completed = [this] {
      settings_.FV2StartupWizardCompleted = true;
      settings_.SaveToRegistry();
    };
    return std::make_unique<TOmbrelStartupWizard_>(std::move(services));
  }

  template <typename T>
  static T* Find(QWidget& wizard, const char* name) {
    T* found = wizard.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Takes the first QStackedWidget found, which is the wizard's page stack.
  static QWidget* CurrentPage(QWidget& wizard) {
    return wizard.findChild<QStackedWidget*>()->currentWidget();
  }
  // Every text of the page on show, in order.
  static std::vector<std::string> PageTexts(QWidget& wizard) {
    std::vector<std::string> texts;
    for (QLabel* label : CurrentPage(wizard)->findChildren<QLabel*>())
      if (label->isVisibleTo(&wizard)) texts.push_back(label->text().toStdString());
    return texts;
  }
  static void Screenshot(QWidget& wizard, const char* page) {
    testing::SaveShot(wizard, std::string("wizard-") + page);
  }

  TOmbrelHelper settings_;
  testing::FakeOptionsWorld world_;
  std::shared_ptr<TOmbrelOptionsDlgHandler> handler_;
  bool link_busy_ = false;
};

TEST_F(StartupWizardFormTest, WalksThroughThePagesAndFinishes) {
  auto wizard = Open();
  wizard->show();
  EXPECT_EQ(wizard->windowTitle(), "Welcome");
  EXPECT_EQ(wizard->width(), 620);
  auto* back = Find<QPushButton>(*wizard, "back");
  auto* next = Find<QPushButton>(*wizard, "next");
  // Before the first PrepareTick the model is not ready, so Next starts disabled.
  EXPECT_FALSE(next->isEnabled()) << "not before it is ready";
  wizard->PrepareTick();
  ASSERT_TRUE(wizard->Model().Ready());

  EXPECT_EQ(CurrentPage(*wizard)->objectName(), "page1");
  EXPECT_EQ(
      PageTexts(*wizard),
      (std::vector<std::string>{
          " Welcome!", "This wizard will lead you through the configuration options available to you. ",
          "If you are unsure about the settings you need at this stage, simply leave the default settings "
          "in place.  All of the configuration options may be altered at any time by clicking the "
          "\"Options\" button in the menu. ",
          "Please click \"Next\" to continue."}));
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(next->isEnabled());
  EXPECT_EQ(back->text(), "< &Back");
  EXPECT_EQ(next->text(), "&Next >");
  Screenshot(*wizard, "1");

  next->click();
  // Next from page1 goes straight to page3.
  EXPECT_EQ(CurrentPage(*wizard)->objectName(), "page3");
  auto* mine = Find<QRadioButton>(*wizard, "justMySide");
  auto* both = Find<QRadioButton>(*wizard, "bothSides");
  auto* warning = Find<QWidget>(*wizard, "warning");
  EXPECT_TRUE(back->isEnabled());
  EXPECT_TRUE(mine->isChecked());
  EXPECT_FALSE(warning->isVisible());
  // Choosing both sides shows the legal warning and sets both call kinds to record all voices in
  // the working copy.
  both->click();
  EXPECT_TRUE(both->isChecked());
  EXPECT_TRUE(warning->isVisible());
  EXPECT_TRUE(handler_->Copy().STSAllVoices && handler_->Copy().PSTNAllVoices);
  EXPECT_EQ(
      PageTexts(*wizard).back(),
      "By clicking \"Next\", you acknowledge that you accept full responsibility for complying with any "
      "legal limitations when using this product.");
  Screenshot(*wizard, "3");

  next->click();
  EXPECT_EQ(CurrentPage(*wizard)->objectName(), "page3a");
  auto* automatically = Find<QRadioButton>(*wizard, "automatically");
  EXPECT_TRUE(Find<QRadioButton>(*wizard, "manually")->isChecked());
  automatically->click();
  EXPECT_TRUE(handler_->Copy().StartRecordingAutomatically);
  Screenshot(*wizard, "3a");

  // Going back keeps the earlier choice, and the next two clicks on Next go from page3 through
  // page3a to page7, where Next becomes Finish.
  back->click();
  EXPECT_EQ(CurrentPage(*wizard)->objectName(), "page3");
  EXPECT_TRUE(both->isChecked()) << "the choice stays";
  next->click();
  next->click();
  EXPECT_EQ(CurrentPage(*wizard)->objectName(), "page7");
  EXPECT_EQ(next->text(), "&Finish");
  EXPECT_EQ(PageTexts(*wizard).front(), "Congratulations!");
  Screenshot(*wizard, "7");

  // Finish accepts the dialog without any message. The saved settings then show the completion
  // flag, the automatic start, and both call kinds recording all parties.
  next->click();
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(wizard->result(), QDialog::Accepted);
  EXPECT_TRUE(ui_.messages().empty());
  TOmbrelHelper saved;
  EXPECT_TRUE(saved.FV2StartupWizardCompleted);
  EXPECT_TRUE(saved.FStartRecordingAutomatically);
  EXPECT_EQ(saved.FRecordSTS, kRecordAllParties);
  EXPECT_EQ(saved.FRecordPSTN, kRecordAllParties);
}

// With recording off, both scope radios are disabled and neither is checked. The automatic-start
// radio stays enabled.
TEST_F(StartupWizardFormTest, WithRecordingOffTheScopeRadiosAreDisabled) {
  settings_.FRecordVoiceConvs = false;
  auto wizard = Open();
  wizard->PrepareTick();
  EXPECT_FALSE(Find<QRadioButton>(*wizard, "justMySide")->isEnabled());
  EXPECT_FALSE(Find<QRadioButton>(*wizard, "bothSides")->isEnabled());
  EXPECT_FALSE(Find<QRadioButton>(*wizard, "justMySide")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(*wizard, "bothSides")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(*wizard, "automatically")->isEnabled());
}

// ready false makes link_busy_ true, so the wizard is still preparing. answers are queued for the
// message boxes in order, and closes is whether the window should hide.
struct CloseCase {
  const char* name;
  bool ready;
  std::vector<MessageBoxResult> answers;
  bool closes;
};

// While preparing, a close is refused without a question. Once ready, No at the first question, or
// Yes then No, keeps the wizard open, and only Yes twice closes it. The number of boxes shown
// equals the number of answers. Whatever happens, freeing the wizard drops the working copy and
// leaves the completion flag unsaved.
TEST_F(StartupWizardFormTest, ClosingEarlyIsRefusedOrConfirmed) {
  const CloseCase cases[] = {
      {"preparing", false, {}, false},
      {"no", true, {MessageBoxResult::No}, false},
      {"yes, no", true, {MessageBoxResult::Yes, MessageBoxResult::No}, false},
      {"yes, yes", true, {MessageBoxResult::Yes, MessageBoxResult::Yes}, true},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    link_busy_ = !c.ready;
    ui_.Clear();
    auto wizard = Open();
    wizard->show();
    wizard->PrepareTick();
    for (MessageBoxResult answer : c.answers) ui_.QueueAnswer(answer);
    wizard->close();
    EXPECT_EQ(wizard->isVisible(), !c.closes);
    EXPECT_EQ(ui_.messages().size(), c.answers.size());
    wizard.reset();
    EXPECT_EQ(handler_, nullptr) << "the working copy is dropped";
    EXPECT_FALSE(TOmbrelHelper().FV2StartupWizardCompleted);
  }
}

// The attach dialog waits for the attach to end, 30 seconds at the most,
// timed by the loop's clock.
TEST_F(StartupWizardFormTest, TheAttachDialogClosesWhenAttachedOrAfterThirtySeconds) {
  bool finished = false;
  // The dialog asks the lambda whether the attach has ended, and times itself by the loop's manual
  // clock, so Tick alone decides when it closes.
  TInitialSkypeAttachDialog_ dialog([&] { return finished; }, loop_.clock());
  EXPECT_EQ(dialog.windowTitle(), "Please wait...");
  EXPECT_EQ(dialog.size(), QSize(308, 72));
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(dialog.findChild<QLabel*>("text")->text(), "Initiating communication with Skype...");
  dialog.show();
  testing::SaveShot(dialog, "wizard-attach");
  // reject is ignored, so the dialog stays on screen.
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible()) << "the user cannot close it";
  // At 29 900 ms the dialog is still open. Another 100 ms makes 30 000 ms, and the next Tick
  // closes it.
  loop_.clock().Advance(29'900);
  dialog.Tick();
  EXPECT_TRUE(dialog.isVisible());
  loop_.clock().Advance(100);
  dialog.Tick();
  EXPECT_FALSE(dialog.isVisible());

  // A second dialog, starting from a fresh time, closes at the first Tick after finished turns
  // true, long before the 30 seconds pass.
  TInitialSkypeAttachDialog_ second([&] { return finished; }, loop_.clock());
  second.show();
  second.Tick();
  EXPECT_TRUE(second.isVisible());
  finished = true;
  second.Tick();
  EXPECT_FALSE(second.isVisible());
}

}  // namespace
}  // namespace dravenly
