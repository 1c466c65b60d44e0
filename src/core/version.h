#pragma once

#include <string>

namespace dravenly {

// "major.minor.release.build" of a program file (by default the running
// one); empty when it carries no version.
std::string GetCurrentVersion();
std::string GetCurrentVersion(const std::string& program_file);

}  // namespace dravenly
