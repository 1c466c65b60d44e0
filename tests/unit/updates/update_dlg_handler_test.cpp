/*
 * Tests the update dialog's handler and the about-box texts without opening any window. The
 * handler is built from the current and latest version strings and offers three translated
 * reminder choices. It starts on the first choice and takes a new one only when the text matches a
 * listed choice exactly. The link tests call BuildWebAddresses before building the handler or the
 * texts, because the addresses they produce follow the language chosen there.
 */
#include "updates/update_dlg_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/identity.h"
#include "core_fixture.h"
#include "platform/translation.h"
#include "updates/about_box_texts.h"

namespace dravenly {
namespace {

using Reminder = UpdatePrompt::Reminder;

class UpdateDlgHandlerTest : public CoreTest {};

TEST_F(UpdateDlgHandlerTest, StartsWithTomorrowAndChoosesOnlyListedReminders) {
  TUpdateOmbrelDlgHandler handler("2.0.0.1", "2.1.0.7", "https://site.invalid/versioninfo2");
  EXPECT_EQ(handler.CurrentVersion(), "2.0.0.1");
  EXPECT_EQ(handler.LatestVersion(), "2.1.0.7");
  EXPECT_EQ(handler.ReminderChoices(),
            (std::vector<std::string>{"Tomorrow", "One week from today", "One month from today"}));
  EXPECT_EQ(handler.ChosenReminder(), "Tomorrow");
  EXPECT_EQ(handler.Reminder(), Reminder::Tomorrow);

  // The steps run in order on one handler, so each refused text must leave the previous step's
  // choice in place. For example, after "One week" is taken, the fortnight row and the empty row
  // still expect OneWeek. A lower-case copy of a listed text is also refused, so the match is
  // case-sensitive.
  const struct {
    const char* text;
    bool taken;
    const char* chosen;
    Reminder reminder;
  } steps[] = {
      {"One week from today", true, "One week from today", Reminder::OneWeek},
      {"One fortnight from today", false, "One week from today", Reminder::OneWeek},
      {"", false, "One week from today", Reminder::OneWeek},
      {"One month from today", true, "One month from today", Reminder::OneMonth},
      {"one month from today", false, "One month from today", Reminder::OneMonth},
      {"Tomorrow", true, "Tomorrow", Reminder::Tomorrow},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    // ChooseReminder reports whether the text was taken, and both ChosenReminder and Reminder are
    // checked after every step.
    EXPECT_EQ(handler.ChooseReminder(step.text), step.taken);
    EXPECT_EQ(handler.ChosenReminder(), step.chosen);
    EXPECT_EQ(handler.Reminder(), step.reminder);
  }
}

// The dots of the latest version become underscores in the link path, so "10.0" gives "10_0". For
// German the address gains a language segment in front of the version part; for English it gains
// none.
TEST_F(UpdateDlgHandlerTest, LinksNameTheLatestVersionWithUnderscores) {
  const struct {
    const char* language;
    const char* latest;
    const char* download;
    const char* features;
  } cases[] = {
      {"en", "2.1.0.7", "https://www.dravenly.net/versioninfo2/2_1_0_7/download",
       "https://www.dravenly.net/versioninfo2/2_1_0_7/features"},
      {"de", "2.1.0.7", "https://www.dravenly.net/lang-de/versioninfo2/2_1_0_7/download",
       "https://www.dravenly.net/lang-de/versioninfo2/2_1_0_7/features"},
      {"en", "10.0", "https://www.dravenly.net/versioninfo2/10_0/download",
       "https://www.dravenly.net/versioninfo2/10_0/features"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.latest);
    BuildWebAddresses(c.language);
    // The handler is built only after BuildWebAddresses for each case, so its links follow that
    // case's language.
    const TUpdateOmbrelDlgHandler handler("2.0.0.1", c.latest);
    EXPECT_EQ(handler.DownloadUrl(), c.download);
    EXPECT_EQ(handler.FeaturesUrl(), c.features);
  }
}

// With German switched on, the choices are translated. The second choice no longer reads in
// English, and only the translated text of the third choice selects OneMonth. The English text for
// that choice is then refused.
TEST_F(UpdateDlgHandlerTest, RemindersSpeakTheUsersLanguage) {
  platform::SwitchLanguage("de");
  TUpdateOmbrelDlgHandler handler("2.0.0.1", "2.1.0.7", "https://site.invalid/versioninfo2");
  ASSERT_EQ(handler.ReminderChoices().size(), 3u);
  EXPECT_NE(handler.ReminderChoices()[1], "One week from today");
  EXPECT_EQ(handler.ChosenReminder(), handler.ReminderChoices()[0]);
  EXPECT_TRUE(handler.ChooseReminder(handler.ReminderChoices()[2]));
  EXPECT_EQ(handler.Reminder(), Reminder::OneMonth);
  EXPECT_FALSE(handler.ChooseReminder("One month from today"));
}

// For each language the link text is the link target with its web scheme removed. The German row
// shows the language segment in both the text and the target.
TEST_F(UpdateDlgHandlerTest, AboutBoxTexts) {
  const struct {
    const char* language;
    const char* link_text;
    const char* target;
  } cases[] = {
      {"en", "www.dravenly.net", "https://www.dravenly.net"},
      {"de", "www.dravenly.net/lang-de", "https://www.dravenly.net/lang-de"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    BuildWebAddresses(c.language);
    const AboutBoxTexts texts = MakeAboutBoxTexts({}, "2.0.0.1");
    EXPECT_EQ(texts.caption, "About Dravenly");
    EXPECT_EQ(texts.version_line, "Version: 2.0.0.1");
    EXPECT_EQ(texts.link_text, c.link_text);
    EXPECT_EQ(texts.link_target, c.target);
    // The visit, link and support pieces are checked as one joined sentence, so the link text sits
    // between the other two.
    EXPECT_EQ(texts.visit + texts.link_text + texts.support,
              std::string("Visit ") + c.link_text + "for updates and support. ");
  }
}

TEST(WithoutWebScheme, DropsOnlyALeadingWebScheme) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"http://www.dravenly.net", "www.dravenly.net"},
      {"https://www.dravenly.net/lang-de", "www.dravenly.net/lang-de"},
      {"HTTP://Example.invalid", "Example.invalid"},
      {"www.dravenly.net", "www.dravenly.net"},
      {"ftp://files.invalid", "ftp://files.invalid"},
      {"http:/", "http:/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutWebScheme(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace dravenly
