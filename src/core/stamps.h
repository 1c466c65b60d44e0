#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole_date.h"

namespace dravenly {

// "YYYYMMDDhhmmss".
std::string NowStamp(platform::OleDate when);
// The current time as a stamp.
std::string NowStamp();
// The inverse of NowStamp; a malformed stamp gives the current time (logged).
platform::OleDate ParseStamp(std::string_view stamp);
// 1970-01-01 plus `seconds` / 86400 days.
platform::OleDate UnixTimeToDateTime(int64_t seconds);

}  // namespace dravenly
