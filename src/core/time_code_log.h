#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace dravenly {

// Where the time of a user-interface path goes: brackets open and close
// around the path, numbered spots inside it charge the wall and CPU time
// since the last mark. The outermost close appends a table of the spots to
// ombrel_tc.log. Off unless the registry's TimeCode is above 0.
class TimeCodeLog {
 public:
  static constexpr int kSpotCount = 1000;

  TimeCodeLog() = default;

  void Start();
  void Spot(int spot);
  void Finish(std::string_view name);
  void WriteLine(std::string_view text);

 private:
  struct SpotTotals {
    int64_t elapsed_ms = 0;
    int64_t hits = 0;
    int64_t cpu_100ns = 0;
  };
  void SpotLocked(int spot);
  void Mark();

  std::recursive_mutex mutex_;
  std::optional<bool> enabled_;
  int nesting_ = 0;
  std::array<SpotTotals, kSpotCount + 1> spots_{};
  uint32_t mark_tick_ = 0;
  int64_t mark_cpu_100ns_ = 0;
  std::string path_;  // fixed on the first line
};

void TimeCodeStart();
void TimeCodeSpot(int spot);
void TimeCodeFinish(std::string_view name);
void WriteTimeCodeLine(std::string_view text);

}  // namespace dravenly
