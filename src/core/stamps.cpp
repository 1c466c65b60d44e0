/*
 * Formats local date-times as fixed-width digit strings and parses the 14-character stamp back.
 * When parsing fails it falls back to the core clock's current time.
 */
#include "core/stamps.h"

#include <cstdio>

#include "core/diagnostic_log.h"
#include "core/runtime.h"

namespace dravenly {

std::string FormatDateTime(platform::OleDate when, std::string_view date_separator, std::string_view between,
                           std::string_view time_separator) {
  const platform::LocalDateTime t = when.ToLocal();
  // Keeps only the last two digits, zero-padded: 7 gives "07", 123 gives "23".
  auto two = [](int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return std::string(text);
  };
  char year[8];
  std::snprintf(year, sizeof year, "%04d", t.year % 10000);
  std::string out = year;
  out.append(date_separator).append(two(t.month)).append(date_separator).append(two(t.day));
  out.append(between).append(two(t.hour)).append(time_separator).append(two(t.minute));
  out.append(time_separator).append(two(t.second));
  return out;
}

std::string NowStamp(platform::OleDate when) {
  return FormatDateTime(when, "", "", "");
}

std::string NowStamp() {
  return NowStamp(CoreClock().Now());
}

platform::OleDate ParseStamp(std::string_view stamp) {
  // Only exactly 14 characters go on to be parsed. "2026010509" (10 characters) is logged and
  // replaced by the current time, with at most 64 characters of the input echoed.
  if (stamp.size() == 14)
    if (const auto date = platform::ParseStampDigits(stamp)) return *date;
  WriteLog(2,
           "ParseStamp: malformed stamp <" + std::string(stamp.substr(0, 64)) + ">, using the current time");
  return CoreClock().Now();
}

platform::OleDate UnixTimeToDateTime(int64_t seconds) {
  return platform::OleDate::FromLocal({1970, 1, 1, 0, 0, 0, 0}).PlusSeconds(static_cast<double>(seconds));
}

}  // namespace dravenly
