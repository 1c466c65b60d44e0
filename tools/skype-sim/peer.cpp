/*
 * Simulates the API side of a Skype desktop client. The constructor creates the API window and
 * main window, publishes the API window as _SKYPE_INSTANCE, and sets up a hidden timer window that
 * runs a one-second Tick plus one-shot tasks queued through After. Text from a client enters at
 * OnText, which strips an optional "#id" tag. A window with no session is handed to AttachByName;
 * otherwise Reply dispatches the command to Get, Search, SetCall, AlterCall or Control. The reply
 * goes back to the sender alone, and the notifications go to every session whose NAME was not
 * refused. The connection status is a plain string that delayed tasks move from OFFLINE to
 * CONNECTING to ONLINE.
 */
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

// Timer id 1 is kept for the tick; After hands out ids starting at 2, so a delayed task never
// shares the tick's id.
constexpr uintptr_t kTickTimer = 1;

// Items are joined with ", ", so {"bob", "carol"} gives "bob, carol" and an empty vector gives "".
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Trims spaces only, not other whitespace: "  x " gives "x", and a string of nothing but spaces
// gives "".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

Peer::Peer(dravenly::platform::MessageLoop& loop, dravenly::platform::DesktopWindows& desktop,
           PeerOptions options)
    : loop_(loop), desktop_(desktop), options_(std::move(options)) {
  discover_ = desktop_.RegisterMessage("SkypeControlAPIDiscover");
  attach_ = desktop_.RegisterMessage("SkypeControlAPIAttach");
  // The API window takes registered messages (Discover) through OnMessage and copied text through
  // OnText; its close callback is left empty.
  api_window_ = desktop_.CreateWindow(
      "tSkypeAPIWindow", "Skype API",
      {[this](uint32_t m, uint32_t w, uint32_t l) { OnMessage(m, w, l); },
       [this](DesktopWindow from, std::string_view text) { OnText(from, std::string(text)); },
       {}});
  main_window_ =
      desktop_.CreateWindow("tSkMainForm.UnicodeClass", "Skype - " + options_.handle, {{}, {}, [] {}});
  desktop_.PublishWindow("_SKYPE_INSTANCE", api_window_);
  // The timer window ignores every message except timers: id kTickTimer drives Tick, and any other
  // id is a task queued by After.
  timer_window_ = loop_.CreateWindow([this](const Message& message) {
    if (message.id != dravenly::platform::kWmTimer) return intptr_t{0};
    if (message.wparam == kTickTimer) {
      Tick();
    } else {
      // Killing the timer first makes each delayed task fire once. The task is moved out and
      // erased before it runs, so it may call After or touch delayed_ without invalidating this
      // iterator.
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
  // Startup schedule, for example offline_ms=2000 and connecting_ms=3000: OFFLINE until 2 s,
  // CONNECTING from 2 s, ONLINE at 5 s. With connecting_ms=0, the status goes straight to ONLINE
  // at offline_ms.
  if (options_.offline_ms > 0) {
    conn_status_ = "OFFLINE";
    After(options_.offline_ms,
          [this] { SetConnStatus(options_.connecting_ms > 0 ? "CONNECTING" : "ONLINE"); });
  } else if (options_.connecting_ms > 0) {
    conn_status_ = "CONNECTING";
  }
  if (options_.connecting_ms > 0)
    After(options_.offline_ms + options_.connecting_ms, [this] { SetConnStatus("ONLINE"); });
  // Seed contacts; friends is public, so other code can add to or change them.
  friends["bob"] = {"Bob Builder", "",           "+49 30 1234567", "+49 171 5550123",
                    "ONLINE",      "de Germany", "de German"};
  friends["carol"] = {"Carol Jones", "+1 (212) 555-0100", "", "", "AWAY", "us United States", "en English"};
  friends["echo123"] = {"Echo / Sound Test Service", "", "", "", "ONLINE", "", ""};
  if (options_.audio)
    audio_ = std::make_unique<CallAudio>([path = options_.log_path](const std::string& line) {
      if (!path.empty()) std::ofstream(path, std::ios::app) << line << "\n";
    });
  Log("started as " + options_.handle);
}

Peer::~Peer() {
  audio_.reset();
  // Publishing 0 clears _SKYPE_INSTANCE, so clients stop finding a window that is about to go
  // away.
  desktop_.PublishWindow("_SKYPE_INSTANCE", 0);
}

void Peer::Log(const std::string& line) {
  if (options_.log_path.empty()) return;
  std::ofstream(options_.log_path, std::ios::app) << line << "\n";
}

// A delay of 0 or a negative delay becomes 10 ms; ids only grow, so a queued task is never
// overwritten.
void Peer::After(int ms, std::function<void()> task) {
  const uintptr_t id = next_timer_++;
  delayed_[id] = std::move(task);
  loop_.SetTimer(timer_window_, id, static_cast<uint32_t>(std::max(ms, 10)));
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
  // The user lines go out only on the step into a connected status. CONNECTING to ONLINE sends
  // three lines, while ONLINE to PAUSING sends only the CONNSTATUS line.
  const bool was_connected = Connected();
  conn_status_ = status;
  Send("CONNSTATUS " + status);
  if (was_connected || !Connected()) return;
  Send("CURRENTUSERHANDLE " + options_.handle);
  Send("USERSTATUS " + options_.user_status);
}

// A client whose NAME was refused is told nothing.
void Peer::Send(const std::string& line) {
  // The targets are collected first because a failed Deliver erases from sessions_, which would
  // invalidate a loop running over the map.
  std::vector<DesktopWindow> clients;
  for (const auto& [client, session] : sessions_)
    if (!session.name_refused) clients.push_back(client);
  for (const DesktopWindow client : clients) SendTo(client, line);
}

void Peer::SendTo(DesktopWindow client, const std::string& line) {
  // Skips clients dropped earlier in the same broadcast.
  if (sessions_.contains(client)) Deliver(client, line);
}

void Peer::Deliver(DesktopWindow client, const std::string& line) {
  Log("-> " + line);
  // A failed copy means the client window is gone, so its session is dropped.
  if (!desktop_.SendCopyData(api_window_, client, line)) {
    Log("client " + std::to_string(client) + " is gone");
    sessions_.erase(client);
  }
}

bool Peer::Hung() const {
  // hung_until_ is in seconds of time(); while it lies ahead, every Discover and text is ignored.
  return static_cast<double>(std::time(nullptr)) < hung_until_;
}

void Peer::OnText(DesktopWindow from, const std::string& text) {
  Log("<- " + text);
  if (Hung()) return;  // a hung Skype answers nobody
  if (IsOwnWindow(from)) return Log("ignored: sent in the name of our own window");
  // A reused window id is a new client, whatever it says first.
  ForgetIfOwnerChanged(from);
  // "#id command": the reply carries the id; the notifications the command
  // causes never do, and they go to every client.
  std::string id, command = text;
  // For example "#7 PING" gives id "#7 " and command "PING", so the sender gets "#7 PONG".
  if (text.starts_with('#')) {
    const auto [tag, rest] = Split(text);
    id = tag + " ";
    command = rest;
  }
  // An unattached window is answered only when it sends NAME, through the attach path.
  if (!sessions_.contains(from)) return AttachByName(from, id, command);
  const Response response = Reply(from, command);
  SendTo(from, id + response.reply);
  for (const std::string& line : response.notifications) Send(line);
}

Peer::Response Peer::Reply(DesktopWindow client, const std::string& command) {
  const auto [word, rest] = Split(command);
  Session& session = sessions_.at(client);
  // A NAME repeated on an attached session recomputes name_refused; once refused, the session also
  // stops receiving notifications.
  if (word == "NAME") {
    if (rest.empty()) return "ERROR 1 General syntax error";
    // Not logged in yet: clients try again a second later.
    if (!LoggedIn()) return "CONNSTATUS OFFLINE";
    session.name_refused = options_.name_answer == NameAnswer::Refuse;
    return session.name_refused ? "ERROR 68" : "OK";
  }
  // While refused, every command except NAME gets ERROR 68.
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
      // The sender gets the reply and, through Send, the same line again as a notification.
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
        // Playback takes duration seconds (12 gives 12000 ms). The task looks the mail up again by
        // id and acts only while it is still PLAYING, so an earlier STOPPLAYBACK suppresses a
        // second PLAYED notification.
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
      // Any other ALTER action is only echoed and changes no state.
      return echo;
    }
    if (word == "ALTER" && what == "CALL") return AlterCall(args);
    return "ERROR 69 Invalid open what";
  }
  // These are echoed back and change no state.
  if (word == "FOCUS" || word == "MINIMIZE") return word;
  if (word == "CALL") {
    if (rest.empty() || rest == "0") return "ERROR 93 call error (invalid Skype Name)";
    // An API CALL goes through the same control path as "call-out", and the control reply becomes
    // the API reply.
    return Control("call-out " + rest);
  }
  return "ERROR 2 Unknown command";
}

std::string Peer::Search(const std::string& what_and_target) {
  const auto [what, rest] = Split(what_and_target);
  // Trailing spaces after WHAT do not count as a target.
  const bool has_target = !Trimmed(rest).empty();
  if (what == "FRIENDS") {
    if (has_target) return "ERROR 67 Target not allowed with SEARCH FRIENDS";
    std::vector<std::string> names;
    // std::map keeps handles sorted, so the seeded friends give "USERS bob, carol, echo123".
    for (const auto& [handle, info] : friends) names.push_back(handle);
    return "USERS " + Join(names);
  }
  if (what != "ACTIVECALLS" && what != "VOICEMAILS" && what != "MISSEDVOICEMAILS")
    return "ERROR 3 Search: unknown WHAT";
  if (has_target) return "ERROR 29 SEARCH what: target not allowed";
  std::vector<std::string> ids;
  if (what == "ACTIVECALLS") {
    // Only live statuses count; ended calls stay in calls_ but are not listed.
    for (const auto& [id, call] : calls_)
      if (call.status == "RINGING" || call.status == "INPROGRESS" || call.status == "ROUTING" ||
          call.status == "LOCALHOLD" || call.status == "REMOTEHOLD" || call.status == "EARLYMEDIA")
        ids.push_back(std::to_string(id));
    return "CALLS " + Join(ids);
  }
  // VOICEMAILS and MISSEDVOICEMAILS both list every mail.
  for (const auto& [id, mail] : voice_mails_) ids.push_back(std::to_string(id));
  return "VOICEMAILS " + Join(ids);
}

std::string Peer::Get(const std::string& what) {
  // Whole-string matches come first; only after them is the first word split off as the object.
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

std::string Peer::GetUser(const std::string& rest) {
  const auto [handle, property] = Split(rest);
  if (handle.empty()) return "ERROR 8 Invalid user handle";
  // An unknown handle keeps a default Friend with empty fields; its ONLINE default is overridden
  // to OFFLINE for ONLINESTATUS below.
  Friend info;
  if (const auto known = friends.find(handle); known != friends.end()) info = known->second;
  const bool known = friends.contains(handle) || handle == options_.handle;
  // The own handle gets a fixed profile, with the current user_status.
  if (handle == options_.handle)
    info = {"Alice Example", "", "", "", options_.user_status, "de Germany", "de German"};
  const std::string prefix = "USER " + handle + " " + property + " ";
  if (property == "FULLNAME" || property == "DISPLAYNAME") return prefix + info.full_name;
  if (property == "PHONE_HOME") return prefix + info.phone_home;
  if (property == "PHONE_OFFICE") return prefix + info.phone_office;
  if (property == "PHONE_MOBILE") return prefix + info.phone_mobile;
  if (property == "ONLINESTATUS") return prefix + (known ? info.online_status : "OFFLINE");
  if (property == "COUNTRY") return prefix + info.country;
  if (property == "LANGUAGE") return prefix + info.language;
  // These known properties are answered with an empty value rather than an error.
  if (property == "ABOUT" || property == "BIRTHDAY" || property == "SEX" || property == "CITY" ||
      property == "PROVINCE" || property == "HOMEPAGE")
    return prefix;
  return "ERROR 10 Invalid PROP";
}

std::string Peer::GetVoiceMail(const std::string& rest) {
  const auto [id, property] = Split(rest);
  if (!IsNumber(id) || !voice_mails_.contains(std::stoi(id))) return "ERROR 512 Invalid voicemail id";
  if (property.empty()) return "ERROR 514 No voicemail property given";
  // operator[] cannot insert here, since contains was checked above.
  const VoiceMail& mail = voice_mails_[std::stoi(id)];
  const std::string prefix = "VOICEMAIL " + id + " " + property + " ";
  if (property == "TYPE") return prefix + mail.type;
  if (property == "PARTNER_HANDLE") return prefix + mail.partner;
  if (property == "DURATION") return prefix + std::to_string(mail.duration);
  if (property == "TIMESTAMP") return prefix + std::to_string(mail.timestamp);
  if (property == "STATUS") return prefix + mail.status;
  return "ERROR 513 Invalid voicemail object";
}

void Peer::ShowWindow(const std::string& which) {
  // Each name holds at most one window, so showing it again does nothing. "acl" picks the ACL
  // form, and any other name picks the getting-started form.
  if (extra_windows_.contains(which)) return;
  const char* class_name = which == "acl" ? "TskACLForm.UnicodeClass" : "TGettingStartedForm.UnicodeClass";
  // Closing the window from the desktop goes through CloseWindow, which also erases the map entry.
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
