/*
 * Checks the translation functions against the German catalog in the locale folder beside the
 * program: switching language and back, plural forms, a text's translations in every language at
 * once, and reading the desktop language from locale variables. Each test initializes translation
 * first and switches back to the default language afterwards, so a language chosen in one test
 * does not carry into the next.
 */
#include "platform/translation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/known_folders.h"

namespace dravenly::platform {
namespace {

class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override { InitTranslation("dravenly", "dravenly-plurals", ProgramFolder() + "locale"); }
  void TearDown() override { SwitchLanguage(""); }
};

TEST_F(TranslationTest, SwitchesLanguageBackAndForth) {
  SwitchLanguage("de");
  EXPECT_EQ(CurrentLanguage(), "de");
  EXPECT_EQ(Translate("Conversations"), "Gespräche");
  EXPECT_EQ(Translate("No such text"), "No such text");
  EXPECT_EQ(TranslatePlural("%d call", "%d calls", 1), "%d Anruf");
  EXPECT_EQ(TranslatePlural("%d call", "%d calls", 5), "%d Anrufe");

  // An empty language picks the default, which reports itself as "en".
  SwitchLanguage("");
  EXPECT_EQ(CurrentLanguage(), "en");
  EXPECT_EQ(Translate("Conversations"), "Conversations");
  // English uses the plural form for a count of 0.
  EXPECT_EQ(TranslatePlural("%d call", "%d calls", 0), "%d calls");
  SwitchLanguage("xx");  // no catalog: texts stay as written
  EXPECT_EQ(Translate("Conversations"), "Conversations");
  EXPECT_EQ(Translate(""), "");
}

TEST_F(TranslationTest, EveryLanguagesTranslationLeavesTheCurrentOneAlone) {
  SwitchLanguage("de");
  // The untranslated text comes first, then each translation; a text with no translation gives a
  // list of one, and the current language stays "de".
  EXPECT_EQ(TranslationsInEveryLanguage("Conversations"),
            (std::vector<std::string>{"Conversations", "Gespräche"}));
  EXPECT_EQ(TranslationsInEveryLanguage("No such text"), std::vector<std::string>{"No such text"});
  EXPECT_EQ(Translate("Conversations"), "Gespräche");
  SwitchLanguage("");
  EXPECT_EQ(TranslationsInEveryLanguage("Conversations").size(), 2u);
  EXPECT_EQ(Translate("Conversations"), "Conversations");
}

TEST_F(TranslationTest, DesktopLanguageComesFromTheLocaleVariables) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lang;
    const char* expected;
  };
  // Only the first entry of LANGUAGE counts, and encoding and "@" modifier are cut from locale
  // names; "C" or nothing at all means "en".
  const Case cases[] = {{"de:en", "", "", "de"},
                        {"", "pt_BR.UTF-8", "", "pt_BR"},
                        {"", "", "de_DE.UTF-8@euro", "de_DE"},
                        {"", "", "C.UTF-8", "en"},
                        {"", "", "", "en"}};
  for (const Case& c : cases) {
    setenv("LANGUAGE", c.language, 1);
    setenv("LC_ALL", c.lc_all, 1);
    // Kept empty in every case, so only the variable under test gives a language.
    setenv("LC_MESSAGES", "", 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(DesktopLanguage(), c.expected) << c.language << "|" << c.lc_all << "|" << c.lang;
  }
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
}

}  // namespace
}  // namespace dravenly::platform
