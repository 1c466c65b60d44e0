#include "platform/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace dravenly::platform {
namespace {

std::mutex g_sink_mutex;
WarningSink g_sink;

}  // namespace

void SetWarningSink(WarningSink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

void ReportWarning(std::string_view text) {
  WarningSink sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(text);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
}

}  // namespace dravenly::platform
