#include "platform/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace dravenly::platform {
namespace {

// Enough for every warning of a start-up; a flood beyond it is on stderr.
constexpr size_t kMaxKeptWarnings = 256;

std::mutex g_sink_mutex;
WarningSink g_sink;
std::vector<std::string> g_unsunk;

}  // namespace

void SetWarningSink(WarningSink sink) {
  std::vector<std::string> kept;
  {
    std::lock_guard lock(g_sink_mutex);
    g_sink = sink;
    if (sink) kept.swap(g_unsunk);
  }
  // Outside the lock: the sink may report warnings of its own.
  for (const std::string& text : kept) sink(text);
}

void ReportWarning(std::string_view text) {
  WarningSink sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
    if (!sink && g_unsunk.size() < kMaxKeptWarnings) g_unsunk.emplace_back(text);
  }
  if (sink) {
    sink(text);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
}

}  // namespace dravenly::platform
