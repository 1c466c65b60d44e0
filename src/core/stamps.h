#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole_date.h"

namespace dravenly {

// Year, month, day, hour, minute, second with the given separators between
// the date's parts, between date and time, and between the time's parts:
// ("-", " ", ":") gives "2026-01-05 09:00:00".
std::string FormatDateTime(platform::OleDate when, std::string_view date_separator, std::string_view between,
                           std::string_view time_separator);
// "YYYYMMDDhhmmss".
std::string NowStamp(platform::OleDate when);
// The current time as a stamp.
std::string NowStamp();
// The inverse of NowStamp; a malformed stamp gives the current time (logged).
platform::OleDate ParseStamp(std::string_view stamp);
// 1970-01-01 plus `seconds` / 86400 days.
platform::OleDate UnixTimeToDateTime(int64_t seconds);

}  // namespace dravenly
