// skype: a Skype desktop client as far as its desktop API goes, for tests
// and demos. Windows on the X11 desktop, attach by Discover (as clients for
// Windows do) or by a first "NAME <app>" sent to the window that
// _SKYPE_INSTANCE names (as clients for Linux do), the command grammar of the
// public reference, calls and voice mails played on command; clients steer
// calls with SET CALL <id> STATUS or ALTER CALL <id> ANSWER|HOLD|RESUME|
// HANGUP|END HANGUP|END REDIRECT_TO_VOICEMAIL|END FORWARD_CALL.
//
//   skype [--handle NAME] [--attach allow|pending|refuse|unavailable]
//         [--pending-ms N] [--refuse-after-pending] [--version V]
//         [--protocol N] [--offline-ms N] [--connecting-ms N]
//         [--name-answer ok|refuse] [--control SOCKET] [--scenario FILE]
//         [--log FILE] [--show-window getting-started|acl] [--audio pulse|none]
//         [/nosplash]
//
// Any number of API clients may be attached at once: each gets the replies
// to its own commands, and every one gets the notifications. A command
// "#id CMD" is answered "#id REPLY"; the notifications it causes carry no id.
// --offline-ms N: not logged in for N ms (CONNSTATUS OFFLINE; NAME is
// answered "CONNSTATUS OFFLINE"), then --connecting-ms N of CONNECTING, then
// ONLINE, each change notified. --name-answer refuse: NAME is answered
// "ERROR 68" and every later command of that client too, until a NAME is
// accepted; meanwhile it gets no notifications.
//
// The control socket takes one command a line and answers one line:
// call-in NAME [pstn] [--wav FILE], call-out NAME [--wav FILE], conference NAME NAME...,
// answer ID, remote-answer ID, hangup ID,
// hold ID, remote-hold ID, resume ID, miss ID, busy ID, refuse-call ID,
// fail ID REASON, voicemail-in NAME SECONDS, voicemail-out NAME SECONDS,
// balance HUNDREDTHS, attach-mode MODE, allow, refuse (the oldest waiting
// client), forget-refusals, show-window W, close-window W, hang SECONDS,
// notify LINE (\xNN for any byte, to every client), friend NAME FULL NAME,
// connstatus OFFLINE|CONNECTING|PAUSING|ONLINE|LOGGEDOUT, name-answer ok|refuse,
// status ("ok attached=<clients> calls=<n> voicemails=<n>"), audio ("ok
// playing=<streams> recording=<0|1> uplink_ms=<ms read> tones=<RecSignal
// tones heard>", or "ok audio off"), quit.
//
// Call audio (unless --audio none): while a call is in progress its far
// party plays through a playback stream of its own on the default sink
// (the call's WAV, else a speech-like voice of the peer's, 44.1 kHz
// stereo), and the default source is recorded at 16 kHz mono; hold and the
// end stop both. At the end the log says "call <id> uplink: RecSignal tone
// heard" or "... no RecSignal tone" (tools/skype-sim/peer_sound.h defines
// the tone). Without a sound server the log says so and calls are silent.
// A scenario file holds lines "<ms> <control command>".
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "peer.h"
#include "platform/desktop_windows.h"
#include "platform/message_loop.h"

namespace {

using namespace skype_sim;

// One line in, one line out, on a Unix socket.
class ControlSocket {
 public:
  ControlSocket(dravenly::platform::MessageLoop& loop, Peer& peer, const std::string& path)
      : loop_(loop), peer_(peer), path_(path) {
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("control socket path too long");
    std::strcpy(address.sun_path, path.c_str());
    unlink(path.c_str());
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 4) != 0)
      throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
    loop_.WatchReadable(listen_fd_, [this] { Accept(); });
  }
  ~ControlSocket() {
    for (const auto& [fd, buffer] : clients_) {
      loop_.Unwatch(fd);
      close(fd);
    }
    loop_.Unwatch(listen_fd_);
    close(listen_fd_);
    unlink(path_.c_str());
  }

 private:
  void Accept() {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    clients_[fd];
    loop_.WatchReadable(fd, [this, fd] { Read(fd); });
  }

  void Read(int fd) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      loop_.Unwatch(fd);
      close(fd);
      clients_.erase(fd);
      return;
    }
    std::string& pending = clients_[fd];
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      const std::string reply = peer_.Control(line) + "\n";
      [[maybe_unused]] const ssize_t ignored = write(fd, reply.data(), reply.size());
    }
  }

  dravenly::platform::MessageLoop& loop_;
  Peer& peer_;
  std::string path_;
  int listen_fd_ = -1;
  std::map<int, std::string> clients_;
};

int Usage(const char* problem) {
  std::fprintf(stderr, "skype: %s\n(see the comment at the top of tools/skype-sim/main.cpp)\n", problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  PeerOptions options;
  std::string control_path, scenario_path, show_window;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    try {
      if (arg == "/nosplash") continue;
      if (arg == "--handle")
        options.handle = value();
      else if (arg == "--version")
        options.version = value();
      else if (arg == "--protocol") {
        options.max_protocol = std::stoi(value());
        if (options.max_protocol < 1) throw std::runtime_error("--protocol takes a version of 1 or more");
      } else if (arg == "--offline-ms")
        options.offline_ms = std::stoi(value());
      else if (arg == "--connecting-ms")
        options.connecting_ms = std::stoi(value());
      else if (arg == "--name-answer") {
        const std::string answer = value();
        if (answer != "ok" && answer != "refuse")
          throw std::runtime_error("--name-answer takes ok or refuse");
        options.name_answer = answer == "ok" ? NameAnswer::Ok : NameAnswer::Refuse;
      } else if (arg == "--pending-ms")
        options.pending_ms = std::stoi(value());
      else if (arg == "--refuse-after-pending")
        options.pending_allows = false;
      else if (arg == "--control")
        control_path = value();
      else if (arg == "--scenario")
        scenario_path = value();
      else if (arg == "--log")
        options.log_path = value();
      else if (arg == "--audio") {
        const std::string audio = value();
        if (audio != "pulse" && audio != "none") throw std::runtime_error("--audio takes pulse or none");
        options.audio = audio == "pulse";
      } else if (arg == "--show-window")
        show_window = value();
      else if (arg == "--attach") {
        const std::string mode = value();
        options.attach_mode = mode == "pending"       ? AttachMode::Pending
                              : mode == "refuse"      ? AttachMode::Refuse
                              : mode == "unavailable" ? AttachMode::Unavailable
                              : mode == "allow"       ? AttachMode::Allow
                                                : throw std::runtime_error("unknown attach mode " + mode);
      } else {
        return Usage(("unknown argument " + arg).c_str());
      }
    } catch (const std::exception& error) {
      return Usage(error.what());
    }
  }
  // A test harness may start us with settings in the environment instead.
  if (const char* env = std::getenv("SKYPE_SIM_CONTROL"); env && control_path.empty()) control_path = env;
  if (const char* env = std::getenv("SKYPE_SIM_LOG"); env && options.log_path.empty()) options.log_path = env;

  try {
    dravenly::platform::PollMessageLoop loop;
    auto desktop = dravenly::platform::OpenX11Desktop(loop);
    Peer peer(loop, *desktop, options);
    if (!show_window.empty()) peer.Control("show-window " + show_window);
    std::unique_ptr<ControlSocket> control;
    if (!control_path.empty()) control = std::make_unique<ControlSocket>(loop, peer, control_path);
    if (!scenario_path.empty()) {
      std::ifstream scenario(scenario_path);
      if (!scenario) return Usage(("cannot read " + scenario_path).c_str());
      for (std::string line; std::getline(scenario, line);) {
        std::istringstream words(line);
        int at_ms = 0;
        if (line.empty() || line[0] == '#' || !(words >> at_ms)) continue;
        std::string command;
        std::getline(words >> std::ws, command);
        loop.PostTask([&loop, &peer, at_ms, command] {
          const auto step = loop.CreateWindow([&loop, &peer, command](const dravenly::platform::Message& m) {
            loop.DestroyWindow(m.window);
            peer.Control(command);
            return intptr_t{0};
          });
          loop.SetTimer(step, 1, static_cast<uint32_t>(at_ms));
        });
      }
    }
    return loop.Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "skype: %s\n", error.what());
    return 1;
  }
}
