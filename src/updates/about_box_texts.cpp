/*
 * Builds the About box's strings from translated phrases, the product name and a version. Empty
 * arguments fall back to GWebRoot and the running version.
 */
#include "updates/about_box_texts.h"

#include <string_view>
#include <utility>

#include "core/identity.h"
#include "core/translate.h"
#include "core/version.h"
#include "platform/text_case.h"

namespace dravenly {

std::string WithoutWebScheme(const std::string& address) {
  const std::string lower = platform::AsciiLowerCopy(address);
  for (const std::string_view scheme : {"http://", "https://"})
    if (lower.starts_with(scheme)) return address.substr(scheme.size());
  return address;
}

AboutBoxTexts MakeAboutBoxTexts(std::string web_site_base, std::string version) {
  if (web_site_base.empty()) web_site_base = GWebRoot;
  if (version.empty()) version = GetCurrentVersion();
  AboutBoxTexts texts;
  texts.caption = Tr("About ") + GProductName;
  texts.version_line = Tr("Version: ") + version;
  texts.visit = Tr("Visit ");
  texts.link_text = WithoutWebScheme(web_site_base);
  // Moved last, because link_text was taken from it first.
  texts.link_target = std::move(web_site_base);
  texts.support = Tr("for updates and support. ");
  texts.ok = Tr("OK");
  return texts;
}

}  // namespace dravenly
