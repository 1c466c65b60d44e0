#include "core/ombrel_addin.h"

#include "core/identity.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

TEST(PermissionGuide, SkypesVersionIsComparedAsText) {
  const std::pair<const char*, platform::SkypePermissionGuide> cases[] = {
      {"2.5.0.154", platform::SkypePermissionGuide::OldSkype},
      {"10.0.0.1", platform::SkypePermissionGuide::OldSkype},  // "1" < "3"
      {"3.7.9", platform::SkypePermissionGuide::OldSkype},
      {"3.8.0.139", platform::SkypePermissionGuide::Skype38},
      {"4.0", platform::SkypePermissionGuide::Skype40},
      {"8.110.0.215", platform::SkypePermissionGuide::Skype40},
      {"", platform::SkypePermissionGuide::Skype40},
  };
  for (const auto& [version, guide] : cases) EXPECT_EQ(PermissionGuideFor(version), guide) << version;
}

class NoPrompt final : public UpdatePrompt {
 public:
  std::optional<Reminder> Show(const std::string&, const std::string&) override { return std::nullopt; }
};

class AddinTest : public SkypeTest {
 protected:
  TOmbrelAddin MakeAddin() {
    return TOmbrelAddin([this] {
      return CoreServices{
          loop_,   own_windows_,         app_status_, call_window_,          settings_, prompt_, nullptr,
          nullptr, skype_.Environment(), nullptr,     "http://127.0.0.1:9/", nullptr};
    });
  }
  static bool Flag(const char* name) {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    return key && key->ReadDword(name).value_or(0) != 0;
  }

  NoPrompt prompt_;
  std::optional<TOmbrelHelper> settings_holder_{std::in_place};
  TOmbrelHelper& settings_ = *settings_holder_;
};

// A first start finds no settings yet: it marks them configured, so the
// options the user saves afterwards survive the second start.
TEST_F(AddinTest, TheSecondStartKeepsWhatTheFirstRunChose) {
  {
    TOmbrelAddin addin = MakeAddin();
    addin.OnConnection();
    ASSERT_NE(addin.Coordinator(), nullptr);
    EXPECT_TRUE(Flag("Configured"));
    settings_.FRecordSTS = kRecordMeOnly;
    settings_.SaveToRegistry();
    addin.OnBeginShutdown();
  }
  GShuttingDown = false;
  settings_holder_.emplace();
  TOmbrelAddin again = MakeAddin();
  again.OnConnection();
  EXPECT_EQ(settings_.FRecordSTS, kRecordMeOnly);
}

// Settings present without the marker (an older copy's) are reset once.
TEST_F(AddinTest, SettingsWithoutTheMarkerAreResetOnce) {
  settings_.FRecordSTS = kRecordMeOnly;
  settings_.SaveToRegistry();
  TOmbrelHelper::ClearConfigured();
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  EXPECT_EQ(settings_.FRecordSTS, kRecordAllParties);
  EXPECT_TRUE(Flag("Configured"));
}

TEST_F(AddinTest, ThePermissionGuideRunsUntilSkypeAllowedUs) {
  ui_.QueueGuideResult(2);
  ui_.QueueAnswer(platform::MessageBoxResult::Cancel);  // restart later
  {
    TOmbrelAddin addin = MakeAddin();
    addin.OnConnection();
    ASSERT_EQ(ui_.guides().size(), 1u);
    EXPECT_TRUE(Flag("GaveSkypePermissionFlag"));
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_NE(ui_.messages()[0].text.find("You need to restart your computer to allow Dravenly"),
              std::string::npos);
    EXPECT_NE(addin.Coordinator(), nullptr) << "a restart left for later goes on starting";
    EXPECT_EQ(ui_.wizards(), 1);
    addin.OnBeginShutdown();
  }
  GShuttingDown = false;
  settings_.FV2StartupWizardCompleted = true;
  TOmbrelAddin again = MakeAddin();
  again.OnConnection();
  EXPECT_EQ(ui_.guides().size(), 1u);
  EXPECT_EQ(ui_.wizards(), 1);
}

TEST_F(AddinTest, ShutdownRunsOnceAndLeavesTheDoorClosed) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  addin.OnBeginShutdown();
  EXPECT_TRUE(GShuttingDown);
  EXPECT_EQ(addin.Coordinator(), nullptr);
  addin.OnBeginShutdown();
  addin.HangUp("12");  // returns at once
  GShuttingDown = false;
}

TEST_F(AddinTest, MenuCommandsOpenTheirPages) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  addin.Coordinator()->ExecuteTag("Contact Support...|menu");
  addin.Coordinator()->ExecuteTag("Help...");
  ASSERT_EQ(ui_.opened().size(), 2u);
  EXPECT_EQ(ui_.opened()[0], GWebRoot + "/contactus");
  EXPECT_EQ(ui_.opened()[1], GWebRoot + "/help");
}

}  // namespace
}  // namespace dravenly
