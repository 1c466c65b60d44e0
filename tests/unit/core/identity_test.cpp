#include <sys/wait.h>
#include <unistd.h>

#include "core/diagnostic_log.h"
#include "core/entry.h"
#include "core_fixture.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

class IdentityTest : public CoreTest {};

TEST_F(IdentityTest, GlobalsHoldTheProductIdentity) {
  EXPECT_EQ(GAppStatus, 5);
  EXPECT_EQ(GProductName, "Dravenly");
  EXPECT_EQ(GProductShortName, "Dravenly");
  EXPECT_EQ(GProductLowerName, "dravenly");
  EXPECT_EQ(GAppName, "AppDravenly");
  EXPECT_EQ(GMaxPrevCallsShown, 50);
  EXPECT_FALSE(GWebDomain.empty());
  EXPECT_NE(GSupportEmail.find('@'), std::string::npos);
  ClearIdentityGlobals();
  EXPECT_TRUE(GProductName.empty());
}

TEST_F(IdentityTest, WebAddressesFollowTheLanguage) {
  const std::string site = "https://" + GWebDomain;
  const std::pair<std::string, bool> cases[] = {
      {"de", true}, {"DE_at", true}, {"en", false}, {"pt_BR", false}};
  for (const auto& [code, german] : cases) {
    BuildWebAddresses(code);
    EXPECT_EQ(GWebRoot, german ? site + "/lang-de" : site) << code;
    EXPECT_EQ(GLatestVersionURL, site + "/latestversion2");
    EXPECT_EQ(GVersionInfoURL, GWebRoot + "/versioninfo2");
  }
}

TEST_F(IdentityTest, UserLanguageIsAppliedAndLogged) {
  ApplyUserLanguage();
  EXPECT_EQ(GWebRoot, "https://" + GWebDomain);

  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                              platform::RegAccess::Create)
      ->WriteString("LangCode", "de");
  ApplyUserLanguage();
  EXPECT_EQ(GWebRoot, "https://" + GWebDomain + "/lang-de");
  EXPECT_EQ(platform::CurrentLanguage(), "de");
}

TEST_F(IdentityTest, SecondCopyIsToldAndStops) {
  auto first = TakeSingleCopyLock(ui_);
  ASSERT_TRUE(first);
  EXPECT_TRUE(ui_.messages().empty());

  // Another process of the same user.
  const pid_t child = fork();
  if (child == 0) {
    platform::ScriptedUiServices ui;
    const bool refused =
        !TakeSingleCopyLock(ui) && ui.messages().size() == 1 &&
        ui.messages()[0].kind == platform::MessageBoxKind::Information &&
        ui.messages()[0].buttons == platform::MessageBoxButtons::Ok &&
        ui.messages()[0].text ==
            "Dravenly is already running. Click the Dravenly icon in the system tray for options.  "
            "If you do not see the icon, click the little arrow in the tray to show hidden icons.";
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(IdentityTest, ScreenReaderFlag) {
  EXPECT_FALSE(IsScreenReaderCompatible());
  auto key = *platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                          platform::RegAccess::Create);
  key.WriteDword("ScreenReaderCompatible", 1);
  EXPECT_TRUE(IsScreenReaderCompatible());
  key.WriteString("ScreenReaderCompatible", "yes");  // wrong type: the ordinary window
  EXPECT_FALSE(IsScreenReaderCompatible());
  key.DeleteValue("ScreenReaderCompatible");
  EXPECT_FALSE(IsScreenReaderCompatible());
}

}  // namespace
}  // namespace dravenly
