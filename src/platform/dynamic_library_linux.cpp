#include <dlfcn.h>

#include "platform/dynamic_library.h"

namespace dravenly::platform {

namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path, std::string& error) {
  // RTLD_LOCAL: a plugin's own symbols never stand in for the program's.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = LastDlError();
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
  dlclose(handle_);
}

void* DynamicLibrary::Function(const std::string& name, std::string& error) const {
  dlerror();  // a null address can be a valid symbol; only dlerror tells
  void* address = dlsym(handle_, name.c_str());
  if (!address) error = LastDlError();
  return address;
}

}  // namespace dravenly::platform
