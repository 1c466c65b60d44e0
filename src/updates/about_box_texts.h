#pragma once

#include <string>

namespace dravenly {

// The About box's texts, in the user's language when made.
struct AboutBoxTexts {
  std::string caption;       // "About Dravenly"
  std::string version_line;  // "Version: 2.0.0.1"
  std::string visit;         // "Visit "
  std::string link_text;     // the web site base without its scheme
  std::string link_target;   // the web site base
  std::string support;       // "for updates and support. "
  std::string ok;
};

// `web_site_base` empty: GWebRoot; `version` empty: the running program's
// own (GetCurrentVersion).
AboutBoxTexts MakeAboutBoxTexts(std::string web_site_base = {}, std::string version = {});

// The address as the box shows it: without a leading "http://" or
// "https://" (either case).
std::string WithoutWebScheme(const std::string& address);

}  // namespace dravenly
