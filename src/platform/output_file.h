#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace dravenly::platform {

// A file written through a stream on a descriptor of its own, so that its
// writer can tell when the file has lost its name (its folder removed
// mid-recording): the system lets the writes go on into a file that nobody
// can open any more.
class OutputFile {
 public:
  // Creates or empties `path` (permissions as a stream would give them);
  // nothing when it cannot, with errno saying why. `buffer_bytes` is the
  // stream's buffer.
  static std::unique_ptr<OutputFile> Create(const std::string& path, size_t buffer_bytes);
  virtual ~OutputFile() = default;

  virtual std::ostream& stream() = 0;
  // False once no name leads to the file; true where the file system cannot
  // tell (some report no names for any file).
  virtual bool StillNamed() const = 0;
};

}  // namespace dravenly::platform
