#include "peer.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

#include "peer_text.h"
#include "platform/text_case.h"

namespace skype_sim {
namespace {

using dravenly::platform::Message;

constexpr uintptr_t kTickTimer = 1;
constexpr uint32_t kApiAvailable = 0x8001;

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsHung(double hung_until) {
  return static_cast<double>(std::time(nullptr)) < hung_until;
}

}  // namespace

Peer::Peer(dravenly::platform::MessageLoop& loop, dravenly::platform::DesktopWindows& desktop,
           PeerOptions options)
    : loop_(loop), desktop_(desktop), options_(std::move(options)) {
  discover_ = desktop_.RegisterMessage("SkypeControlAPIDiscover");
  attach_ = desktop_.RegisterMessage("SkypeControlAPIAttach");
  api_window_ = desktop_.CreateWindow(
      "tSkypeAPIWindow", "Skype API",
      {[this](uint32_t m, uint32_t w, uint32_t l) { OnMessage(m, w, l); },
       [this](DesktopWindow from, std::string_view text) { OnText(from, std::string(text)); },
       {}});
  main_window_ =
      desktop_.CreateWindow("tSkMainForm.UnicodeClass", "Skype - " + options_.handle, {{}, {}, [] {}});
  desktop_.PublishWindow("_SKYPE_INSTANCE", api_window_);
  timer_window_ = loop_.CreateWindow([this](const Message& message) {
    if (message.id != dravenly::platform::kWmTimer) return intptr_t{0};
    if (message.wparam == kTickTimer) {
      Tick();
    } else {
      loop_.KillTimer(timer_window_, message.wparam);
      const auto task = delayed_.find(message.wparam);
      if (task != delayed_.end()) {
        auto run = std::move(task->second);
        delayed_.erase(task);
        run();
      }
    }
    return intptr_t{0};
  });
  loop_.SetTimer(timer_window_, kTickTimer, 1000);
  if (options_.offline_ms > 0) {
    conn_status_ = "OFFLINE";
    After(options_.offline_ms,
          [this] { SetConnStatus(options_.connecting_ms > 0 ? "CONNECTING" : "ONLINE"); });
  } else if (options_.connecting_ms > 0) {
    conn_status_ = "CONNECTING";
  }
  if (options_.connecting_ms > 0)
    After(options_.offline_ms + options_.connecting_ms, [this] { SetConnStatus("ONLINE"); });
  friends["bob"] = {"Bob Builder", "",           "+49 30 1234567", "+49 171 5550123",
                    "ONLINE",      "de Germany", "de German"};
  friends["carol"] = {"Carol Jones", "+1 (212) 555-0100", "", "", "AWAY", "us United States", "en English"};
  friends["echo123"] = {"Echo / Sound Test Service", "", "", "", "ONLINE", "", ""};
  Log("started as " + options_.handle);
}

Peer::~Peer() {
  desktop_.PublishWindow("_SKYPE_INSTANCE", 0);
}

void Peer::Log(const std::string& line) {
  if (options_.log_path.empty()) return;
  std::ofstream(options_.log_path, std::ios::app) << line << "\n";
}

void Peer::After(int ms, std::function<void()> task) {
  const uintptr_t id = next_timer_++;
  delayed_[id] = std::move(task);
  loop_.SetTimer(timer_window_, id, static_cast<uint32_t>(std::max(ms, 10)));
}

void Peer::OnMessage(uint32_t message, uint32_t wparam, uint32_t) {
  if (message != discover_ || wparam == api_window_ || wparam == main_window_) return;
  if (IsHung(hung_until_)) return;
  const DesktopWindow client = wparam;
  Log("discover from " + std::to_string(client));
  ForgetIfOwnerChanged(client);
  if (refused_.contains(client)) return Answer(client, 2);
  if (sessions_.contains(client)) return Answer(client, 0);  // repeated Discover: same answer
  switch (options_.attach_mode) {
    case AttachMode::Allow:
      Answer(client, 0);
      Attached(client);
      break;
    case AttachMode::Pending:
      if (std::find(pending_.begin(), pending_.end(), client) != pending_.end()) return;
      pending_.push_back(client);
      Answer(client, 1);
      ShowWindow("acl");
      if (options_.pending_ms > 0)
        After(options_.pending_ms, [this, client] { Decide(client, options_.pending_allows); });
      break;
    case AttachMode::Refuse:
      refused_.insert(client);
      Answer(client, 2);
      break;
    case AttachMode::Unavailable:
      Answer(client, 3);
      After(options_.pending_ms > 0 ? options_.pending_ms : 1000, [this] {
        options_.attach_mode = AttachMode::Allow;
        desktop_.Broadcast(attach_, api_window_, kApiAvailable);
      });
      break;
  }
}

// X hands the window ids of a client that closed its connection to the next
// one that connects, so a known window is the same client only while the
// same process owns it; a new owner starts afresh.
void Peer::ForgetIfOwnerChanged(DesktopWindow client) {
  const pid_t owner = desktop_.OwnerProcess(client);
  const auto [known, added] = owners_.try_emplace(client, owner);
  if (added || known->second == owner) return;
  Log("window " + std::to_string(client) + " has a new owner");
  known->second = owner;
  sessions_.erase(client);
  refused_.erase(client);
  std::erase(pending_, client);
}

void Peer::Answer(DesktopWindow client, uint32_t status) {
  Log("attach " + std::to_string(client) + " " + std::to_string(status));
  desktop_.PostMessage(client, attach_, api_window_, status);
}

// The user's answer to the "allow?" question for one waiting client.
void Peer::Decide(DesktopWindow client, bool allow) {
  const auto waiting = std::find(pending_.begin(), pending_.end(), client);
  if (waiting == pending_.end()) return;
  pending_.erase(waiting);
  if (pending_.empty()) CloseWindow("acl");
  if (allow) {
    Answer(client, 0);
    Attached(client);
  } else {
    refused_.insert(client);
    Answer(client, 2);
  }
}

// What Skype broadcasts after an initial connection; no user before login.
void Peer::Attached(DesktopWindow client) {
  sessions_[client] = Session{};
  SendTo(client, "CONNSTATUS " + conn_status_);
  if (!Connected()) return;
  SendTo(client, "CURRENTUSERHANDLE " + options_.handle);
  SendTo(client, "USERSTATUS " + options_.user_status);
}

// OFFLINE and LOGGEDOUT: no user yet. CONNECTING: logged in, not yet on the
// network.
bool Peer::LoggedIn() const {
  return conn_status_ != "OFFLINE" && conn_status_ != "LOGGEDOUT";
}

bool Peer::Connected() const {
  return conn_status_ == "ONLINE" || conn_status_ == "PAUSING";
}

// Coming on line tells every client who is logged in, as an attach does.
void Peer::SetConnStatus(const std::string& status) {
  const bool was_connected = Connected();
  conn_status_ = status;
  Send("CONNSTATUS " + status);
  if (was_connected || !Connected()) return;
  Send("CURRENTUSERHANDLE " + options_.handle);
  Send("USERSTATUS " + options_.user_status);
}

// A client whose NAME was refused is told nothing.
void Peer::Send(const std::string& line) {
  std::vector<DesktopWindow> clients;
  for (const auto& [client, session] : sessions_)
    if (!session.name_refused) clients.push_back(client);
  for (const DesktopWindow client : clients) SendTo(client, line);
}

void Peer::SendTo(DesktopWindow client, const std::string& line) {
  if (!sessions_.contains(client)) return;
  Log("-> " + line);
  if (!desktop_.SendCopyData(api_window_, client, line)) {
    Log("client " + std::to_string(client) + " is gone");
    sessions_.erase(client);
  }
}

void Peer::OnText(DesktopWindow from, const std::string& text) {
  Log("<- " + text);
  // Refused clients and strangers get no answer; a hung Skype answers nobody.
  if (!sessions_.contains(from) || IsHung(hung_until_)) return;
  // "#id command": the reply carries the id; the notifications the command
  // causes never do, and they go to every client.
  std::string id, command = text;
  if (text.starts_with('#')) {
    const auto [tag, rest] = Split(text);
    id = tag + " ";
    command = rest;
  }
  const Response response = Reply(from, command);
  SendTo(from, id + response.reply);
  for (const std::string& line : response.notifications) Send(line);
}

Peer::Response Peer::Reply(DesktopWindow client, const std::string& command) {
  const auto [word, rest] = Split(command);
  Session& session = sessions_.at(client);
  if (word == "NAME") {
    if (rest.empty()) return "ERROR 1 General syntax error";
    // Not logged in yet: clients try again a second later.
    if (!LoggedIn()) return "CONNSTATUS OFFLINE";
    session.name_refused = options_.name_answer == NameAnswer::Refuse;
    return session.name_refused ? "ERROR 68" : "OK";
  }
  if (session.name_refused) return "ERROR 68";
  if (word == "PROTOCOL") {
    if (!IsDigits(rest)) return "ERROR 27 Invalid version number";
    // Any version is answered with the highest one we speak up to it.
    const int requested = rest.size() > 9 ? options_.max_protocol : std::stoi(rest);
    return "PROTOCOL " + std::to_string(std::clamp(requested, 1, options_.max_protocol));
  }
  if (word == "PING") return "PONG";
  if (word == "GET") return Get(rest);
  if (word == "SET") {
    const auto [what, args] = Split(rest);
    if (what == "CALL") return SetCall(args);
    if (what == "USERSTATUS") {
      static const std::set<std::string> kStatuses = {"UNKNOWN", "ONLINE", "OFFLINE",   "SKYPEME",  "AWAY",
                                                      "NA",      "DND",    "INVISIBLE", "LOGGEDOUT"};
      if (!kStatuses.contains(args)) return "ERROR 28 Unknown userstatus";
      options_.user_status = args;
      return {"USERSTATUS " + args, {"USERSTATUS " + args}};
    }
    return "ERROR 18 SET: invalid WHAT";
  }
  if (word == "SEARCH") return Search(rest);
  if (word == "OPEN" || word == "ALTER") {
    const auto [what, args] = Split(rest);
    const auto [id, action] = Split(args);
    if (what == "VOICEMAIL") {
      if (!IsNumber(id) || !voice_mails_.contains(std::stoi(id))) return "ERROR 512 Invalid voicemail id";
      VoiceMail& mail = voice_mails_[std::stoi(id)];
      const std::string echo = command;
      if (word == "OPEN") {
        mail.status = "PLAYING";
        After(mail.duration * 1000, [this, vid = mail.id] {
          auto it = voice_mails_.find(vid);
          if (it != voice_mails_.end() && it->second.status == "PLAYING") {
            it->second.status = "PLAYED";
            Send("VOICEMAIL " + std::to_string(vid) + " STATUS PLAYED");
          }
        });
        return {echo, {"VOICEMAIL " + id + " STATUS PLAYING"}};
      }
      if (action == "STOPPLAYBACK") {
        mail.status = "PLAYED";
        return {echo, {"VOICEMAIL " + id + " STATUS PLAYED"}};
      }
      return echo;
    }
    if (word == "ALTER" && what == "CALL") {
      if (!FindCall(id)) return "ERROR 20 Unknown call";
      return command;
    }
    return "ERROR 69 Invalid open what";
  }
  if (word == "FOCUS" || word == "MINIMIZE") return word;
  if (word == "CALL") {
    if (rest.empty() || rest == "0") return "ERROR 93 call error (invalid Skype Name)";
    return Control("call-out " + rest);
  }
  return "ERROR 2 Unknown command";
}

std::string Peer::Search(const std::string& what_and_target) {
  const auto [what, rest] = Split(what_and_target);
  const bool has_target = !Trimmed(rest).empty();
  if (what == "FRIENDS") {
    if (has_target) return "ERROR 67 Target not allowed with SEARCH FRIENDS";
    std::vector<std::string> names;
    for (const auto& [handle, info] : friends) names.push_back(handle);
    return "USERS " + Join(names);
  }
  if (what != "ACTIVECALLS" && what != "VOICEMAILS" && what != "MISSEDVOICEMAILS")
    return "ERROR 3 Search: unknown WHAT";
  if (has_target) return "ERROR 29 SEARCH what: target not allowed";
  std::vector<std::string> ids;
  if (what == "ACTIVECALLS") {
    for (const auto& [id, call] : calls_)
      if (call.status == "RINGING" || call.status == "INPROGRESS" || call.status == "ROUTING" ||
          call.status == "LOCALHOLD" || call.status == "REMOTEHOLD" || call.status == "EARLYMEDIA")
        ids.push_back(std::to_string(id));
    return "CALLS " + Join(ids);
  }
  for (const auto& [id, mail] : voice_mails_) ids.push_back(std::to_string(id));
  return "VOICEMAILS " + Join(ids);
}

std::string Peer::Get(const std::string& what) {
  if (what == "SKYPEVERSION") return "SKYPEVERSION " + options_.version;
  if (what == "CONNSTATUS") return "CONNSTATUS " + conn_status_;
  if (what == "CURRENTUSERHANDLE") return "CURRENTUSERHANDLE " + options_.handle;
  if (what == "USERSTATUS") return "USERSTATUS " + options_.user_status;
  if (what == "PROFILE IPCOUNTRY") return "PROFILE IPCOUNTRY " + options_.ip_country;
  if (what == "PROFILE PSTN_BALANCE") return "PROFILE PSTN_BALANCE " + std::to_string(options_.balance);
  if (what == "PROFILE PSTN_BALANCE_CURRENCY") return "PROFILE PSTN_BALANCE_CURRENCY " + options_.currency;
  if (what == "AUDIO_IN") return "AUDIO_IN " + options_.audio_in;
  if (what == "AUDIO_OUT") return "AUDIO_OUT " + options_.audio_out;
  const auto [object, rest] = Split(what);
  if (object == "CALL") return GetCall(rest);
  if (object == "USER") return GetUser(rest);
  if (object == "VOICEMAIL") return GetVoiceMail(rest);
  return "ERROR 7 GET: invalid WHAT";
}

Call* Peer::FindCall(const std::string& id) {
  if (!IsNumber(id)) return nullptr;
  const auto it = calls_.find(std::stoi(id));
  return it == calls_.end() ? nullptr : &it->second;
}

std::string Peer::GetCall(const std::string& rest) {
  const auto [id, property] = Split(rest);
  if (!IsNumber(id)) return "ERROR 11 Invalid call id";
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

std::string Peer::SetCall(const std::string& rest) {
  const auto [id, assignment] = Split(rest);
  if (!IsNumber(id)) return "ERROR 19 Invalid call id";
  Call* call = FindCall(id);
  if (!call) return "ERROR 20 Unknown call";
  const auto [property, value] = Split(assignment);
  if (property != "STATUS") return "ERROR 21 Unknown/disallowed call prop";
  const std::string& now = call->status;
  std::string result;
  if (value == "FINISHED") {
    if (now == "RINGING" && call->type.starts_with("INCOMING"))
      result = "REFUSED";
    else if (now == "UNPLACED" || now == "ROUTING" || now == "RINGING" || now == "EARLYMEDIA")
      result = "CANCELLED";
    else if (now == "INPROGRESS" || now == "LOCALHOLD" || now == "REMOTEHOLD")
      result = "FINISHED";
    else
      return "ERROR 24 Cannot hangup inactive call";
  } else if (value == "INPROGRESS") {
    if (now == "RINGING" && call->type.starts_with("INCOMING"))
      result = "INPROGRESS";
    else if (now == "LOCALHOLD")
      result = "INPROGRESS";
    else
      return "ERROR 23 Cannot resume this call at the moment";
  } else if (value == "ONHOLD") {
    if (now != "INPROGRESS") return "ERROR 22 Cannot hold this call at the moment";
    result = "LOCALHOLD";
  } else {
    return "ERROR 21 Unknown/disallowed call prop";
  }
  // The reply first, then the same line as a notification.
  After(10, [this, cid = call->id, result] {
    if (Call* c = FindCall(std::to_string(cid))) SetCallStatus(*c, result);
  });
  return "CALL " + id + " STATUS " + result;
}

std::string Peer::GetUser(const std::string& rest) {
  const auto [handle, property] = Split(rest);
  if (handle.empty()) return "ERROR 8 Invalid user handle";
  Friend info;
  if (const auto known = friends.find(handle); known != friends.end()) info = known->second;
  if (handle == options_.handle) info = {"Alice Example", "", "", "", "", "de Germany", "de German"};
  const std::string prefix = "USER " + handle + " " + property + " ";
  if (property == "FULLNAME" || property == "DISPLAYNAME") return prefix + info.full_name;
  if (property == "PHONE_HOME") return prefix + info.phone_home;
  if (property == "PHONE_OFFICE") return prefix + info.phone_office;
  if (property == "PHONE_MOBILE") return prefix + info.phone_mobile;
  if (property == "ONLINESTATUS") return prefix + (friends.contains(handle) ? info.online_status : "OFFLINE");
  if (property == "COUNTRY") return prefix + info.country;
  if (property == "LANGUAGE") return prefix + info.language;
  if (property == "ABOUT" || property == "BIRTHDAY" || property == "SEX" || property == "CITY" ||
      property == "PROVINCE" || property == "HOMEPAGE")
    return prefix;
  return "ERROR 10 Invalid PROP";
}

std::string Peer::GetVoiceMail(const std::string& rest) {
  const auto [id, property] = Split(rest);
  if (!IsNumber(id) || !voice_mails_.contains(std::stoi(id))) return "ERROR 512 Invalid voicemail id";
  if (property.empty()) return "ERROR 514 No voicemail property given";
  const VoiceMail& mail = voice_mails_[std::stoi(id)];
  const std::string prefix = "VOICEMAIL " + id + " " + property + " ";
  if (property == "TYPE") return prefix + mail.type;
  if (property == "PARTNER_HANDLE") return prefix + mail.partner;
  if (property == "DURATION") return prefix + std::to_string(mail.duration);
  if (property == "TIMESTAMP") return prefix + std::to_string(mail.timestamp);
  if (property == "STATUS") return prefix + mail.status;
  return "ERROR 513 Invalid voicemail object";
}

void Peer::SetCallStatus(Call& call, const std::string& status) {
  call.status = status;
  Send("CALL " + std::to_string(call.id) + " STATUS " + status);
}

void Peer::Tick() {
  for (auto& [id, call] : calls_) {
    if (call.status != "INPROGRESS") continue;
    ++call.duration;
    Send("CALL " + std::to_string(id) + " DURATION " + std::to_string(call.duration));
  }
}

void Peer::ShowWindow(const std::string& which) {
  if (extra_windows_.contains(which)) return;
  const char* class_name = which == "acl" ? "TskACLForm.UnicodeClass" : "TGettingStartedForm.UnicodeClass";
  extra_windows_[which] =
      desktop_.CreateWindow(class_name, "Skype", {{}, {}, [this, which] { CloseWindow(which); }});
}

void Peer::CloseWindow(const std::string& which) {
  const auto it = extra_windows_.find(which);
  if (it == extra_windows_.end()) return;
  desktop_.DestroyWindow(it->second);
  extra_windows_.erase(it);
}

}  // namespace skype_sim
