#pragma once

#include <string_view>

#include "core/diagnostic_log.h"

namespace dravenly {

// The sound channel thread's view of the log: the threshold is read once when
// the channel opens, so the thread never builds (allocates) a line the log
// would drop, and never takes the log's lock for one.
struct SoundChannelLog {
  int threshold = 0;

  bool At(int level) const { return level <= 1 || level <= threshold; }
  void Write(int level, std::string_view text) const {
    if (At(level)) WriteLog(level, text);
  }
};

}  // namespace dravenly
