/*
 * Drives the Qt update dialog and the about box the way a user would, under the test program's
 * single QApplication. UpdateDialogTest wires a real TUpdateCheck to a QtUpdatePrompt whose show
 * function takes the next scripted user from users_. CheckWith queues one user and then starts a
 * manual check, and ScriptedGetter posts a reply to the loop that names kLatest as the newer
 * version. After each showing the tests read back the options object, the settings registry key,
 * and the fake UI's opened pages and messages. Link clicks are sent by emitting linkActivated
 * directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt_ui_services.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "core/update_check.h"
#include "core/version.h"
#include "core_fixture.h"
#include "platform/registry.h"
#include "platform/translation.h"
#include "updates/forms/about_box.h"
#include "updates/forms/qt_update_prompt.h"
#include "updates/forms/update_dlg_form.h"
#include "updates/update_dlg_handler.h"
#include "window_shots.h"

namespace dravenly {
namespace {

using Reminder = UpdatePrompt::Reminder;

constexpr const char* kCurrent = "2.0.0.1";
constexpr const char* kLatest = "2.1.0.7";

// Records a test failure when the child is missing but still returns null, so a caller that
// dereferences the result must assert first, as ClickLink does.
template <class T = QWidget>
T* Find(QWidget& window, const char* name) {
  T* found = window.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

void ClickLink(QWidget& window, const char* name) {
  auto* link = Find<QLabel>(window, name);
  ASSERT_NE(link, nullptr);
  // The signal is emitted by hand with a placeholder anchor. The tests expect the opened addresses
  // to come from the form's own version-based links, not from this text.
  link->linkActivated(QStringLiteral("#"));
}

void Screenshot(QWidget& window, const char* name) {
  testing::SaveShot(window, std::string("updates-") + name);
}

// Answers every request at once with the reply set.
class ScriptedGetter final : public platform::HttpGetter {
 public:
  explicit ScriptedGetter(platform::MessageLoop& loop) : loop_(loop) {}
  // The address is ignored. The reply is posted to the loop instead of being passed to done right
  // away, so it completes later on the loop, the way a network reply would. Busy reports false
  // every time.
  bool Start(std::string, Done done) override {
    loop_.PostTask([done = std::move(done)] {
      done({true, 200, std::string("latestversion=") + kLatest, {}});
    });
    return true;
  }
  bool Busy() const override { return false; }

 private:
  platform::MessageLoop& loop_;
};

// The update check with the Qt prompt; each showing runs the next scripted
// user, who works the dialog as it is on screen and ends it.
class UpdateDialogTest : public CoreTest {
 protected:
  using User = std::function<void(QDialog&)>;

  // The show function shows the dialog, lets Qt process events so the widgets are laid out, and
  // pops the oldest queued user. Erasing the front keeps users in first-in, first-out order. After
  // the user acts, it processes events again so a click or close takes effect before the count and
  // the result are read. A showing with no user queued is marked as a failure.
  UpdateDialogTest()
      : prompt_([this](QDialog& dialog) {
          dialog.show();
          QApplication::processEvents();
          EXPECT_FALSE(users_.empty());
          if (!users_.empty()) {
            const User user = users_.front();
            users_.erase(users_.begin());
            user(dialog);
          }
          QApplication::processEvents();
          ++showings_;
          return dialog.result();
        }) {
    // The English addresses are set before the check is built, and Initialize gives it kCurrent as
    // the running version that kLatest is newer than.
    BuildWebAddresses("en");
    check_.emplace(loop_, options_, prompt_, ui_, std::make_unique<ScriptedGetter>(loop_),
                   "http://u.invalid/l");
    check_->Initialize(kCurrent);
  }

  // "Check for Updates..." with the next user at the dialog.
  void CheckWith(User user) {
    // The user must be queued before the check starts: the tests read showings_ right after this
    // call, so the showing, which consumes the user, has already happened by then.
    users_.push_back(std::move(user));
    check_->CheckForUpdatesManually();
  }
  static void Choose(QDialog& dialog, const char* reminder) {
    auto* combo = Find<QComboBox>(dialog, "RemindMeLaterCombo");
    ASSERT_NE(combo, nullptr);
    // findText needs an exact match and returns -1 when nothing matches, so a mistyped reminder
    // stops the user here.
    const int index = combo->findText(reminder);
    ASSERT_GE(index, 0) << reminder;
    combo->setCurrentIndex(index);
  }
  static void ClickClose(QDialog& dialog) { Find<QPushButton>(dialog, "CloseButton")->click(); }
  // The window manager's close box.
  static void CloseBox(QDialog& dialog) { dialog.close(); }

  // Reads back from the settings key what was stored, giving nullopt when the key does not exist.
  // The ReadString twin below does the same for the stamp.
  std::optional<uint32_t> StoredDays() const {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    if (!key) return std::nullopt;
    return key->ReadDword("UpdateReminderDays");
  }
  std::optional<std::string> StoredStamp() const {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    if (!key) return std::nullopt;
    return key->ReadString("LastPromptForUpdate");
  }

  // options_ is the object the check reads and updates; the tests reset its fields before a
  // showing to prove that Close writes them.
  TOmbrelHelper options_;
  std::vector<User> users_;
  int showings_ = 0;
  // The lambda reads users_ and showings_ through this only when a showing happens, by which time
  // all members are built.
  QtUpdatePrompt prompt_;
  // Held in an optional so it can be built in the constructor body after BuildWebAddresses.
  // Declared last, it is destroyed first, while prompt_ and options_ still exist.
  std::optional<TUpdateCheck> check_;
};

TEST_F(UpdateDialogTest, ShowsBothVersionsAndTheChoices) {
  CheckWith([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Newer Version of Dravenly Available");
    EXPECT_TRUE(dialog.isModal() || dialog.isVisible());
    EXPECT_EQ(Find<QLabel>(dialog, "HeadingLabel")->text(), "There is a newer version available!");
    EXPECT_EQ(Find<QLabel>(dialog, "CurrentVersionLabel")->text(),
              "You are currently running version 2.0.0.1");
    EXPECT_EQ(Find<QLabel>(dialog, "LatestCaptionLabel")->text(), "The latest version is");
    EXPECT_EQ(Find<QLabel>(dialog, "LatestVersionLabel")->text(), kLatest);
    EXPECT_EQ(Find<QLabel>(dialog, "DownloadNowLink")->accessibleName(), "Download Now");
    EXPECT_EQ(Find<QLabel>(dialog, "SeeWhatsNewLink")->accessibleName(), "See what's in version 2.1.0.7");
    EXPECT_FALSE(Find<QLabel>(dialog, "DownloadNowLink")->openExternalLinks());
    auto* combo = Find<QComboBox>(dialog, "RemindMeLaterCombo");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Tomorrow");
    EXPECT_EQ(combo->itemText(1), "One week from today");
    EXPECT_EQ(combo->itemText(2), "One month from today");
    EXPECT_EQ(combo->currentText(), "Tomorrow");
    EXPECT_EQ(Find<QLabel>(dialog, "RemindMeLaterLabel")->buddy(), combo);
    auto* close = Find<QPushButton>(dialog, "CloseButton");
    EXPECT_EQ(close->text(), "&Close");
    EXPECT_TRUE(close->isDefault());
    Screenshot(dialog, "dialog");
    ClickClose(dialog);
  });
  EXPECT_EQ(showings_, 1);
}

// A null choice leaves the combo on its first entry, Tomorrow, so it stores 1 day. The other
// choices store 7 and 30. Each case clears the stamp and sets the days to 99, so both values must
// be written by Close.
TEST_F(UpdateDialogTest, CloseStoresTheChosenReminderAndNow) {
  const struct {
    const char* choice;  // null: left as it was
    int days;
  } cases[] = {{nullptr, 1}, {"One week from today", 7}, {"One month from today", 30}, {"Tomorrow", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice ? c.choice : "unchanged");
    options_.FLastPromptForUpdate.clear();
    options_.FUpdateReminderDays = 99;
    // Moving the loop clock on by 61 seconds makes each case's now differ from the one before,
    // even by the minute.
    loop_.AdvanceTime(61000);
    CheckWith([&](QDialog& dialog) {
      if (c.choice) Choose(dialog, c.choice);
      ClickClose(dialog);
    });
    const std::string now = NowStamp(loop_.clock().Now());
    EXPECT_EQ(options_.FLastPromptForUpdate, now);
    EXPECT_EQ(options_.FUpdateReminderDays, c.days);
    EXPECT_EQ(StoredStamp(), now);
    EXPECT_EQ(StoredDays(), static_cast<uint32_t>(c.days));
    // Once Close is clicked, the prompt no longer holds a handler.
    EXPECT_EQ(prompt_.Handler(), nullptr);
  }
  EXPECT_EQ(showings_, 4);
}

// Escape is handled like the Close button, so the month choice and the stamp are both stored.
TEST_F(UpdateDialogTest, EscapePressesClose) {
  CheckWith([](QDialog& dialog) {
    Choose(dialog, "One month from today");
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(options_.FUpdateReminderDays, 30);
  EXPECT_EQ(options_.FLastPromptForUpdate, NowStamp(loop_.clock().Now()));
}

// The window manager's close box stores neither the days nor the stamp, and it keeps the handler.
// The next showing reuses that same handler, so the combo still shows the month chosen before.
// Close then stores 30 and drops the handler.
TEST_F(UpdateDialogTest, TheCloseBoxStoresNothingAndTheNextShowingKeepsTheChoice) {
  options_.FUpdateReminderDays = 7;
  CheckWith([](QDialog& dialog) {
    Choose(dialog, "One month from today");
    CloseBox(dialog);
  });
  EXPECT_EQ(options_.FLastPromptForUpdate, "");
  EXPECT_EQ(options_.FUpdateReminderDays, 7);
  EXPECT_TRUE(!StoredStamp() || StoredStamp()->empty());
  EXPECT_TRUE(ui_.messages().empty());  // the dialog was shown: no box
  const TUpdateOmbrelDlgHandler* kept = prompt_.Handler();
  ASSERT_NE(kept, nullptr);

  CheckWith([&](QDialog& dialog) {
    EXPECT_EQ(prompt_.Handler(), kept);
    EXPECT_EQ(Find<QComboBox>(dialog, "RemindMeLaterCombo")->currentText(), "One month from today");
    ClickClose(dialog);
  });
  EXPECT_EQ(options_.FUpdateReminderDays, 30);
  EXPECT_EQ(StoredDays(), 30u);
  EXPECT_EQ(prompt_.Handler(), nullptr);
}

TEST_F(UpdateDialogTest, ANewerReplyAfterTheCloseBoxShowsItsOwnVersionWithTheSameChoice) {
  std::vector<std::string> seen;
  QtUpdatePrompt prompt([&seen](QDialog& dialog) {
    dialog.show();
    QApplication::processEvents();
    auto* combo = Find<QComboBox>(dialog, "RemindMeLaterCombo");
    seen.push_back(Find<QLabel>(dialog, "LatestVersionLabel")->text().toStdString() + " " +
                   combo->currentText().toStdString());
    if (seen.size() == 1) {
      combo->setCurrentIndex(2);
      dialog.close();
    } else {
      ClickLink(dialog, "DownloadNowLink");
      ClickClose(dialog);
    }
    return dialog.result();
  });
  EXPECT_EQ(prompt.Show(kCurrent, kLatest), std::nullopt);
  EXPECT_EQ(prompt.Show(kCurrent, "2.1.0.8"), Reminder::OneMonth);
  EXPECT_EQ(seen, (std::vector<std::string>{"2.1.0.7 Tomorrow", "2.1.0.8 One month from today"}));
  EXPECT_EQ(ui_.opened(), std::vector<std::string>{"https://www.dravenly.net/versioninfo2/2_1_0_8/download"});
}

// ShowModal runs the dialog in the services' modal loop. The zero-delay timer fires inside that
// loop, where the dialog is open, and CloseModalWindows ends it the way quitting the program
// would. As with the close box, nothing is returned and the handler is kept.
TEST_F(UpdateDialogTest, QuitClosingTheDialogStoresNothing) {
  app::QtUiServices services(loop_.clock(), [](const QUrl&) { return true; });
  QtUpdatePrompt prompt([&services](QDialog& dialog) {
    QTimer::singleShot(0, &dialog, [&services] {
      EXPECT_TRUE(services.ModalWindowOpen());
      services.CloseModalWindows();
    });
    return services.ShowModal(dialog);
  });
  EXPECT_EQ(prompt.Show(kCurrent, kLatest), std::nullopt);
  EXPECT_FALSE(services.ModalWindowOpen());
  EXPECT_NE(prompt.Handler(), nullptr);
}

// The count is taken before each case, so only the two pages opened by this case's clicks are
// compared.
TEST_F(UpdateDialogTest, LinksOpenTheLatestVersionsPages) {
  const struct {
    const char* language;
    const char* base;
  } cases[] = {{"en", "https://www.dravenly.net/versioninfo2/2_1_0_7"},
               {"de", "https://www.dravenly.net/lang-de/versioninfo2/2_1_0_7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    BuildWebAddresses(c.language);
    const size_t before = ui_.opened().size();
    CheckWith([](QDialog& dialog) {
      ClickLink(dialog, "DownloadNowLink");
      ClickLink(dialog, "SeeWhatsNewLink");
      EXPECT_TRUE(dialog.isVisible());  // the links leave the dialog open
      ClickClose(dialog);
    });
    ASSERT_EQ(ui_.opened().size(), before + 2);
    EXPECT_EQ(ui_.opened()[before], std::string(c.base) + "/download");
    EXPECT_EQ(ui_.opened()[before + 1], std::string(c.base) + "/features");
  }
}

// With LogLevel written as 2 to the settings key, each handler the user triggers is expected to
// write a start line and a finish line to the log in the documents folder.
TEST_F(UpdateDialogTest, EachHandlerLogsItsStartAndFinish) {
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey, platform::RegAccess::Create)
      ->WriteDword("LogLevel", 2);
  CheckWith([](QDialog& dialog) {
    Choose(dialog, "One week from today");
    ClickLink(dialog, "DownloadNowLink");
    ClickLink(dialog, "SeeWhatsNewLink");
    ClickClose(dialog);
  });
  const std::string log = testing::ReadFile(home_.documents() + "/dravenly.log");
  for (const char* name :
       {"FormShow", "cbRemindMeLaterChange", "lblDownloadNowClick", "lblSeeWhatsNewClick", "btnCloseClick"}) {
    for (const char* edge : {": start", ": finish"}) {
      const std::string line = std::string("TUpdateOmbrelDlg_.") + name + edge;
      EXPECT_NE(log.find(line), std::string::npos) << line;
    }
  }
}

// Index 1 is the second choice in any language, so the stored value is still 7 days while the
// texts are German.
TEST_F(UpdateDialogTest, GermanTexts) {
  platform::SwitchLanguage("de");
  CheckWith([](QDialog& dialog) {
    EXPECT_NE(dialog.windowTitle(), "Newer Version of Dravenly Available");
    EXPECT_NE(Find<QPushButton>(dialog, "CloseButton")->text(), "&Close");
    auto* combo = Find<QComboBox>(dialog, "RemindMeLaterCombo");
    combo->setCurrentIndex(1);
    ClickClose(dialog);
  });
  EXPECT_EQ(options_.FUpdateReminderDays, 7);
}

// Every about-box test starts from the English addresses. The German test switches them again
// itself.
class AboutBoxTest : public CoreTest {
 protected:
  AboutBoxTest() { BuildWebAddresses("en"); }
};

// The version shown is the program's own, from GetCurrentVersion, not a version passed in. A
// minimum size equal to the maximum size means the box cannot be resized, and clicking its link
// opens the site root.
TEST_F(AboutBoxTest, ShowsTheProgramsOwnVersionAndItsSite) {
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey, platform::RegAccess::Create)
      ->WriteDword("LogLevel", 2);
  const std::string version = GetCurrentVersion();
  ASSERT_FALSE(version.empty());
  TOmbrelAboutBox_ box;
  box.show();
  QApplication::processEvents();
  EXPECT_EQ(box.windowTitle(), "About Dravenly");
  EXPECT_EQ(box.width(), TOmbrelAboutBox_::kWidth);
  EXPECT_EQ(box.minimumSize(), box.maximumSize());  // a fixed border
  EXPECT_EQ(Find<QLabel>(box, "VersionLabel")->text().toStdString(), "Version: " + version);
  EXPECT_EQ(Find<QLabel>(box, "VisitLabel")->text(), "Visit ");
  EXPECT_EQ(Find<QLabel>(box, "WebSiteLink")->accessibleName(), "www.dravenly.net");
  EXPECT_EQ(Find<QLabel>(box, "SupportLabel")->text(), "for updates and support. ");
  EXPECT_TRUE(Find<QPushButton>(box, "OKButton")->isDefault());
  Screenshot(box, "about");
  ClickLink(box, "WebSiteLink");
  EXPECT_EQ(ui_.opened(), std::vector<std::string>{"https://www.dravenly.net"});
  Find<QPushButton>(box, "OKButton")->click();
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
  const std::string log = testing::ReadFile(home_.documents() + "/dravenly.log");
  EXPECT_NE(log.find("TOmbrelAboutBox_.FormShow: start"), std::string::npos);
}

TEST_F(AboutBoxTest, GermanShowsAndOpensTheGermanSite) {
  platform::SwitchLanguage("de");
  BuildWebAddresses("de");
  TOmbrelAboutBox_ box;
  box.show();
  QApplication::processEvents();
  EXPECT_EQ(Find<QLabel>(box, "WebSiteLink")->accessibleName(), "www.dravenly.net/lang-de");
  EXPECT_NE(box.windowTitle(), "About Dravenly");
  EXPECT_TRUE(box.windowTitle().endsWith("Dravenly"));
  ClickLink(box, "WebSiteLink");
  EXPECT_EQ(ui_.opened(), std::vector<std::string>{"https://www.dravenly.net/lang-de"});
  Screenshot(box, "about-de");
}

// ShowAboutBox returns only after the box has closed. The zero-delay timer therefore runs inside
// its modal loop, where it finds the box as the active modal widget and ends it with
// CloseModalWindows.
TEST_F(AboutBoxTest, TheProgramsServicesShowItModallySoQuitEndsIt) {
  app::QtUiServices services(loop_.clock(), [](const QUrl&) { return true; });
  bool was_open = false;
  QTimer::singleShot(0, [&] {
    was_open = services.ModalWindowOpen();
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    EXPECT_NE(box, nullptr);
    if (box) {
      EXPECT_EQ(box->windowTitle(), "About Dravenly");
    }
    services.CloseModalWindows();
  });
  services.ShowAboutBox();
  EXPECT_TRUE(was_open);
  EXPECT_FALSE(services.ModalWindowOpen());
}

}  // namespace
}  // namespace dravenly
