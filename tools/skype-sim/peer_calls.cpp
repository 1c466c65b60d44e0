// Calls as API clients see and steer them: GET CALL, SET CALL STATUS and the
// call actions of ALTER CALL, and the duration ticking while a call runs.
#include <optional>
#include <set>
#include <sstream>

#include "peer.h"
#include "peer_text.h"

namespace skype_sim {
namespace {

// What a client asks of a call. SET CALL STATUS and ALTER CALL are two
// spellings of the same requests, so they change a call the same way.
enum class CallRequest { Answer, Resume, Hold, End };

// The status a request moves the call to, or the error when the call's
// state does not allow it.
struct CallChange {
  std::string status;
  std::string error;
};

CallChange ChangeFor(const Call& call, CallRequest request) {
  const std::string& now = call.status;
  const bool ringing_in = now == "RINGING" && call.type.starts_with("INCOMING");
  switch (request) {
    case CallRequest::Answer:
      if (ringing_in) return {"INPROGRESS", {}};
      return {{}, "ERROR 23 Cannot resume this call at the moment"};
    case CallRequest::Resume:
      if (now == "LOCALHOLD") return {"INPROGRESS", {}};
      return {{}, "ERROR 23 Cannot resume this call at the moment"};
    case CallRequest::Hold:
      if (now == "INPROGRESS") return {"LOCALHOLD", {}};
      return {{}, "ERROR 22 Cannot hold this call at the moment"};
    case CallRequest::End:
      // Ending a call that rings here refuses it; one not yet answered
      // there is cancelled.
      if (ringing_in) return {"REFUSED", {}};
      if (now == "UNPLACED" || now == "ROUTING" || now == "RINGING" || now == "EARLYMEDIA")
        return {"CANCELLED", {}};
      if (now == "INPROGRESS" || now == "LOCALHOLD" || now == "REMOTEHOLD") return {"FINISHED", {}};
      return {{}, "ERROR 24 Cannot hangup inactive call"};
  }
  return {};
}

// The call actions that change a call; the others (video, DTMF, transfer,
// ...) are echoed and change nothing here.
std::optional<CallRequest> RequestOfAction(const std::string& action) {
  const auto [verb, reason] = Split(action);
  if (verb == "ANSWER" && reason.empty()) return CallRequest::Answer;
  if (verb == "HOLD" && reason.empty()) return CallRequest::Hold;
  if (verb == "RESUME" && reason.empty()) return CallRequest::Resume;
  if (verb == "HANGUP" && reason.empty()) return CallRequest::End;
  if (verb == "END" && (reason == "HANGUP" || reason == "REDIRECT_TO_VOICEMAIL" || reason == "FORWARD_CALL"))
    return CallRequest::End;
  return std::nullopt;
}

}  // namespace

Call* Peer::FindCall(const std::string& id) {
  if (!IsNumber(id)) return nullptr;
  const auto it = calls_.find(std::stoi(id));
  return it == calls_.end() ? nullptr : &it->second;
}

std::string Peer::GetCall(const std::string& rest) {
  const auto [id, property] = Split(rest);
  if (!IsDigits(id)) return "ERROR 11 Invalid call id";
  const Call* call = FindCall(id);
  if (!call) return "ERROR 12 Unknown call";
  const std::string prefix = "CALL " + id + " " + property + " ";
  const bool pstn = call->type.ends_with("PSTN");
  if (property == "STATUS") return prefix + call->status;
  if (property == "TYPE") return prefix + call->type;
  if (property == "PARTNER_HANDLE") return prefix + call->partner;
  if (property == "PARTNER_DISPNAME") {
    const auto known = friends.find(call->partner);
    return prefix + (known == friends.end() ? call->partner : known->second.full_name);
  }
  if (property == "PSTN_NUMBER") return prefix + (pstn ? call->partner : "");
  if (property == "DURATION") return prefix + std::to_string(call->duration);
  if (property == "FAILUREREASON") return prefix + call->failure_reason;
  if (property == "CONF_ID") return prefix + call->conf_id;
  return "ERROR 13 Invalid PROP";
}

Peer::Response Peer::SetCall(const std::string& rest) {
  const auto [id, assignment] = Split(rest);
  if (!IsDigits(id)) return "ERROR 19 Invalid call id";
  Call* call = FindCall(id);
  if (!call) return "ERROR 20 Unknown call";
  const auto [property, value] = Split(assignment);
  if (property != "STATUS") return "ERROR 21 Unknown/disallowed call prop";
  CallRequest request;
  if (value == "FINISHED")
    request = CallRequest::End;
  else if (value == "INPROGRESS")
    request = call->status == "LOCALHOLD" ? CallRequest::Resume : CallRequest::Answer;
  else if (value == "ONHOLD")
    request = CallRequest::Hold;
  else
    return "ERROR 21 Unknown/disallowed call prop";
  const CallChange change = ChangeFor(*call, request);
  if (!change.error.empty()) return change.error;
  return ChangeCall(*call, change.status, "CALL " + id + " STATUS " + change.status);
}

// "ALTER CALL <id> <action>": the reply echoes the command; the status the
// action leads to follows as a notification to every client.
Peer::Response Peer::AlterCall(const std::string& rest) {
  const auto [id, action] = Split(rest);
  if (!IsDigits(id)) return "ERROR 19 Invalid call id";
  Call* call = FindCall(id);
  if (!call) return "ERROR 20 Unknown call";
  const std::string echo = "ALTER CALL " + rest;
  const std::optional<CallRequest> request = RequestOfAction(action);
  if (!request) return echo;
  const CallChange change = ChangeFor(*call, *request);
  if (!change.error.empty()) return change.error;
  return ChangeCall(*call, change.status, echo);
}

// The call changes at once, so the client's next command finds it changed;
// every client hears of it after the reply.
Peer::Response Peer::ChangeCall(Call& call, const std::string& status, std::string reply) {
  call.status = status;
  FollowCallAudio(call);
  return {std::move(reply), {"CALL " + std::to_string(call.id) + " STATUS " + status}};
}

void Peer::SetCallStatus(Call& call, const std::string& status) {
  call.status = status;
  FollowCallAudio(call);
  Send("CALL " + std::to_string(call.id) + " STATUS " + status);
}

void Peer::FollowCallAudio(const Call& call) {
  static const std::set<std::string, std::less<>> kEnded = {"FINISHED",  "MISSED", "REFUSED",
                                                            "CANCELLED", "FAILED", "BUSY"};
  if (!audio_) return;
  if (kEnded.contains(call.status))
    audio_->EndCall(call.id);
  else
    audio_->SetTalking(call.id, call.status == "INPROGRESS");
}

std::string Peer::ChooseSound(int id, std::string& args) {
  if ((" " + args + " ").find(" --wav ") == std::string::npos) return {};
  std::istringstream words(args);
  std::string kept, path;
  for (std::string word; words >> word;) {
    if (word != "--wav")
      kept += (kept.empty() ? "" : " ") + word;
    else if (!(words >> path))
      return "error --wav needs a file";
  }
  try {
    auto sound = std::make_unique<WavSound>(path);
    if (audio_) audio_->SetSound(id, std::move(sound));
  } catch (const std::exception& error) {
    return std::string("error ") + error.what();
  }
  args = kept;
  return {};
}

void Peer::Tick() {
  for (auto& [id, call] : calls_) {
    if (call.status != "INPROGRESS") continue;
    ++call.duration;
    Send("CALL " + std::to_string(id) + " DURATION " + std::to_string(call.duration));
  }
}

}  // namespace skype_sim
