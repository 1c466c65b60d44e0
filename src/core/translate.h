#pragma once

#include <string>
#include <string_view>

namespace dravenly {

// Every user-visible text goes through Tr; plural texts through TrPlural
// or TrCount. Each call names its texts as literals, never through a
// variable or a ?: choice, or xgettext cannot see them (keywords: Tr,
// TrNoop for the texts domain; TrPlural:1,2, TrCount:1,2 for plurals).
std::string Tr(std::string_view text);
std::string TrPlural(std::string_view singular, std::string_view plural, unsigned long count);
// "%d seconds" in the form the language's plural rules choose for `count`,
// with the number put in. It goes in as text: a catalog never gets to
// choose a printf conversion.
std::string TrCount(std::string_view singular, std::string_view plural, long count);
// Marks a text for the catalogs where it is translated later.
constexpr std::string_view TrNoop(std::string_view text) {
  return text;
}

// Binds the catalogs next to the program ("locale/" beside it, else
// "../share/locale/") and starts in the desktop's language.
void InitTranslations();

}  // namespace dravenly
