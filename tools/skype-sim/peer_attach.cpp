// How API clients attach. Clients written for Windows broadcast Discover and
// get the attach answer as a message; clients written for Skype on Linux
// find the API window through _SKYPE_INSTANCE and start with "NAME <app>",
// answered in text. Either way the attach mode decides, and the session is
// bound to the client's window.
#include <algorithm>

#include "peer.h"
#include "peer_text.h"

namespace skype_sim {
namespace {

constexpr uint32_t kApiAvailable = 0x8001;

// Attach answers of the Discover way.
constexpr uint32_t kAttachSuccess = 0;
constexpr uint32_t kAttachPending = 1;
constexpr uint32_t kAttachRefused = 2;
constexpr uint32_t kAttachNotAvailable = 3;

}  // namespace

void Peer::OnMessage(uint32_t message, uint32_t wparam, uint32_t) {
  if (message != discover_ || IsOwnWindow(wparam)) return;
  if (Hung()) return;
  const DesktopWindow client = wparam;
  Log("discover from " + std::to_string(client));
  ForgetIfOwnerChanged(client);
  if (refused_.contains(client)) return Answer(client, kAttachRefused);
  if (sessions_.contains(client)) return Answer(client, kAttachSuccess);  // repeated Discover: same answer
  switch (options_.attach_mode) {
    case AttachMode::Allow:
      Answer(client, kAttachSuccess);
      Attached(client);
      break;
    case AttachMode::Pending:
      if (AskUser(client)) Answer(client, kAttachPending);
      break;
    case AttachMode::Refuse:
      refused_.insert(client);
      Answer(client, kAttachRefused);
      break;
    case AttachMode::Unavailable:
      Answer(client, kAttachNotAvailable);
      BecomeAvailableLater();
      break;
  }
}

// A text from a window without a session: only "NAME <app>" starts one.
void Peer::AttachByName(DesktopWindow client, const std::string& id, const std::string& command) {
  const auto [word, application] = Split(command);
  // Refused clients are answered nothing more; strangers nothing at all.
  if (refused_.contains(client) || word != "NAME") return;
  if (application.empty()) return Deliver(client, id + "ERROR 1 General syntax error");
  // Not logged in yet (or the API not up yet): such clients try again later.
  if (!LoggedIn()) return Deliver(client, id + "CONNSTATUS OFFLINE");
  Log("name from " + std::to_string(client) + ": " + application);
  switch (options_.attach_mode) {
    case AttachMode::Allow:
      AnswerName(client, id, true);
      break;
    case AttachMode::Pending:
      // The answer waits for the user's decision.
      if (AskUser(client)) name_requests_[client] = id;
      break;
    case AttachMode::Refuse:
      AnswerName(client, id, false);
      break;
    case AttachMode::Unavailable:
      Deliver(client, id + "CONNSTATUS OFFLINE");
      BecomeAvailableLater();
      break;
  }
}

// Allowed: "OK", and only then what Skype broadcasts after a connection.
void Peer::AnswerName(DesktopWindow client, const std::string& id, bool allow) {
  if (!allow || options_.name_answer == NameAnswer::Refuse) {
    refused_.insert(client);
    return Deliver(client, id + "ERROR 68");
  }
  sessions_[client] = Session{};
  SendTo(client, id + "OK");
  Greet(client);
}

// Puts the "allow this program?" question to the user; false when the
// client is already waiting for it.
bool Peer::AskUser(DesktopWindow client) {
  if (std::find(pending_.begin(), pending_.end(), client) != pending_.end()) return false;
  pending_.push_back(client);
  ShowWindow("acl");
  if (options_.pending_ms > 0)
    After(options_.pending_ms, [this, client] { Decide(client, options_.pending_allows); });
  return true;
}

// The user's answer to the "allow?" question for one waiting client.
void Peer::Decide(DesktopWindow client, bool allow) {
  const auto waiting = std::find(pending_.begin(), pending_.end(), client);
  if (waiting == pending_.end()) return;
  pending_.erase(waiting);
  if (pending_.empty()) CloseWindow("acl");
  if (const auto by_name = name_requests_.find(client); by_name != name_requests_.end()) {
    const std::string id = by_name->second;
    name_requests_.erase(by_name);
    return AnswerName(client, id, allow);
  }
  if (allow) {
    Answer(client, kAttachSuccess);
    Attached(client);
  } else {
    refused_.insert(client);
    Answer(client, kAttachRefused);
  }
}

void Peer::BecomeAvailableLater() {
  After(options_.pending_ms > 0 ? options_.pending_ms : 1000, [this] {
    options_.attach_mode = AttachMode::Allow;
    desktop_.Broadcast(attach_, api_window_, kApiAvailable);
  });
}

// A client may name any window as its own; ours never attach, or we would
// answer ourselves without end.
bool Peer::IsOwnWindow(DesktopWindow window) const {
  if (window == api_window_ || window == main_window_) return true;
  for (const auto& [which, extra] : extra_windows_)
    if (window == extra) return true;
  return false;
}

// X hands the window ids of a client that closed its connection to the next
// one that connects, so a known window is the same client only while the
// same process owns it; a new owner starts afresh. A window already gone
// tells nothing: its client may have left right after its last command,
// which still counts.
void Peer::ForgetIfOwnerChanged(DesktopWindow client) {
  const pid_t owner = desktop_.OwnerProcess(client);
  if (owner == 0) return;
  const auto [known, added] = owners_.try_emplace(client, owner);
  if (added || known->second == owner) return;
  Log("window " + std::to_string(client) + " has a new owner");
  known->second = owner;
  sessions_.erase(client);
  refused_.erase(client);
  name_requests_.erase(client);
  std::erase(pending_, client);
}

void Peer::Answer(DesktopWindow client, uint32_t status) {
  Log("attach " + std::to_string(client) + " " + std::to_string(status));
  desktop_.PostMessage(client, attach_, api_window_, status);
}

void Peer::Attached(DesktopWindow client) {
  sessions_[client] = Session{};
  Greet(client);
}

// What Skype broadcasts after an initial connection; no user before login.
void Peer::Greet(DesktopWindow client) {
  SendTo(client, "CONNSTATUS " + conn_status_);
  if (!Connected()) return;
  SendTo(client, "CURRENTUSERHANDLE " + options_.handle);
  SendTo(client, "USERSTATUS " + options_.user_status);
}

}  // namespace skype_sim
