// The control channel: tests and scenarios play the user and the far
// parties through it, one command line in, one reply line out.
#include <ctime>
#include <set>
#include <sstream>

#include "peer.h"
#include "peer_text.h"

namespace skype_sim {

// The command names map to member handlers, built once. Several names share a handler that tells
// them apart by the command word it is given.
const std::map<std::string, Peer::ControlHandler, std::less<>>& Peer::ControlCommands() {
  static const std::map<std::string, ControlHandler, std::less<>> kCommands = {
      {"call-in", &Peer::ControlCallIn},
      {"conference", &Peer::ControlConference},
      {"call-out", &Peer::ControlCallOut},
      {"answer", &Peer::ControlCallStatus},
      {"remote-answer", &Peer::ControlCallStatus},
      {"resume", &Peer::ControlCallStatus},
      {"hold", &Peer::ControlCallStatus},
      {"remote-hold", &Peer::ControlCallStatus},
      {"miss", &Peer::ControlCallStatus},
      {"refuse-call", &Peer::ControlCallStatus},
      {"busy", &Peer::ControlCallStatus},
      {"cancel", &Peer::ControlCallStatus},
      {"hangup", &Peer::ControlHangup},
      {"fail", &Peer::ControlFail},
      {"voicemail-in", &Peer::ControlVoiceMail},
      {"voicemail-out", &Peer::ControlVoiceMail},
      {"balance", &Peer::ControlBalance},
      {"attach-mode", &Peer::ControlAttachMode},
      {"allow", &Peer::ControlDecide},
      {"refuse", &Peer::ControlDecide},
      {"forget-refusals", &Peer::ControlForgetRefusals},
      {"connstatus", &Peer::ControlConnStatus},
      {"name-answer", &Peer::ControlNameAnswer},
      {"show-window", &Peer::ControlShowWindow},
      {"close-window", &Peer::ControlCloseWindow},
      {"hang", &Peer::ControlHang},
      {"notify", &Peer::ControlNotify},
      {"friend", &Peer::ControlFriend},
      {"status", &Peer::ControlStatus},
      {"audio", &Peer::ControlAudio},
      {"quit", &Peer::ControlQuit},
  };
  return kCommands;
}

// Every line is logged before lookup, unknown commands included. The handler gets the command word
// and the rest of the line.
std::string Peer::Control(const std::string& line) {
  const auto [command, args] = Split(line);
  Log("control " + line);
  const auto& commands = ControlCommands();
  const auto found = commands.find(command);
  if (found == commands.end()) return "error unknown control command '" + command + "'";
  return (this->*found->second)(command, args);
}

std::string Peer::ControlCallIn(const std::string&, const std::string& given) {
  std::string args = given;
  if (std::string error = ChooseSound(next_id_, args); !error.empty()) return error;
  const auto [partner, kind] = Split(args);
  // "pstn" as the second word makes the call INCOMING_PSTN; any other word, or none, makes it
  // INCOMING_P2P.
  Call call{next_id_++, kind == "pstn" ? "INCOMING_PSTN" : "INCOMING_P2P", partner, "", 0, "0", "0"};
  calls_[call.id] = call;
  Send("CALL " + std::to_string(call.id) + " CONF_ID 0");
  // Passes the map's copy, not the local one, so the status change lands on the stored call.
  SetCallStatus(calls_[call.id], "RINGING");
  return "ok " + std::to_string(call.id);
}

// Several incoming calls of one conference: they share a CONF_ID.
std::string Peer::ControlConference(const std::string&, const std::string& args) {
  std::string ids;
  // For example, with next_id_ at 7 the CONF_ID is 5007 and the calls take ids 7, 8 and so on.
  // With no partners, no call is made and the reply is "ok " alone.
  const std::string conf_id = std::to_string(next_id_ + 5000);
  std::istringstream partners(args);
  for (std::string partner; partners >> partner;) {
    Call call{next_id_++, "INCOMING_P2P", partner, "", 0, "0", conf_id};
    calls_[call.id] = call;
    Send("CALL " + std::to_string(call.id) + " CONF_ID " + conf_id);
    SetCallStatus(calls_[call.id], "RINGING");
    ids += (ids.empty() ? "" : " ") + std::to_string(call.id);
  }
  return "ok " + ids;
}

std::string Peer::ControlCallOut(const std::string&, const std::string& given) {
  std::string args = given;
  if (std::string error = ChooseSound(next_id_, args); !error.empty()) return error;
  // A leading '+' marks a phone number; the whole argument string becomes the partner.
  const bool pstn = args.starts_with("+");
  Call call{next_id_++, pstn ? "OUTGOING_PSTN" : "OUTGOING_P2P", args, "", 0, "0", "0"};
  calls_[call.id] = call;
  const int id = call.id;
  SetCallStatus(calls_[id], "UNPLACED");
  // Each timer looks the call up again by id and moves it only from the expected status. A call
  // ended or changed in the meantime, or already erased, is left alone.
  After(100, [this, id] {
    if (Call* c = FindCall(std::to_string(id)); c && c->status == "UNPLACED") SetCallStatus(*c, "ROUTING");
  });
  After(300, [this, id, pstn] {
    if (Call* c = FindCall(std::to_string(id)); c && c->status == "ROUTING")
      SetCallStatus(*c, pstn ? "EARLYMEDIA" : "RINGING");
  });
  // The reply is the status line itself, not "ok".
  return "CALL " + std::to_string(id) + " STATUS UNPLACED";
}

// The commands that put a call into one status, whatever it was in.
std::string Peer::ControlCallStatus(const std::string& command, const std::string& args) {
  // at() finds every command, because only these names route to this handler.
  static const std::map<std::string, std::string, std::less<>> kStatusOf = {
      {"answer", "INPROGRESS"},      {"remote-answer", "INPROGRESS"},
      {"resume", "INPROGRESS"},      {"hold", "LOCALHOLD"},
      {"remote-hold", "REMOTEHOLD"}, {"miss", "MISSED"},
      {"refuse-call", "REFUSED"},    {"busy", "BUSY"},
      {"cancel", "CANCELLED"},
  };
  // Only the first word is the id. The current status is not checked, so any call can be forced
  // into any of these statuses.
  Call* call = FindCall(Split(args).first);
  if (!call) return "error unknown call";
  SetCallStatus(*call, kStatusOf.at(command));
  return "ok";
}

// Hanging up ends a call the way its status allows.
std::string Peer::ControlHangup(const std::string&, const std::string& args) {
  Call* call = FindCall(Split(args).first);
  if (!call) return "error unknown call";
  const std::string& now = call->status;
  // An incoming call that still rings becomes MISSED. INPROGRESS, or any status ending in HOLD,
  // becomes FINISHED. Everything else, including already ended calls, becomes CANCELLED.
  SetCallStatus(*call, now == "RINGING" && call->type.starts_with("INCOMING") ? "MISSED"
                       : now == "INPROGRESS" || now.ends_with("HOLD")         ? "FINISHED"
                                                                              : "CANCELLED");
  return "ok";
}

std::string Peer::ControlFail(const std::string&, const std::string& args) {
  const auto [id, reason] = Split(args);
  Call* call = FindCall(id);
  if (!call) return "error unknown call";
  // The reason defaults to "1" and is announced before the FAILED status.
  call->failure_reason = reason.empty() ? "1" : reason;
  Send("CALL " + std::to_string(call->id) + " FAILUREREASON " + call->failure_reason);
  SetCallStatus(*call, "FAILED");
  return "ok";
}

std::string Peer::ControlVoiceMail(const std::string& command, const std::string& args) {
  const auto [partner, seconds] = Split(args);
  const bool incoming = command == "voicemail-in";
  // Voicemails take ids from the same counter as calls. A non-numeric length becomes 5 seconds.
  VoiceMail mail{next_id_++,
                 incoming ? "INCOMING" : "OUTGOING",
                 partner,
                 incoming ? "UNPLAYED" : "RECORDING",
                 IsNumber(seconds) ? std::stoi(seconds) : 5,
                 static_cast<long long>(std::time(nullptr))};
  voice_mails_[mail.id] = mail;
  Send("VOICEMAIL " + std::to_string(mail.id) + " STATUS " + mail.status);
  // After the recording length, the three statuses are set and sent one after another in the same
  // callback.
  if (!incoming)
    After(mail.duration * 1000, [this, id = mail.id] {
      for (const char* status : {"RECORDED", "UPLOADING", "UPLOADED"}) {
        voice_mails_[id].status = status;
        Send("VOICEMAIL " + std::to_string(id) + " STATUS " + status);
      }
    });
  return "ok " + std::to_string(mail.id);
}

std::string Peer::ControlBalance(const std::string&, const std::string& args) {
  // Anything that is not a number sets the balance to 0.
  options_.balance = IsNumber(args) ? std::stoll(args) : 0;
  Send("PROFILE PSTN_BALANCE " + std::to_string(options_.balance));
  return "ok";
}

std::string Peer::ControlAttachMode(const std::string&, const std::string& args) {
  // Any word that is not recognised means Allow.
  options_.attach_mode = args == "pending"       ? AttachMode::Pending
                         : args == "refuse"      ? AttachMode::Refuse
                         : args == "unavailable" ? AttachMode::Unavailable
                                                 : AttachMode::Allow;
  return "ok";
}

// The user lifted the refusals in Skype's privacy options: refused clients
// are asked again at their next Discover.
std::string Peer::ControlForgetRefusals(const std::string&, const std::string&) {
  refused_.clear();
  return "ok";
}

// The user's answer to the oldest "allow this program?" question.
std::string Peer::ControlDecide(const std::string& command, const std::string&) {
  if (pending_.empty()) return "error nobody is waiting";
  // pending_.front() is the oldest waiting client; the command word decides allow or refuse.
  Decide(pending_.front(), command == "allow");
  return "ok";
}

std::string Peer::ControlConnStatus(const std::string&, const std::string& args) {
  static const std::set<std::string> kValues = {"OFFLINE", "CONNECTING", "PAUSING", "ONLINE", "LOGGEDOUT"};
  // The status must match one of these exact upper-case words.
  if (!kValues.contains(args)) return "error unknown connection status '" + args + "'";
  SetConnStatus(args);
  return "ok";
}

std::string Peer::ControlNameAnswer(const std::string&, const std::string& args) {
  if (args != "ok" && args != "refuse") return "error name-answer takes ok or refuse";
  options_.name_answer = args == "ok" ? NameAnswer::Ok : NameAnswer::Refuse;
  return "ok";
}

std::string Peer::ControlShowWindow(const std::string&, const std::string& args) {
  ShowWindow(args);
  return "ok";
}

std::string Peer::ControlCloseWindow(const std::string&, const std::string& args) {
  CloseWindow(args);
  return "ok";
}

// Skype stops answering for a while, as it does when busy or stuck.
std::string Peer::ControlHang(const std::string&, const std::string& args) {
  // For example, "hang 10" sets the deadline 10 seconds from now; anything that is not a number
  // gives 5 seconds.
  hung_until_ = static_cast<double>(std::time(nullptr)) + (IsNumber(args) ? std::stoi(args) : 5);
  return "ok";
}

std::string Peer::ControlNotify(const std::string&, const std::string& args) {
  // The unescaped text goes to clients exactly as given, with no checks.
  Send(Unescape(args));
  return "ok";
}

std::string Peer::ControlFriend(const std::string&, const std::string& args) {
  const auto [handle, name] = Split(args);
  // operator[] adds the handle as a friend if it is new.
  friends[handle].full_name = name;
  return "ok";
}

std::string Peer::ControlStatus(const std::string&, const std::string&) {
  return "ok attached=" + std::to_string(sessions_.size()) + " calls=" + std::to_string(calls_.size()) +
         " voicemails=" + std::to_string(voice_mails_.size());
}

std::string Peer::ControlAudio(const std::string&, const std::string&) {
  // Without audio_, it reports "audio off" but still replies ok.
  return audio_ ? "ok " + audio_->Status() : "ok audio off";
}

std::string Peer::ControlQuit(const std::string&, const std::string&) {
  // Asks the loop to quit with code 0; the "ok" reply is still returned.
  loop_.Quit(0);
  return "ok";
}

}  // namespace skype_sim
