#include <cstdio>

#include "commands.h"
#include "core/entry.h"
#include "core/folders.h"
#include "core/settings.h"
#include "core/version.h"

namespace dravenly::ctl {

int RunSettingsCommand(Args args) {
  if (!args.empty()) throw UsageError("settings takes no arguments");
  ApplyUserLanguage();  // the translated defaults follow the user's language, as in the program
  TOmbrelHelper settings;
  for (const auto& [name, value] : settings.Describe()) std::printf("%s=%s\n", name.c_str(), value.c_str());
  if (settings.LoadError()) {
    std::fprintf(stderr, "dravenlyctl: the settings could not all be read: %s\n",
                 settings.LoadError()->c_str());
    return kExitFailed;
  }
  return kExitOk;
}

int RunVersionCommand(Args args) {
  if (args.size() > 1) throw UsageError("version takes at most one file");
  const std::string file = args.empty() ? GetProgramFile() : args[0];
  const std::string version = GetCurrentVersion(file);
  if (version.empty()) {
    std::fprintf(stderr, "dravenlyctl: %s carries no file version\n", file.c_str());
    return kExitFailed;
  }
  std::printf("%s\n", version.c_str());
  return kExitOk;
}

}  // namespace dravenly::ctl
