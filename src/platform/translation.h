#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravenly::platform {

// Translation through gettext catalogs "<locale_dir>/<lang>/LC_MESSAGES/<domain>.mo".
// One domain holds the program's texts, another its plural texts. The
// language starts as the desktop's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and
// can be switched at any time; untranslated texts stay as written. A
// `locale_dir` that is no folder gives way to CatalogFolderOf(ProgramFile()).
void InitTranslation(const std::string& text_domain, const std::string& plural_domain,
                     const std::string& locale_dir);
// Switches to `code` ("de", "pt_BR"); an empty code returns to English.
void SwitchLanguage(std::string_view code);
// The language in use, "en" when none was chosen.
std::string CurrentLanguage();

std::string Translate(std::string_view text);
// The text as written and its translation in every catalog installed for the
// program's domain, each once: names the program chose in one language are
// still recognised after a switch to another.
std::vector<std::string> TranslationsInEveryLanguage(std::string_view text);
std::string TranslatePlural(std::string_view singular, std::string_view plural, unsigned long count);

// The desktop's language code from the environment ("de" for de_DE.UTF-8),
// "en" for the C locale or none.
std::string DesktopLanguage();

}  // namespace dravenly::platform
