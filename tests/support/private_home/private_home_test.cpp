// The test, fuzz and benchmark programs must leave the user's home and the
// named objects of a running copy alone, even when a test forgets a TempHome.
#include "private_home.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/known_folders.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shared_memory.h"
#include "temp_home.h"

namespace dravenly::testing {
namespace {

// Shared objects outside any test namespace: what a running copy would meet.
std::set<std::string> UnprefixedSharedObjects() {
  const std::string start = "dravenly-" + std::to_string(getuid()) + "-";
  std::set<std::string> names;
  if (DIR* shm = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(shm)) {
      const std::string name = entry->d_name;
      if (name.starts_with(start) && !name.starts_with(start + "test")) names.insert(name);
    }
    closedir(shm);
  }
  return names;
}

std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    files.insert(entry.path().string());
  return files;
}

TEST(PrivateHome, ThisProgramRunsInOne) {
  ASSERT_FALSE(PrivateHomeRoot().empty());
  for (const char* variable :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(variable);
    ASSERT_NE(value, nullptr) << variable;
    EXPECT_TRUE(std::string(value).starts_with(PrivateHomeRoot() + "/")) << variable << "=" << value;
  }
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);  // the user's desktop is out of reach
  EXPECT_NE(platform::SharedObjectName("TazmeerAcornStashMap"),
            "/dravenly-" + std::to_string(getuid()) + "-TazmeerAcornStashMap");
}

// Each program started as a user would start it (a home of its own, no
// namespace set) writes nothing into that home and leaves no shared object.
TEST(PrivateHome, ProgramsStartedFromAUsersHomeLeaveItAlone) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const std::string corpus = std::string(DRAVENLY_SOURCE_DIR) + "/tests/fuzz/corpus/skype_receive";
  const Case cases[] = {
      {"skype_receive_replay", {corpus}},  // logs every line it handles
      {"core_tests", {"--gtest_filter=StashTest.*:LogTest.*"}},
  };
  for (const Case& c : cases) {
    TempHome user;  // stands for the real home, with the diagnostic log switched on
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                platform::RegAccess::Create)
        ->WriteDword("LogLevel", 4);
    WriteFile(user.documents() + "/dravenly.log", "the user's own log\n");  // 19 bytes
    const auto files_before = FilesUnder(user.root());
    const auto objects_before = UnprefixedSharedObjects();
    // A prefix of the user's own does not make a private home.
    const std::string saved_marker = std::getenv("DRAVENLY_PRIVATE_HOME");
    unsetenv("DRAVENLY_PRIVATE_HOME");
    const auto status = platform::RunProcess(platform::ProgramFolder() + c.program, c.args);
    setenv("DRAVENLY_PRIVATE_HOME", saved_marker.c_str(), 1);

    EXPECT_EQ(status, 0) << c.program;
    EXPECT_EQ(FilesUnder(user.root()), files_before) << c.program;
    EXPECT_EQ(ReadFile(user.documents() + "/dravenly.log").size(), 19u)
        << c.program << " wrote to the user's log";
    std::set<std::string> left;
    for (const auto& name : UnprefixedSharedObjects())
      if (!objects_before.contains(name)) left.insert(name);
    EXPECT_TRUE(left.empty()) << c.program << " left " << left.size() << " shared objects, e.g. "
                              << (left.empty() ? "" : *left.begin());
  }
}

}  // namespace
}  // namespace dravenly::testing
