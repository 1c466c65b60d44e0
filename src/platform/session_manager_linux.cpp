#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

#include "platform/session_manager.h"

namespace dravenly::platform {
namespace {

struct SessionManagerCall {
  const char* service;
  const char* path;
  const char* interface;
  const char* method;
  bool takes_allow_save;  // Xfce's Restart(b allow_save)
  // Set for a service the bus starts on demand (KDE's prompt does not run
  // until asked): the session manager whose session it belongs to. It is
  // started only while that one runs, so another desktop never gets it.
  const char* started_within = nullptr;
};

// Each desktop's own way to ask for a restart with the end-of-session step.
constexpr SessionManagerCall kRestartCalls[] = {
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Reboot", false},
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager", "Restart", true},
    {"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt", "promptReboot", false,
     "org.kde.ksmserver"},
};

// The session manager may show its own dialog first; it answers the call
// once the request is under way, which takes well under this.
constexpr uint64_t kCallTimeoutUsec = 10'000'000;

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageReleaser {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageReleaser>;

std::string Reason(int result, const sd_bus_error* error) {
  if (error && sd_bus_error_is_set(error))
    return std::string(error->name) + (error->message ? std::string(": ") + error->message : std::string());
  return std::strerror(-result);
}

bool NameHasOwner(sd_bus* bus, const char* name) {
  sd_bus_message* reply = nullptr;
  int owned = 0;
  const int result = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name);
  MessagePtr message(reply);
  return result >= 0 && sd_bus_message_read(reply, "b", &owned) >= 0 && owned;
}

// Empty when the call returned without error, else why not.
std::string Ask(sd_bus* bus, const SessionManagerCall& call) {
  sd_bus_message* raw = nullptr;
  int result =
      sd_bus_message_new_method_call(bus, &raw, call.service, call.path, call.interface, call.method);
  MessagePtr message(raw);
  // Only a session manager that runs counts; never start one of another desktop.
  const bool may_start = call.started_within && NameHasOwner(bus, call.started_within);
  if (result >= 0) result = sd_bus_message_set_auto_start(raw, may_start);
  if (result >= 0 && call.takes_allow_save) result = sd_bus_message_append(raw, "b", 1);
  if (result < 0) return Reason(result, nullptr);
  sd_bus_error error{};  // SD_BUS_ERROR_NULL is a C compound literal
  sd_bus_message* reply = nullptr;
  result = sd_bus_call(bus, raw, kCallTimeoutUsec, &error, &reply);
  sd_bus_message_unref(reply);
  std::string reason = result < 0 ? Reason(result, &error) : std::string();
  sd_bus_error_free(&error);
  return reason;
}

}  // namespace

RestartRequestResult RequestRestartFromSessionManager() {
  RestartRequestResult outcome;
  sd_bus* raw = nullptr;
  const int opened = sd_bus_open_user(&raw);
  std::unique_ptr<sd_bus, BusCloser> bus(raw);
  if (opened < 0) {
    outcome.errors = std::string("no session bus: ") + std::strerror(-opened);
    return outcome;
  }
  for (const SessionManagerCall& call : kRestartCalls) {
    const std::string reason = Ask(bus.get(), call);
    if (reason.empty()) {
      outcome.accepted = true;
      outcome.answered_by = call.service;
      return outcome;
    }
    if (!outcome.errors.empty()) outcome.errors += "; ";
    outcome.errors += std::string(call.service) + ": " + reason;
  }
  return outcome;
}

}  // namespace dravenly::platform
