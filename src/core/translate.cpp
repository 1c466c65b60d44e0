/*
 * Thin wrappers over the platform's translation catalogs, plus TrCount, which puts the count into
 * the plural form that was chosen.
 */
#include "core/translate.h"

#include "platform/known_folders.h"
#include "platform/translation.h"

namespace dravenly {

std::string Tr(std::string_view text) {
  return platform::Translate(text);
}

std::string TrPlural(std::string_view singular, std::string_view plural, unsigned long count) {
  return platform::TranslatePlural(singular, plural, count);
}

std::string TrCount(std::string_view singular, std::string_view plural, long count) {
  // The form is chosen by magnitude and the number keeps its sign: -3 picks the form for 3 and
  // reads "-3". Only the first "%d" is replaced.
  std::string text = TrPlural(singular, plural, static_cast<unsigned long>(count < 0 ? -count : count));
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

void InitTranslations() {
  platform::InitTranslation("dravenly", "dravenly-plurals",
                            platform::CatalogFolderOf(platform::ProgramFile()));
}

}  // namespace dravenly
