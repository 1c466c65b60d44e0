// What the start-up makes of a guide's result: the flag and the restart
// questions.
#include "core/ombrel_addin.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "skype/call_recorder.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

// An update prompt that never returns a reminder, so the add-in's start-up is never held up by an
// update question.
class NoPrompt final : public UpdatePrompt {
 public:
  std::optional<Reminder> Show(const std::string&, const std::string&) override { return std::nullopt; }
};

class GuideResultTest : public SkypeTest {
 protected:
  TOmbrelAddin MakeAddin() {
    return TOmbrelAddin([this] {
      return CoreServices{loop_,
                          own_windows_,
                          app_status_,
                          call_window_,
                          settings_,
                          prompt_,
                          nullptr,
                          nullptr,
                          skype_.Environment(),
                          nullptr,
                          "http://127.0.0.1:9/",
                          nullptr,
                          platform::kNullWaveDevice};
    });
  }
  // A missing key and a missing value both count as no permission.
  static bool GavePermission() {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    return key && key->ReadDword("GaveSkypePermissionFlag").value_or(0) != 0;
  }

  NoPrompt prompt_;
  TOmbrelHelper settings_;
};

TEST_F(GuideResultTest, TheFlagForAGrantAndTheRestartQuestions) {
  struct Case {
    int result;
    bool flag;
    const char* question;  // nullptr: none
  };
  // Results 1 and 2 set the flag, 2 and 3 ask to restart, and 0 and 4 do neither, each with its
  // own wording.
  const Case cases[] = {
      {0, false, nullptr},
      {1, true, nullptr},
      {2, true,
       "You need to restart your computer to allow Dravenly to connect to Skype.  Click OK to restart now, "
       "or "
       "Cancel if you want to leave this until later."},
      {3, false,
       "You need to restart your computer in order for the Skype Permission Window to appear correctly.  "
       "Click "
       "OK to restart now, or Cancel if you want to leave this until later."},
      {4, false, nullptr},
  };
  settings_.FV2StartupWizardCompleted = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // The flag is reset to 0 before each case so that a grant from the previous case cannot pass
    // the check.
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey, platform::RegAccess::Create)
        ->WriteDword("GaveSkypePermissionFlag", 0);
    platform::ScriptedUiServices ui;
    SetUi(&ui);
    ui.QueueGuideResult(c.result);
    // Cancel answers the restart question, so no restart is attempted; in cases that ask nothing,
    // the answer is left unused.
    ui.QueueAnswer(platform::MessageBoxResult::Cancel);  // restart later
    {
      // The add-in lives only in this block, so it is destroyed before the checks below run.
      TOmbrelAddin addin = MakeAddin();
      addin.OnConnection();
      addin.OnBeginShutdown();
    }
    // Clears the global shutdown flag that the shutdown above may leave set, so that the next
    // case's add-in starts fresh.
    GShuttingDown = false;
    EXPECT_EQ(ui.guides().size(), 1u);
    EXPECT_EQ(GavePermission(), c.flag);
    std::vector<std::string> questions;
    for (const auto& message : ui.messages())
      if (message.kind == platform::MessageBoxKind::Warning) questions.push_back(message.text);
    EXPECT_EQ(questions, c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    // Puts the fixture's interface back before the local one goes out of scope.
    SetUi(&ui_);
  }
}

}  // namespace
}  // namespace dravenly
