/*
 * Points HOME, the XDG folders and TZ into a fresh temporary folder for a test's lifetime and
 * restores the old values afterwards. It also provides whole-file read and write helpers.
 */
#include "temp_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dravenly::testing {
namespace {

const char* const kVariables[] = {
    "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TZ"};

}  // namespace

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dravenly-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary home");
  root_ = pattern;
  for (const char* folder : {"/home", "/config", "/data", "/cache", "/state", "/runtime"})
    mkdir((root_ + folder).c_str(), 0700);
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    // An unset variable is saved as an empty string and a set one as "=" plus its value, so an
    // empty value stays distinct from unset.
    saved_.emplace_back(name, value ? std::string("=") + value : std::string());
  }
  setenv("HOME", (root_ + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
  setenv("TZ", "UTC", 1);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      // Skips the leading "=" that was added when saving.
      setenv(name.c_str(), value.c_str() + 1, 1);
    }
  }
  std::error_code ignored;
  // Errors are ignored so that the destructor never throws.
  std::filesystem::remove_all(root_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  // Makes missing parent folders first, so a path under documents() works even though Documents is
  // never created here.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace dravenly::testing
