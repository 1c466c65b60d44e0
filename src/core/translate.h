#pragma once

#include <string>
#include <string_view>

namespace dravenly {

// Every user-visible text goes through Tr; plural texts through TrPlural.
// (xgettext keywords: Tr, TrPlural:1,2, TrNoop.)
std::string Tr(std::string_view text);
std::string TrPlural(std::string_view singular, std::string_view plural, unsigned long count);
// Marks a text for the catalogs where it is translated later.
constexpr std::string_view TrNoop(std::string_view text) {
  return text;
}

// Binds the catalogs next to the program ("locale/" beside it, else
// "../share/locale/") and starts in the desktop's language.
void InitTranslations();

}  // namespace dravenly
