#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <mutex>

#include "platform/translation.h"

// gettext caches lookups; bumping this counter after changing LANGUAGE is the
// documented way to make it look again.
extern "C" int _nl_msg_cat_cntr;

namespace dravenly::platform {
namespace {

std::mutex g_mutex;
std::string g_text_domain;
std::string g_plural_domain;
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
                     const std::string& locale_dir) {
  {
    std::lock_guard lock(g_mutex);
    g_text_domain = text_domain;
    g_plural_domain = plural_domain;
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

std::string TranslatePlural(std::string_view singular, std::string_view plural, unsigned long count) {
  const std::string one(singular), many(plural);
  std::lock_guard lock(g_mutex);
  if (g_plural_domain.empty()) return count == 1 ? one : many;
  return dngettext(g_plural_domain.c_str(), one.c_str(), many.c_str(), count);
}

}  // namespace dravenly::platform
