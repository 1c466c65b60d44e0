/*
 * Tests StartupWizardModel without widgets, over the real TOmbrelHandler coordinator and the fake
 * Skype from SkypeTest. StartupWizardServicesFor binds the model to the coordinator and settings_,
 * and some tests replace single services to force a busy link, a refusing Skype or a failing
 * options start. Each test calls PrepareTick as the window's timer would, then works the pages,
 * MayClose and Finish. The checks cover the queued message boxes, the progress events, the saved
 * registry and the coordinator's context.
 */
#include "wizard/startup_wizard.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/identity.h"
#include "core/ombrel_handler.h"
#include "core/settings.h"
#include "options_fakes.h"
#include "platform/registry.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

using platform::MessageBoxResult;

// Never shows anything and returns nullopt, so no update prompt gets in the wizard's way.
class NoPrompt final : public UpdatePrompt {
 public:
  std::optional<Reminder> Show(const std::string&, const std::string&) override { return std::nullopt; }
};

// The message texts are compared word for word with what the wizard shows, including the double
// spaces between sentences.
const char kUnableToStart[] =
    "Unable to start Skype.  Please restart your PC then try again.  If the problem persists, restart your "
    "PC "
    "again, then make sure Skype is running before starting Dravenly.";
const char kFirstQuestion[] =
    "It is recommended that you step through the \"Welcome to Dravenly\" wizard before using "
    "Dravenly.  Please note that until the wizard is completed, it will appear each time you "
    "start Dravenly.  Are you sure you want to close the wizard?";
const char kSecondQuestion[] =
    "WARNING: Call Recording will *not* operate fully until the \"Welcome to Dravenly\" wizard "
    "is completed.  Are you sure you want to cancel the wizard?";

// The wizard over the real coordinator, on the fake Skype, with the
// scripted user interface answering its questions.
class StartupWizardTest : public SkypeTest {
 protected:
  // Saving here makes a fresh TOmbrelHelper, and the registry file, start from these values.
  StartupWizardTest() {
    settings_.FRecordVoiceConvs = true;
    settings_.FRecordSTS = kRecordMeOnly;
    settings_.FRecordPSTN = kRecordMeOnly;
    settings_.SaveToRegistry();
  }

  // Starts the fake Skype and has the coordinator run and attach it, then asserts the attach held,
  // since most tests need a ready link.
  void AttachSkype() {
    skype_.Start();
    coordinator_.Skype().EnsureSkypeRunningAndAttached(0);
    ASSERT_TRUE(coordinator_.Skype().State().FAttached);
  }

  // A wizard that has got past preparing, as its timer would.
  StartupWizardModel& ReadyWizard() {
    wizard_.emplace(StartupWizardServicesFor(coordinator_, settings_));
    EXPECT_EQ(wizard_->PrepareTick(), StartupWizardModel::Preparing::Ready);
    return *wizard_;
  }

  // The registry is stored as a file under the config home, so comparing its whole text shows
  // whether anything at all was written.
  std::string RegistryText() const { return testing::ReadFile(home_.config() + "/Tazmeer/hkcu.reg"); }
  std::string LogText() const { return testing::ReadFile(home_.documents() + "/dravenly.log"); }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& shown : ui_.messages()) texts.push_back(shown.text);
    return texts;
  }

  NoPrompt prompt_;
  TOmbrelHelper settings_;
  testing::ScriptedFormatChooser chooser_;
  // Owned apart, so that a test can free it the way shutdown does.
  std::unique_ptr<TOmbrelHandler> coordinator_owner_ = std::make_unique<TOmbrelHandler>(
      CoreServices{loop_, own_windows_, app_status_, call_window_, settings_, prompt_, nullptr, nullptr,
                   skype_.Environment(), nullptr, "http://127.0.0.1:9/", nullptr, platform::kNullWaveDevice,
                   nullptr, &chooser_});
  TOmbrelHandler& coordinator_ = *coordinator_owner_;
  // Declared last, so the wizard is destroyed before the coordinator and the settings it uses.
  std::optional<StartupWizardModel> wizard_;
};

// Preparing enters the options dialog context and asks Skype for the balance. Next on the last
// page stays put. Finish then returns the coordinator to the top level and releases its options
// handler.
TEST_F(StartupWizardTest, FinishingSavesTheChoicesAndTheWizardIsDone) {
  AttachSkype();
  StartupWizardModel& wizard = ReadyWizard();
  EXPECT_EQ(coordinator_.CurrentContext(), "IN_OPTIONS_DLG");
  EXPECT_TRUE(skype_.received.end() !=
              std::find(skype_.received.begin(), skype_.received.end(), "GET PROFILE PSTN_BALANCE"));
  ASSERT_EQ(wizard.Page(), WizardPage::Welcome);
  EXPECT_FALSE(wizard.BackEnabled());
  wizard.Next();
  ASSERT_EQ(wizard.Page(), WizardPage::RecordBothSides);
  EXPECT_TRUE(wizard.RecordJustMySide());
  EXPECT_FALSE(wizard.WarningVisible());
  wizard.ChooseRecordBothSides(true);
  EXPECT_TRUE(wizard.WarningVisible());
  wizard.Next();
  ASSERT_EQ(wizard.Page(), WizardPage::StartAutomatically);
  wizard.SetStartRecordingAutomatically(true);
  wizard.Next();
  ASSERT_EQ(wizard.Page(), WizardPage::Congratulations);
  EXPECT_TRUE(wizard.OnLastPage());
  wizard.Next();
  EXPECT_EQ(wizard.Page(), WizardPage::Congratulations);

  ASSERT_TRUE(wizard.Finish());
  EXPECT_TRUE(ui_.messages().empty()) << MessageTexts().front();
  EXPECT_EQ(coordinator_.CurrentContext(), "AT_TOP_LEVEL");
  EXPECT_EQ(coordinator_.OptionsDlgHandler(), nullptr);
  EXPECT_TRUE(wizard.MayClose()) << "finished: nothing to ask";
  EXPECT_TRUE(ui_.messages().empty());
  TOmbrelHelper saved;
  EXPECT_TRUE(saved.FV2StartupWizardCompleted);
  EXPECT_TRUE(saved.FStartRecordingAutomatically);
  EXPECT_EQ(saved.FRecordSTS, kRecordAllParties);
  EXPECT_EQ(saved.FRecordPSTN, kRecordAllParties);
}

// Each scope choice sets both kinds of call at once.
TEST_F(StartupWizardTest, TheScopeChoiceSetsBothPairs) {
  // STS records only my side while PSTN records all parties, and with mixed scopes "just my side"
  // is reported. Each choice then sets both kinds together, and the warning follows the both-sides
  // choice.
  settings_.FRecordPSTN = kRecordAllParties;
  settings_.SaveToRegistry();
  AttachSkype();
  StartupWizardModel& wizard = ReadyWizard();
  EXPECT_TRUE(wizard.RecordJustMySide()) << "mixed scopes record my side somewhere";
  EXPECT_FALSE(wizard.RecordBothSides());
  const struct {
    bool both;
    const char* stored;
  } cases[] = {{true, kRecordAllParties}, {false, kRecordMeOnly}, {true, kRecordAllParties}};
  for (const auto& c : cases) {
    wizard.ChooseRecordBothSides(c.both);
    EXPECT_EQ(wizard.RecordBothSides(), c.both);
    EXPECT_EQ(wizard.RecordJustMySide(), !c.both);
    EXPECT_EQ(wizard.WarningVisible(), c.both);
  }
  wizard.ChooseRecordBothSides(false);
  ASSERT_TRUE(wizard.Finish());
  TOmbrelHelper saved;
  EXPECT_EQ(saved.FRecordSTS, kRecordMeOnly);
  EXPECT_EQ(saved.FRecordPSTN, kRecordMeOnly);
}

// With recording off, the both-sides choice is ignored, and finishing saves no recording for STS.
TEST_F(StartupWizardTest, WithRecordingOffTheScopeChoicesAreDisabled) {
  settings_.FRecordVoiceConvs = false;
  settings_.SaveToRegistry();
  AttachSkype();
  StartupWizardModel& wizard = ReadyWizard();
  EXPECT_FALSE(wizard.ScopeChoicesEnabled());
  EXPECT_FALSE(wizard.RecordBothSides());
  EXPECT_FALSE(wizard.RecordJustMySide());
  wizard.ChooseRecordBothSides(true);
  EXPECT_FALSE(wizard.RecordBothSides()) << "a disabled choice changes nothing";
  ASSERT_TRUE(wizard.Finish());
  TOmbrelHelper saved;
  EXPECT_EQ(saved.FRecordSTS, kNoRecording);
}

// questions is how many message boxes the close should show: the second question is asked only
// after a Yes.
struct CloseCase {
  const char* name;
  std::vector<MessageBoxResult> answers;
  bool closes;
  size_t questions;
};

// Only Yes to both questions closes an unfinished wizard, and then nothing
// is saved: it comes again at the next start.
TEST_F(StartupWizardTest, ClosingEarlyAsksTwiceAndSavesNothing) {
  const CloseCase cases[] = {
      {"yes, yes", {MessageBoxResult::Yes, MessageBoxResult::Yes}, true, 2},
      {"no", {MessageBoxResult::No}, false, 1},
      {"yes, no", {MessageBoxResult::Yes, MessageBoxResult::No}, false, 2},
  };
  AttachSkype();
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartupWizardModel& wizard = ReadyWizard();
    const std::string before = RegistryText();
    wizard.Next();
    wizard.ChooseRecordBothSides(true);
    ui_.Clear();
    for (MessageBoxResult answer : c.answers) ui_.QueueAnswer(answer);
    EXPECT_EQ(wizard.MayClose(), c.closes);
    ASSERT_EQ(ui_.messages().size(), c.questions);
    EXPECT_EQ(ui_.messages()[0].text, kFirstQuestion);
    EXPECT_EQ(ui_.messages()[0].kind, platform::MessageBoxKind::Confirmation);
    EXPECT_EQ(ui_.messages()[0].buttons, platform::MessageBoxButtons::YesNo);
    if (c.questions > 1) {
      EXPECT_EQ(ui_.messages()[1].text, kSecondQuestion);
    }
    // The options handler is released at once only when the close is accepted. Otherwise it goes
    // when the reset below frees the wizard.
    EXPECT_EQ(coordinator_.OptionsDlgHandler() == nullptr, c.closes);
    wizard_.reset();  // the window goes either way here
    EXPECT_EQ(RegistryText(), before);
    EXPECT_EQ(coordinator_.OptionsDlgHandler(), nullptr);
    EXPECT_EQ(coordinator_.CurrentContext(), "AT_TOP_LEVEL");
    EXPECT_FALSE(TOmbrelHelper().FV2StartupWizardCompleted);
  }
}

// While Skype is still being attached the wizard waits and cannot be
// closed; afterwards it prepares once.
TEST_F(StartupWizardTest, PreparingWaitsForTheLinkAndCannotBeClosed) {
  bool busy = true;
  StartupWizardServices services = StartupWizardServicesFor(coordinator_, settings_);
  services.link_busy = [&] { return busy; };
  AttachSkype();
  StartupWizardModel wizard(std::move(services));
  EXPECT_EQ(wizard.PrepareTick(), StartupWizardModel::Preparing::Waiting);
  EXPECT_FALSE(wizard.NextEnabled());
  EXPECT_FALSE(wizard.MayClose());
  EXPECT_TRUE(ui_.messages().empty()) << "nothing asked before it is ready";
  wizard.Next();
  EXPECT_EQ(wizard.Page(), WizardPage::Welcome);
  busy = false;
  ui_.Clear();
  EXPECT_EQ(wizard.PrepareTick(), StartupWizardModel::Preparing::Ready);
  EXPECT_TRUE(wizard.NextEnabled());
  EXPECT_EQ(ui_.progress_events().front(), "open Preparing Skype... (shown)");
  EXPECT_EQ(ui_.progress_events()[1], "set Preparing Skype... 90/100");
  EXPECT_EQ(ui_.progress_events().back(), "close");
}

// Skype not installed: the wizard says so and closes without asking.
TEST_F(StartupWizardTest, SkypeThatDoesNotStartClosesTheWizardUnasked) {
  StartupWizardModel& wizard = wizard_.emplace(StartupWizardServicesFor(coordinator_, settings_));
  EXPECT_EQ(wizard.PrepareTick(), StartupWizardModel::Preparing::Close);
  ASSERT_FALSE(ui_.messages().empty());
  EXPECT_EQ(ui_.messages().back().text, kUnableToStart);
  EXPECT_EQ(ui_.messages().back().kind, platform::MessageBoxKind::Warning);
  const size_t shown = ui_.messages().size();
  EXPECT_TRUE(wizard.MayClose());
  EXPECT_EQ(ui_.messages().size(), shown) << "no closing questions";
  EXPECT_EQ(coordinator_.OptionsDlgHandler(), nullptr);
  EXPECT_FALSE(TOmbrelHelper().FV2StartupWizardCompleted);
}

// Skype runs but will not let the program in: Yes opens the help page.
TEST_F(StartupWizardTest, SkypeThatRefusesUsOffersHelpAndCloses) {
  const struct {
    MessageBoxResult answer;
    size_t pages_opened;
  } cases[] = {{MessageBoxResult::Yes, 1}, {MessageBoxResult::No, 0}};
  for (const auto& c : cases) {
    ui_.Clear();
    StartupWizardServices services = StartupWizardServicesFor(coordinator_, settings_);
    services.start_skype = [] {};
    services.skype_process_running = [] { return true; };
    services.link_attached = [] { return false; };
    StartupWizardModel wizard(std::move(services));
    ui_.QueueAnswer(c.answer);
    EXPECT_EQ(wizard.PrepareTick(), StartupWizardModel::Preparing::Close);
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text,
              "Unable to connect to Skype.  Do you want help with resolving this issue?");
    EXPECT_EQ(ui_.messages()[0].buttons, platform::MessageBoxButtons::YesNo);
    ASSERT_EQ(ui_.opened().size(), c.pages_opened);
    if (c.pages_opened) {
      EXPECT_EQ(ui_.opened()[0], GWebRoot + "/unabletoconnect");
    }
    EXPECT_TRUE(wizard.MayClose());
    EXPECT_EQ(ui_.messages().size(), 1u);
  }
}

// The first run knows no country yet: Skype's IP country fills it in.
TEST_F(StartupWizardTest, AnEmptyCountryComesFromSkypesIpCountry) {
  skype_.replies["GET PROFILE IPCOUNTRY"] = {"PROFILE IPCOUNTRY AT"};
  AttachSkype();
  ASSERT_TRUE(settings_.F_CountryCode.empty());
  StartupWizardModel& wizard = ReadyWizard();
  const auto& events = ui_.progress_events();
  EXPECT_NE(std::find(events.begin(), events.end(), "open Determining local country code... (shown)"),
            events.end());
  ASSERT_TRUE(wizard.Finish());
  TOmbrelHelper saved;
  EXPECT_EQ(saved.FCountryName, "Austria (43)");
  EXPECT_EQ(saved.F_CountryCode, "43");
}

// A country already saved is not replaced by the one Skype reports.
TEST_F(StartupWizardTest, AKnownCountryIsKept) {
  settings_.F_CountryCode = "49";
  settings_.FCountryName = "Germany (49)";
  settings_.SaveToRegistry();
  skype_.replies["GET PROFILE IPCOUNTRY"] = {"PROFILE IPCOUNTRY at"};
  AttachSkype();
  ASSERT_TRUE(ReadyWizard().Finish());
  EXPECT_EQ(TOmbrelHelper().F_CountryCode, "49");
}

// The options cannot be opened (already open): logged, and the wizard
// closes itself rather than sit there unclosable.
TEST_F(StartupWizardTest, AFailedPreparationIsLoggedAndCloses) {
  StartupWizardServices services = StartupWizardServicesFor(coordinator_, settings_);
  services.begin_options = [] { return nullptr; };
  AttachSkype();
  StartupWizardModel wizard(std::move(services));
  EXPECT_EQ(wizard.PrepareTick(), StartupWizardModel::Preparing::Close);
  EXPECT_NE(LogText().find("Exception occured in ShowTimerTimer at point: 1: "), std::string::npos)
      << LogText();
  EXPECT_EQ(ui_.progress_events().back(), "close");
  EXPECT_TRUE(wizard.MayClose());
  EXPECT_TRUE(ui_.messages().empty());
}

// The coordinator goes first at shutdown: the wizard touches it no more.
TEST_F(StartupWizardTest, TheWizardOutlivesTheCoordinatorSafely) {
  AttachSkype();
  StartupWizardModel& wizard = ReadyWizard();
  coordinator_owner_.reset();
  EXPECT_FALSE(wizard.Finish()) << "nothing left to save through";
  EXPECT_FALSE(TOmbrelHelper().FV2StartupWizardCompleted);
  wizard_.reset();
}

}  // namespace
}  // namespace dravenly
