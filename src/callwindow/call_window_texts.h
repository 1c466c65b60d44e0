#pragma once

#include <string>
#include <vector>

#include "platform/ole_date.h"

namespace dravenly {

// The texts the Call Details window builds from a call's facts, kept apart
// from the handler so that each rule can be checked on its own.

// "Incoming Skype voice call", "Outgoing Skype phone call", ...
std::string DefaultCallSubject(bool is_outgoing, bool is_pstn);

// "a", "a and b", "a, b and c".
std::string JoinPartyNames(const std::vector<std::string>& names);

struct CallTitleFacts {
  bool summary = false;  // expansion level 3
  std::vector<std::string> names;
  bool finished = false;
  std::string subject;
  std::string default_subject;
};
// "[subject - ]Call Details|Call Summary|[Finished ]Call with <names> - <product>".
std::string BuildCallTitle(const CallTitleFacts& facts);

// "hh:mm" for a call of an hour or more, else minutes and seconds in words.
std::string DurationText(platform::OleDate span);

// The clock times the window shows: hours and minutes.
std::string ShortTimeText(platform::OleDate when);
// A previous call's date and time: "YYYY-MM-DD hh:mm:ss".
std::string ShortDateLongTimeText(platform::OleDate when);

}  // namespace dravenly
