#pragma once

#include <string>
#include <vector>

namespace dravenly::testing {

// A private home for one test: HOME, the XDG folders and the time zone point
// into a fresh temporary folder, and come back when it goes.
// Tests never see the real home.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }
  std::string documents() const { return root_ + "/home/Documents"; }
  std::string config() const { return root_ + "/config"; }
  std::string runtime() const { return root_ + "/runtime"; }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace dravenly::testing
