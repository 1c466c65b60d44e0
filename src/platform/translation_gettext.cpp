#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/translation.h"

// gettext caches lookups; bumping this counter after changing LANGUAGE is the
// documented way to make it look again.
extern "C" int _nl_msg_cat_cntr;

namespace dravenly::platform {
namespace {

std::mutex g_mutex;
std::string g_text_domain;
std::string g_plural_domain;
std::string g_locale_dir;
std::string g_language = "en";

std::string CodeFromLocaleName(std::string_view name) {
  name = name.substr(0, name.find(':'));  // LANGUAGE may list several
  name = name.substr(0, name.find('.'));  // drop the codeset
  name = name.substr(0, name.find('@'));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  return std::string(name);
}

}  // namespace

std::string DesktopLanguage() {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    const std::string code = CodeFromLocaleName(value);
    return code.empty() ? "en" : code;
  }
  return "en";
}

void InitTranslation(const std::string& text_domain, const std::string& plural_domain,
                     const std::string& requested_locale_dir) {
  // An installed copy keeps its catalogs in the shared locale tree, not in
  // its private folder.
  const std::string locale_dir =
      IsFolder(requested_locale_dir) ? requested_locale_dir : CatalogFolderOf(ProgramFile());
  {
    std::lock_guard lock(g_mutex);
    g_text_domain = text_domain;
    g_plural_domain = plural_domain;
    g_locale_dir = locale_dir;
    // LANGUAGE picks the catalog; a UTF-8 locale other than plain "C" is
    // needed for gettext to honour it, and the C.UTF-8 one always exists.
    if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) std::setlocale(LC_MESSAGES, "C.utf8");
    for (const std::string& domain : {text_domain, plural_domain}) {
      bindtextdomain(domain.c_str(), locale_dir.c_str());
      bind_textdomain_codeset(domain.c_str(), "UTF-8");
    }
  }
  SwitchLanguage(DesktopLanguage());
}

void SwitchLanguage(std::string_view code) {
  std::lock_guard lock(g_mutex);
  g_language = code.empty() ? "en" : std::string(code);
  setenv("LANGUAGE", g_language.c_str(), 1);
  ++_nl_msg_cat_cntr;
}

std::string CurrentLanguage() {
  std::lock_guard lock(g_mutex);
  return g_language;
}

std::string Translate(std::string_view text) {
  if (text.empty()) return {};  // "" would fetch the catalog header
  const std::string key(text);
  std::lock_guard lock(g_mutex);
  if (g_text_domain.empty()) return key;
  return dgettext(g_text_domain.c_str(), key.c_str());
}

std::vector<std::string> TranslationsInEveryLanguage(std::string_view text) {
  std::vector<std::string> texts{std::string(text)};
  if (text.empty()) return texts;
  std::lock_guard lock(g_mutex);
  if (g_text_domain.empty()) return texts;
  std::vector<std::string> languages;
  if (DIR* dir = opendir(g_locale_dir.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string language = entry->d_name;
      struct stat info {};
      const std::string catalog = g_locale_dir + "/" + language + "/LC_MESSAGES/" + g_text_domain + ".mo";
      if (!language.starts_with('.') && stat(catalog.c_str(), &info) == 0) languages.push_back(language);
    }
    closedir(dir);
  }
  std::sort(languages.begin(), languages.end());  // the same order on every run
  const std::string key(text);
  for (const std::string& language : languages) {
    // Under the lock no other lookup sees the borrowed language.
    setenv("LANGUAGE", language.c_str(), 1);
    ++_nl_msg_cat_cntr;
    std::string translated = dgettext(g_text_domain.c_str(), key.c_str());
    if (std::find(texts.begin(), texts.end(), translated) == texts.end())
      texts.push_back(std::move(translated));
  }
  setenv("LANGUAGE", g_language.c_str(), 1);
  ++_nl_msg_cat_cntr;
  return texts;
}

std::string TranslatePlural(std::string_view singular, std::string_view plural, unsigned long count) {
  const std::string one(singular), many(plural);
  std::lock_guard lock(g_mutex);
  if (g_plural_domain.empty()) return count == 1 ? one : many;
  return dngettext(g_plural_domain.c_str(), one.c_str(), many.c_str(), count);
}

}  // namespace dravenly::platform
