/*
 * Builds the Call Details window's texts from plain call facts, passing each fixed word through Tr
 * so it is translated piece by piece.
 */
#include "callwindow/call_window_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/identity.h"
#include "core/stamps.h"
#include "core/translate.h"

namespace dravenly {

std::string DefaultCallSubject(bool is_outgoing, bool is_pstn) {
  std::string subject = is_outgoing ? Tr("Outgoing ") : Tr("Incoming ");
  subject += Tr("Skype ");
  subject += is_pstn ? Tr("phone ") : Tr("voice ");
  return subject + Tr("call");
}

std::string JoinPartyNames(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // Every name after the first gets ", " except the last, which gets " and ": three names give
    // "a, b and c", two give "a and b".
    if (i > 0) list += (i + 1 == names.size()) ? Tr(" and ") : std::string(", ");
    list += names[i];
  }
  return list;
}

std::string BuildCallTitle(const CallTitleFacts& facts) {
  std::string title = facts.summary ? Tr("Call Summary") : Tr("Call Details");
  if (!facts.names.empty()) {
    title = Tr("Call with ") + JoinPartyNames(facts.names);
    // "Finished " is only added to the "Call with" form; without names the generic title stays.
    if (facts.finished) title = Tr("Finished ") + title;
  }
  // A subject equal to the default one adds nothing to the title.
  if (!facts.subject.empty() && facts.subject != facts.default_subject) title = facts.subject + " - " + title;
  return title + " - " + GProductName;
}

std::string DurationText(platform::OleDate span) {
  // A negative span from a damaged record reads as none.
  const double seconds_exact = std::max(0.0, span.days * 86400.0);
  // Days become whole seconds, rounded to the nearest; a half second rounds up.
  const long total = std::lround(seconds_exact);
  const long hours = total / 3600;
  const long minutes = (total % 3600) / 60;
  const long seconds = total % 60;
  // An hour or more drops the seconds: 3725 s gives hours 1 and minutes 2, so "01:02". Under an
  // hour, 125 s gives "2 minutes and 5 seconds" and 60 s gives "1 minute".
  if (hours > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", hours, minutes);
    return text;
  }
  if (minutes == 0) return TrCount("%d second", "%d seconds", seconds);
  std::string text = TrCount("%d minute", "%d minutes", minutes);
  if (seconds != 0) text += Tr(" and ") + TrCount("%d second", "%d seconds", seconds);
  return text;
}

std::string ShortTimeText(platform::OleDate when) {
  const platform::LocalDateTime parts = when.ToLocal();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", parts.hour, parts.minute);
  return text;
}

std::string ShortDateLongTimeText(platform::OleDate when) {
  return FormatDateTime(when, "-", " ", ":");
}

}  // namespace dravenly
