#include <filesystem>
#include <optional>

#include "core/ombrel_handler.h"
#include "core/settings.h"
#include "file_replaces.h"
#include "options_fakes.h"
#include "platform/registry.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

class NoPrompt final : public UpdatePrompt {
 public:
  std::optional<Reminder> Show(const std::string&, const std::string&) override { return std::nullopt; }
};

// The "Options..." command through the coordinator, on the fake Skype, with
// the scripted user interface standing in for the dialog.
class OptionsCoordinatorTest : public SkypeTest {
 protected:
  OptionsCoordinatorTest() {
    skype_.Start();
    settings_.FRecordSTS = kRecordMeOnly;
    settings_.SaveToRegistry();
  }

  std::string RegistryText() const { return testing::ReadFile(home_.config() + "/Tazmeer/hkcu.reg"); }
  std::string LogText() const { return testing::ReadFile(home_.documents() + "/dravenly.log"); }

  NoPrompt prompt_;
  TOmbrelHelper settings_;
  testing::ScriptedFormatChooser chooser_;
  // Owned apart, so that a test can free it the way shutdown does.
  std::unique_ptr<TOmbrelHandler> coordinator_owner_ = std::make_unique<TOmbrelHandler>(
      CoreServices{loop_, own_windows_, app_status_, call_window_, settings_, prompt_, nullptr, nullptr,
                   skype_.Environment(), nullptr, "http://127.0.0.1:9/", nullptr, platform::kNullWaveDevice,
                   nullptr, &chooser_});
  TOmbrelHandler& coordinator_ = *coordinator_owner_;
};

TEST_F(OptionsCoordinatorTest, OkSavesTheCopyOnce) {
  std::optional<testing::FileReplaces> replaces;
  ui_.while_options_dialog = [&](TOmbrelOptionsDlgHandler& handler) {
    EXPECT_EQ(coordinator_.CurrentContext(), "IN_OPTIONS_DLG");
    EXPECT_EQ(coordinator_.OptionsDlgHandler(), &handler);
    EXPECT_EQ(handler.CreditBalance(), 12.5) << "Skype's balance, asked for again";
    replaces.emplace(std::initializer_list<std::string>{home_.config() + "/Tazmeer"}, ".tmp-");
    handler.SetStartMinimized(true);
    handler.SetPstnScope(RecordScope::MyVoiceOnly);
  };
  ui_.QueueOptionsButton(platform::MessageBoxResult::Ok);
  coordinator_.ExecuteTag("Options...");
  EXPECT_EQ(ui_.dialogs(), std::vector<std::string>{"options"});
  EXPECT_EQ(replaces->Take(), 1);
  EXPECT_EQ(coordinator_.CurrentContext(), "AT_TOP_LEVEL");
  EXPECT_EQ(coordinator_.OptionsDlgHandler(), nullptr);
  TOmbrelHelper saved;
  EXPECT_TRUE(saved.FStartMinimized);
  EXPECT_EQ(saved.FRecordSTS, kRecordMeOnly);
  EXPECT_EQ(saved.FRecordPSTN, kRecordMeOnly);
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(OptionsCoordinatorTest, CancelWritesNothing) {
  std::string before;
  ui_.while_options_dialog = [&](TOmbrelOptionsDlgHandler& handler) {
    before = RegistryText();
    handler.SetStartMinimized(true);
    handler.SetRecordVoiceConvs(false);
    handler.ChooseWma();
  };
  ui_.QueueOptionsButton(platform::MessageBoxResult::Cancel);
  coordinator_.ExecuteTag("Options...");
  EXPECT_EQ(RegistryText(), before);
  EXPECT_FALSE(settings_.FStartMinimized);
  EXPECT_TRUE(settings_.FRecordVoiceConvs);
  EXPECT_TRUE(settings_.FEncodingIsACM);
  EXPECT_EQ(coordinator_.CurrentContext(), "AT_TOP_LEVEL");
  EXPECT_EQ(coordinator_.OptionsDlgHandler(), nullptr);
}

// A dialog that fails is logged under the options' name and ends like a
// cancel: nothing written, the coordinator back at its top level.
TEST_F(OptionsCoordinatorTest, ADialogThatFailsIsLoggedAndWritesNothing) {
  std::string before;
  ui_.while_options_dialog = [&](TOmbrelOptionsDlgHandler& handler) {
    before = RegistryText();
    handler.SetStartMinimized(true);
    throw std::runtime_error("the window could not be made");
  };
  ui_.QueueOptionsButton(platform::MessageBoxResult::Ok);
  coordinator_.ExecuteTag("Options...");
  EXPECT_NE(
      LogText().find("TOmbrelHandler.ChangeOmbrelOptions: Exception occurred: the window could not be made"),
      std::string::npos)
      << LogText();
  EXPECT_EQ(RegistryText(), before);
  EXPECT_EQ(coordinator_.CurrentContext(), "AT_TOP_LEVEL");
  EXPECT_EQ(coordinator_.OptionsDlgHandler(), nullptr);
}

// The settings folder cannot be written: the user is told why, the dialog
// stays open for another try or a cancel, and nothing of the copy is kept.
TEST_F(OptionsCoordinatorTest, AFailedSaveIsShownAndTheDialogStaysOpen) {
  const std::filesystem::path folder = home_.config() + "/Tazmeer";
  const std::filesystem::path aside = home_.config() + "/Tazmeer.aside";
  ui_.while_options_dialog = [&](TOmbrelOptionsDlgHandler& handler) {
    handler.SetStartMinimized(true);
    std::filesystem::rename(folder, aside);
    testing::WriteFile(folder.string(), "in the way");
  };
  ui_.QueueOptionsButton(platform::MessageBoxResult::Ok);
  ui_.QueueOptionsButton(platform::MessageBoxResult::Cancel);
  coordinator_.ExecuteTag("Options...");
  ASSERT_EQ(ui_.messages().size(), 1u);
  const auto& shown = ui_.messages().front();
  EXPECT_EQ(shown.kind, platform::MessageBoxKind::Error);
  EXPECT_NE(shown.text.find("Your options could not be saved."), std::string::npos);
  EXPECT_NE(shown.text.find("Cannot create registry folder"), std::string::npos) << shown.text;
  EXPECT_NE(LogText().find("TOmbrelHandler.ConfirmOptionsDlg: unexpected exception: "), std::string::npos);
  EXPECT_FALSE(settings_.FStartMinimized) << "the record is as it was";
  EXPECT_FALSE(settings_.FStoreEachRecordingInAFolderWithHyperlink);
  EXPECT_EQ(settings_.FFolderToStoreHyperlinkedRecordingsIn, "");
  EXPECT_EQ(coordinator_.CurrentContext(), "AT_TOP_LEVEL");

  std::filesystem::remove(folder);
  std::filesystem::rename(aside, folder);
  TOmbrelHelper saved;
  EXPECT_FALSE(saved.FStartMinimized);
  EXPECT_EQ(saved.FRecordSTS, kRecordMeOnly);
}

// A second OK after the folder is writable again saves.
TEST_F(OptionsCoordinatorTest, OkAgainAfterAFailedSaveSaves) {
  const std::filesystem::path folder = home_.config() + "/Tazmeer";
  const std::filesystem::path aside = home_.config() + "/Tazmeer.aside";
  ui_.while_options_dialog = [&](TOmbrelOptionsDlgHandler& handler) {
    handler.SetStartMinimized(true);
    std::filesystem::rename(folder, aside);
    testing::WriteFile(folder.string(), "in the way");
    EXPECT_FALSE(coordinator_.ConfirmOptionsDlg());
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
  };
  ui_.QueueOptionsButton(platform::MessageBoxResult::Ok);
  coordinator_.ExecuteTag("Options...");
  EXPECT_EQ(ui_.messages().size(), 1u);
  TOmbrelHelper saved;
  EXPECT_TRUE(saved.FStartMinimized);
}

// Shutdown frees the coordinator while the dialog is open: OK then saves
// nothing, and the dialog's handler outlives the coordinator.
TEST_F(OptionsCoordinatorTest, ShutdownDuringTheDialogSavesNothing) {
  ui_.while_options_dialog = [&](TOmbrelOptionsDlgHandler& handler) {
    handler.SetStartMinimized(true);
    GShuttingDown = true;
    coordinator_owner_.reset();
    handler.SetStartMinimized(false);
  };
  ui_.QueueOptionsButton(platform::MessageBoxResult::Ok);
  TOmbrelHandler* coordinator = coordinator_owner_.get();
  coordinator->ExecuteTag("Options...");
  EXPECT_EQ(coordinator_owner_, nullptr);
  TOmbrelHelper saved;
  EXPECT_FALSE(saved.FStartMinimized);
  EXPECT_TRUE(ui_.messages().empty());
}

// Where there are no windows the dialog is not shown and nothing is saved
// (a save always files recordings in the chosen folder).
TEST_F(OptionsCoordinatorTest, WithoutWindowsTheOptionsAreCancelled) {
  platform::HeadlessUiServices headless;
  SetUi(&headless);
  coordinator_.ExecuteTag("Options...");
  SetUi(&ui_);
  EXPECT_FALSE(settings_.FStoreEachRecordingInAFolderWithHyperlink);
  EXPECT_FALSE(TOmbrelHelper().FStoreEachRecordingInAFolderWithHyperlink);
  EXPECT_EQ(coordinator_.CurrentContext(), "AT_TOP_LEVEL");
  EXPECT_EQ(coordinator_.OptionsDlgHandler(), nullptr);
}

}  // namespace
}  // namespace dravenly
