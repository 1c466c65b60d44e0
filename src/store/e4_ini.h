#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ole_date.h"

namespace dravenly {

// The facts an item keeps in its "e4.ini", in the order they are written.
struct E4Fields {
  bool Unread = false;
  std::string Body;
  std::string Subject;
  platform::OleDate ReceivedTime;
  std::string SenderName;
  std::string FirstRecipientName;
  std::string SenderEmailAddress;
  std::string AudioFileName;
  std::string VoiceMailKey;
  std::string AudioFlag;
  std::string MCallFlag;
  bool Incoming = false;
  platform::OleDate Duration;  // a span: days and the fraction of a day
  int ConvType = 0;
  bool IsPSTN = false;

  friend bool operator==(const E4Fields&, const E4Fields&) = default;
};

inline constexpr const char* kE4IniName = "e4.ini";

// How a field is written: a flag as "1"/"0", text on one line, the body with
// its line breaks coded, a date or a span as 14 digits, a number in decimal.
enum class E4Coding { Flag, Text, Body, Date, Span, Number };

// One key of the file and the field it holds; E4Keys() lists them in the
// order they are written, and both writing and reading go by that list.
struct E4Key {
  std::string_view name;
  E4Coding coding;
  std::variant<bool E4Fields::*, std::string E4Fields::*, platform::OleDate E4Fields::*, int E4Fields::*>
      field;
};
std::span<const E4Key> E4Keys();

// Far beyond any notes a user types; a bigger file is not ours. Writing and
// reading keep the same bound, so whatever is written can be read again.
inline constexpr size_t kMaxE4IniBytes = size_t{16} * 1024 * 1024;

// A save refused because the file would pass kMaxE4IniBytes; the file on
// disk stays as it was.
class E4IniTooLarge : public std::length_error {
 public:
  using std::length_error::length_error;
};

// The file as written: "[Main]", then one key=value line per field in the
// order above, CR LF line ends, the body's line breaks as "<cr><lf>", dates
// and the duration as 14 digits.
std::string FormatE4Ini(const E4Fields& fields);

// Reads a file the way the store always has: the first line is skipped
// unseen, then each "key=value" runs from the line start to the first "="
// and from there to the next CR, the byte after a CR is skipped, a line
// without "=" joins the next, and unknown keys are ignored. A received time
// that does not parse becomes `now`, a duration 0, anything else unparsable
// a harmless default.
E4Fields ParseE4Ini(std::string_view bytes, platform::OleDate now);

}  // namespace dravenly
