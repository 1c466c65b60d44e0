#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/processes.h"
#include "skype/skype_environment.h"

namespace dravenly::testing {

// The program's own environment, except that only the peers on this test's
// display count as a running Skype: those of other test runs on this machine
// live on other displays and are not a Skype this link could attach to.
inline SkypeEnvironment ThisDisplaysSkype() {
  SkypeEnvironment environment = RealSkypeEnvironment();
  environment.is_process_running = [](std::string_view name) {
    const std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    for (const auto& process : platform::ListProcesses()) {
      if (!platform::ImageNamesMatch(process.image_name, name)) continue;
      std::ifstream environ("/proc/" + std::to_string(process.pid) + "/environ");
      for (std::string entry; std::getline(environ, entry, '\0');)
        if (entry == display) return true;
    }
    return false;
  };
  return environment;
}

}  // namespace dravenly::testing
