/*
 * Binds every function listed in plugin_functions.inc from a library opened with dlopen into a
 * member of the same name and type. Load stops at the first symbol it cannot find and returns
 * false. Load must succeed before any bound member is called.
 */
#pragma once

// The plugin's functions, bound from the loaded library as the program binds them.

#include <dlfcn.h>

#include <string>

#include "tz_wmf.h"

namespace tz_wmf_test {

struct PluginApi {
  void* library = nullptr;
#define TZ_WMF_FUNCTION(name) decltype(&::name) name = nullptr;
#include "plugin_functions.inc"
#undef TZ_WMF_FUNCTION

  bool Load(const char* path) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
#define TZ_WMF_FUNCTION(fn)                                    \
  fn = reinterpret_cast<decltype(&::fn)>(dlsym(library, #fn)); \
  if (!fn) return false;
#include "plugin_functions.inc"
#undef TZ_WMF_FUNCTION
    return true;
  }
  void Unload() {
    if (library) dlclose(library);
    library = nullptr;
  }

  std::string LastError() const {
    int32_t length = 0;
    WMF_GetLastErrorMessage(nullptr, &length);
    // The first call reports the length without the terminator, so the buffer gets one extra slot
    // for it. The second call is told that larger size and sets length back to the length of the
    // text.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    ++length;
    WMF_GetLastErrorMessage(text.data(), &length);
    text.resize(static_cast<size_t>(length));
    return std::string(text.begin(), text.end());  // the plugin's texts are ASCII
  }
};

}  // namespace tz_wmf_test
