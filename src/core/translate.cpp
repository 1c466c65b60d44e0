#include "core/translate.h"

#include <sys/stat.h>

#include "platform/known_folders.h"
#include "platform/translation.h"

namespace dravenly {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string Tr(std::string_view text) {
  return platform::Translate(text);
}

std::string TrPlural(std::string_view singular, std::string_view plural, unsigned long count) {
  return platform::TranslatePlural(singular, plural, count);
}

void InitTranslations() {
  const std::string program_folder = platform::ProgramFolder();
  std::string locale_dir = program_folder + "locale";
  if (!IsFolder(locale_dir)) locale_dir = program_folder + "../share/locale";
  platform::InitTranslation("dravenly", "plurals", locale_dir);
}

}  // namespace dravenly
