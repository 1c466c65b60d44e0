#pragma once

#include <string>

#include "core/app_status.h"

namespace dravenly {

// Product identity: written once at entry, read everywhere.
extern std::string GWebDomain;
extern std::string GProductName;
extern std::string GProductShortName;
extern std::string GProductLowerName;
extern std::string GSupportEmail;
extern std::string GAppName;
extern AppStatus GAppStatus;
extern int GMaxPrevCallsShown;

// Derived web addresses, built once the language is known.
extern std::string GWebRoot;
extern std::string GLatestVersionURL;
extern std::string GVersionInfoURL;

// The application title: taskbar button and message-box caption.
inline constexpr const char* kApplicationTitle = "Dravenly Call Recorder";
// The single-copy lock's name.
inline constexpr const char* kSingleCopyMutexName = "Dravenly";

// Sets GAppStatus to JustStarted and assigns the names and numbers above.
void InitIdentityGlobals();
// GWebRoot gets "/lang-de" when `language_code` contains "de" (any case).
void BuildWebAddresses(const std::string& language_code);
void ClearIdentityGlobals();

}  // namespace dravenly
