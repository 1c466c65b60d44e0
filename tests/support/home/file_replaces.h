#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace dravenly::testing {

// Counts the files created in some folders whose names contain a marker:
// an atomic replace creates one temporary file, so this counts replaces.
class FileReplaces {
 public:
  FileReplaces(std::initializer_list<std::string> folders, std::string marker);
  ~FileReplaces();
  FileReplaces(const FileReplaces&) = delete;
  FileReplaces& operator=(const FileReplaces&) = delete;

  // Replaces since the last call (or since construction).
  int Take();

 private:
  int watch_ = -1;
  std::string marker_;
};

}  // namespace dravenly::testing
