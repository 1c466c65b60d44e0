/*
 * Converts between broken-down local date-times and the day count OleDate holds, and reads
 * 14-digit stamps into it. FromLocal turns the date into a day number through DaysFromCivil,
 * shifts it by the epoch offset and adds the time of day as a fraction. ToLocal rounds to whole
 * milliseconds, splits off the day and maps it back through CivilFromDays. FromLocalChecked and
 * ParseStampDigits refuse fields that IsValidLocalDateTime rejects.
 */
#include "platform/ole_date.h"

#include <cmath>

namespace dravenly::platform {
namespace {

// Days from 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's
// civil-from-days algorithms): exact for every year we will ever meet.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so a leap day falls at the end of
  // the shifted year.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

constexpr int64_t kOleEpochFromUnixDays = -25569;  // 1899-12-30 relative to 1970-01-01
constexpr int64_t kMsPerDay = 86'400'000;

// Expects month 1..12, since it indexes kDays with it.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool IsValidLocalDateTime(const LocalDateTime& p) {
  // The month range is tested before DaysInMonth is called, so the short-circuit keeps its table
  // index in range.
  return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
         p.day <= DaysInMonth(p.year, p.month) && p.hour >= 0 && p.hour < 24 && p.minute >= 0 &&
         p.minute < 60 && p.second >= 0 && p.second < 60 && p.millisecond >= 0 && p.millisecond < 1000;
}

OleDate OleDate::FromLocal(const LocalDateTime& p) {
  const int64_t day_number =
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
      kOleEpochFromUnixDays;
  // For 12:00:00.000, ms is 43,200,000, half of kMsPerDay, so 1970-01-01 at noon becomes 25569.5.
  const int64_t ms = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  return {static_cast<double>(day_number) + static_cast<double>(ms) / kMsPerDay};
}

std::optional<OleDate> OleDate::FromLocalChecked(const LocalDateTime& parts) {
  if (!IsValidLocalDateTime(parts)) return std::nullopt;
  return FromLocal(parts);
}

LocalDateTime OleDate::ToLocal() const {
  // Round to the millisecond first so that 0.99999 of a second never shows as
  // the previous second.
  const int64_t total_ms = std::llround(days * kMsPerDay);
  int64_t day_number = total_ms / kMsPerDay;
  int64_t ms_of_day = total_ms % kMsPerDay;
  // Division truncates toward zero, so a time before day 0 must borrow: -0.25 gives total_ms
  // -21,600,000, day 0 and a negative remainder, corrected to day -1 and 64,800,000 ms, which is
  // 18:00.
  if (ms_of_day < 0) {
    ms_of_day += kMsPerDay;
    --day_number;
  }
  LocalDateTime p;
  CivilFromDays(day_number + kOleEpochFromUnixDays, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms_of_day % 1000);
  const int64_t seconds = ms_of_day / 1000;
  p.second = static_cast<int>(seconds % 60);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.hour = static_cast<int>(seconds / 3600);
  return p;
}

std::optional<OleDate> ParseStampDigits(std::string_view text) {
  // The length check comes first because the loop indexes text unchecked; the six widths take
  // exactly 14 characters.
  if (text.size() < 14) return std::nullopt;
  constexpr size_t kWidths[6] = {4, 2, 2, 2, 2, 2};
  int values[6];
  size_t at = 0;
  for (size_t i = 0; i < 6; ++i) {
    int value = 0;
    for (size_t j = 0; j < kWidths[i]; ++j, ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      value = value * 10 + (text[at] - '0');
    }
    values[i] = value;
  }
  // Milliseconds are zero; all digits with an impossible field, such as month 13, still yields
  // nothing.
  return OleDate::FromLocalChecked({values[0], values[1], values[2], values[3], values[4], values[5], 0});
}

}  // namespace dravenly::platform
