#include "private_home.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace dravenly::testing {
namespace {

constexpr const char* kShmPrefixVariable = "DRAVENLY_SHM_PREFIX";
constexpr const char* kMarkerVariable = "DRAVENLY_PRIVATE_HOME";

std::string& Root() {
  static std::string root;
  return root;
}

pid_t& OwnerPid() {
  static pid_t owner = 0;
  return owner;
}

void RemoveSharedObjects(const std::string& prefix) {
  const std::string start = "dravenly-" + std::to_string(getuid()) + "-" + prefix + "-";
  DIR* shm = opendir("/dev/shm");
  if (!shm) return;
  while (const dirent* entry = readdir(shm)) {
    if (std::string_view(entry->d_name).starts_with(start))
      shm_unlink(("/" + std::string(entry->d_name)).c_str());
  }
  closedir(shm);
}

void LeavePrivateHome() {
  // A forked child that exits normally must not pull the folder from under its parent.
  if (getpid() != OwnerPid() || Root().empty()) return;
  if (const char* prefix = std::getenv(kShmPrefixVariable)) RemoveSharedObjects(prefix);
  std::error_code ignored;
  std::filesystem::remove_all(Root(), ignored);
}

}  // namespace

void EnterPrivateHome() {
  // A parent test program set it all up (a prefix alone may be the user's own).
  if (std::getenv(kMarkerVariable) && std::getenv(kShmPrefixVariable)) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "dravenly-home-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("cannot make a private home for the test");
    std::abort();  // running on in the real home is worse than not running
  }
  Root() = pattern;
  OwnerPid() = getpid();
  // The X server's cookie stays reachable when HOME moves.
  if (!std::getenv("XAUTHORITY")) {
    if (const char* home = std::getenv("HOME")) {
      const std::string cookie = std::string(home) + "/.Xauthority";
      if (access(cookie.c_str(), R_OK) == 0) setenv("XAUTHORITY", cookie.c_str(), 1);
    }
  }
  const std::pair<const char*, const char*> folders[] = {{"HOME", "/home"},
                                                         {"XDG_CONFIG_HOME", "/config"},
                                                         {"XDG_DATA_HOME", "/data"},
                                                         {"XDG_CACHE_HOME", "/cache"},
                                                         {"XDG_STATE_HOME", "/state"},
                                                         {"XDG_RUNTIME_DIR", "/runtime"}};
  for (const auto& [variable, folder] : folders) {
    const std::string path = pattern + folder;
    mkdir(path.c_str(), 0700);
    setenv(variable, path.c_str(), 1);
  }
  // Without an address the session bus is the private runtime folder's, so
  // no test reaches the user's desktop (and asks it to restart).
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The folder's random tail makes the namespace unique among live and dead processes.
  const std::string name = std::filesystem::path(pattern).filename().string();
  setenv(kShmPrefixVariable, ("test" + name.substr(name.rfind('-') + 1)).c_str(), 1);
  setenv(kMarkerVariable, pattern.c_str(), 1);
  std::atexit(LeavePrivateHome);
}

const std::string& PrivateHomeRoot() {
  return Root();
}

}  // namespace dravenly::testing
