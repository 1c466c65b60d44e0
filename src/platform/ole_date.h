#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravenly::platform {

// Broken-down local date and time, the fields a 14-digit stamp holds.
struct LocalDateTime {
  int year = 1899;
  int month = 12;  // 1..12
  int day = 30;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// A date-time as the program compares and stores it: days since 1899-12-30
// 00:00 local time, the fraction being the time of day. Plain arithmetic on
// the calendar; only the clock knows about time zones.
struct OleDate {
  double days = 0.0;

  static OleDate FromLocal(const LocalDateTime& parts);
  static std::optional<OleDate> FromLocalChecked(const LocalDateTime& parts);
  LocalDateTime ToLocal() const;

  OleDate PlusSeconds(double seconds) const { return {days + seconds / 86400.0}; }
  double SecondsSince(OleDate earlier) const { return (days - earlier.days) * 86400.0; }

  friend auto operator<=>(const OleDate&, const OleDate&) = default;
};

bool IsValidLocalDateTime(const LocalDateTime& parts);

// The first 14 characters as "YYYYMMDDhhmmss"; nothing when they are not all
// digits or name no real date. What follows them is not looked at.
std::optional<OleDate> ParseStampDigits(std::string_view text);

}  // namespace dravenly::platform
