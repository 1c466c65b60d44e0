#pragma once

// The capture library loaded into a test program as into a client, its
// start and stop called as the injector calls them.
#include <dlfcn.h>

#include <cstdlib>

namespace dravenly::testing {

class Ravhook {
 public:
  Ravhook() : handle_(dlopen(RAVHOOK_LIBRARY, RTLD_NOW)) {
    if (!handle_) return;
    start_ = reinterpret_cast<int (*)(const char*)>(dlsym(handle_, "start"));
    stop_ = reinterpret_cast<void (*)()>(dlsym(handle_, "stop"));
  }
  ~Ravhook() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return start_ && stop_; }
  int Start() const { return start_(std::getenv("DRAVENLY_SHM_PREFIX")); }
  void Stop() const { stop_(); }

 private:
  void* handle_;
  int (*start_)(const char*) = nullptr;
  void (*stop_)() = nullptr;
};

}  // namespace dravenly::testing
