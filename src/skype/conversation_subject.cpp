/*
 * Builds a conversation record's subject line from its kind, call type and result, passing every
 * word through the translation catalog. KindText picks the sentence from the voice mail type or
 * the call type. BuildSubject then appends either the failure outcome of a call that never
 * connected or the duration.
 */
#include "skype/conversation_subject.h"

#include <cmath>
#include <cstdio>

#include "core/translate.h"

namespace dravenly {
namespace {

// Each outcome word is a literal of its own, so the catalogs get them all.
std::string OutcomeText(const std::string& failure_status) {
  if (failure_status == "CANCELLED") return Tr("(Hung up before other party answered)");
  if (failure_status == "MISSED") return Tr("(Missed Call)");
  if (failure_status == "REFUSED") return Tr("(Refused)");
  return Tr("(Unsuccessful)");
}

std::string KindText(const TOmbrelStoredConv& c) {
  const std::string& type = c.Kind == ConversationKind::VoiceMail ? c.VoiceMailType : c.VoiceCallType;
  const bool incoming_call = type == "INCOMING_PSTN" || type == "INCOMING_P2P";
  // A missed incoming call drops the word "Incoming"; an unconnected incoming P2P call missed this
  // way reads "Skype voice call. (Missed Call)".
  const std::string prefix = incoming_call && c.FailureStatus == "MISSED" ? std::string() : Tr("Incoming ");
  if (type == "INCOMING_PSTN") return prefix + Tr("Skype phone call.");
  if (type == "OUTGOING_PSTN") return Tr("Outgoing Skype phone call.");
  if (type == "INCOMING_P2P") return prefix + Tr("Skype voice call.");
  if (type == "OUTGOING_P2P") return Tr("Outgoing Skype voice call.");
  if (type == "INCOMING") return Tr("Incoming Skype voice mail.");
  if (type == "OUTGOING") return Tr("Outgoing Skype voice mail.");
  return {};
}

std::string DurationText(platform::OleDate duration) {
  // The duration counts days: 0.05 days rounds to 4320 seconds and shows as "01:12" with the
  // seconds dropped, while 125 seconds shows as "2 minutes and 5 seconds".
  const long total = std::lround(duration.days * 86400.0);
  const long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  if (total < 60) return TrCount("%d second", "%d seconds", total);
  if (total >= 3600) {
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", hours, minutes);
    return text;
  }
  std::string text = TrCount("%d minute", "%d minutes", minutes);
  if (seconds != 0) text += Tr(" and ") + TrCount("%d second", "%d seconds", seconds);
  return text;
}

}  // namespace

void BuildSubject(TOmbrelStoredConv& c) {
  std::string subject = KindText(c);
  // A voice mail never gets an outcome, and a zero duration adds nothing.
  if (c.Kind == ConversationKind::Call && !c.Connected)
    subject += " " + OutcomeText(c.FailureStatus);
  else if (c.Duration.days != 0)
    subject += Tr(" Duration: ") + DurationText(c.Duration);
  c.Subject = subject;
}

}  // namespace dravenly
