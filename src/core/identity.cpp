/*
 * Holds the product's global names and web addresses. InitIdentityGlobals fills in the fixed
 * values, BuildWebAddresses derives the URLs from GWebDomain and a language code, and
 * ClearIdentityGlobals resets them all to empty and zero. Because BuildWebAddresses reads
 * GWebDomain, it must run after InitIdentityGlobals.
 */
#include "core/identity.h"

#include "platform/text_case.h"

namespace dravenly {
namespace {

// The vendor's site and mailbox. Not settings: they identify this build.
constexpr const char* kWebDomain = "www.dravenly.net";
constexpr const char* kSupportEmail = "support@dravenly.net";

}  // namespace

std::string GWebDomain;
std::string GProductName;
std::string GProductShortName;
std::string GProductLowerName;
std::string GSupportEmail;
std::string GAppName;
AppStatus GAppStatus = AppStatus::None;
int GMaxPrevCallsShown = 0;
std::string GWebRoot;
std::string GLatestVersionURL;
std::string GVersionInfoURL;

void InitIdentityGlobals() {
  GAppStatus = AppStatus::JustStarted;
  GWebDomain = kWebDomain;
  GProductName = "Dravenly";
  GProductShortName = "Dravenly";
  GProductLowerName = "dravenly";
  GSupportEmail = kSupportEmail;
  GAppName = "AppDravenly";
  GMaxPrevCallsShown = 50;
}

void BuildWebAddresses(const std::string& language_code) {
  const std::string site = "https://" + GWebDomain;
  GWebRoot = site;
  // This is a substring test on the lower-cased code, so "DE", "de-AT" or any code containing "de"
  // picks the "/lang-de" root.
  if (platform::AsciiLowerCopy(language_code).find("de") != std::string::npos) GWebRoot += "/lang-de";
  // The latest-version address uses the plain site, while the version-info address follows the
  // language root.
  GLatestVersionURL = site + "/latestversion2";
  GVersionInfoURL = GWebRoot + "/versioninfo2";
}

void ClearIdentityGlobals() {
  for (std::string* text : {&GWebDomain, &GProductName, &GProductShortName, &GProductLowerName,
                            &GSupportEmail, &GAppName, &GWebRoot, &GLatestVersionURL, &GVersionInfoURL})
    text->clear();
  GAppStatus = AppStatus::None;
  GMaxPrevCallsShown = 0;
}

}  // namespace dravenly
