#pragma once

#include <memory>
#include <string>

namespace dravenly::platform {

// A shared library loaded into the program (the plugins beside it), and the
// addresses of its functions. Errors carry the system's own text.
class DynamicLibrary {
 public:
  // nullptr with `error` set when the library cannot be loaded.
  static std::unique_ptr<DynamicLibrary> Load(const std::string& path, std::string& error);
  ~DynamicLibrary();  // unloads it
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The function's address, or nullptr with `error` set.
  void* Function(const std::string& name, std::string& error) const;
  // The address typed as the caller declares the function.
  template <typename F>
  F Function(const std::string& name, std::string& error) const {
    return reinterpret_cast<F>(Function(name, error));
  }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace dravenly::platform
