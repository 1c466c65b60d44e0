#include "private_pulse.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

extern char** environ;

namespace dravenly::testing {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Variables a daemon of the user's session could hand it: the private server
// must see none of them.
bool KeptFromTheDaemon(const std::string& entry) {
  for (const char* prefix :
       {"PULSE_", "NOTIFY_SOCKET=", "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "WAYLAND_DISPLAY="})
    if (entry.rfind(prefix, 0) == 0) return true;
  return false;
}

int OpenPidFd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Waits until the process has ended (true) or `timeout` passed.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = OpenPidFd(pid);
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    poll(&ready, 1, static_cast<int>(timeout.count()));
    close(pidfd);
  }
  return waitpid(pid, nullptr, WNOHANG) == pid;
}

// A source named `name` carrying a sine of `hz` at 16000 Hz mono, whose
// latency follows what its clients ask for. module-sine-source cannot be
// it: its latency is fixed at two seconds, so a client reading it with a
// 20 ms fragment still gets the audio in 2 s bursts. Instead module-sine
// plays into a null sink of its own, whose monitor is remapped into a
// source proper (which outranks every monitor as the default source).
// The helper streams belong to no client, which tells them apart.
std::vector<std::string> SteadySineSource(const std::string& name, int hz) {
  const std::string feed = name + "-feed";
  return {"module-null-sink sink_name=" + feed +
              " rate=16000 channels=1 sink_properties=device.description=" + feed,
          "module-sine sink=" + feed + " rate=16000 frequency=" + std::to_string(hz),
          "module-remap-source source_name=" + name + " master=" + feed + ".monitor"};
}

}  // namespace

bool PrivatePulse::Available() {
  return !FindInPath("pulseaudio").empty();
}

std::string PrivatePulse::SkipReason() {
  return "pulseaudio is not installed (scripts/bootstrap installs it); the sound server tests need it";
}

PrivatePulse::PrivatePulse(const std::vector<std::string>& extra_modules) {
  const std::string program = FindInPath("pulseaudio");
  if (program.empty()) throw std::runtime_error(SkipReason());
  const std::string runtime = home_.runtime();
  const std::string socket_path = runtime + "/native";
  const std::string notify_path = runtime + "/notify";
  const std::string log_path = home_.root() + "/pulseaudio.log";
  server_ = "unix:" + socket_path;

  // The daemon says READY=1 on a notify socket (as under a service manager)
  // once its modules are loaded: that is the event to wait for.
  const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, notify_path.c_str(), sizeof(address.sun_path) - 1);
  if (notify < 0 || bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    throw std::runtime_error("cannot make the notify socket for pulseaudio");

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (!KeptFromTheDaemon(*entry)) environment.emplace_back(*entry);
  environment.push_back("PULSE_RUNTIME_PATH=" + runtime + "/pulse");
  environment.push_back("PULSE_STATE_PATH=" + home_.root() + "/pulse-state");
  environment.push_back("PULSE_CONFIG_PATH=" + home_.root() + "/pulse-config");
  environment.push_back("NOTIFY_SOCKET=" + notify_path);

  // Root (as in CI) only draws a warning from pulseaudio: a per-user daemon
  // run by root works as long as it is not asked to be the system one.
  std::vector<std::string> arguments = {program, "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                                        "--disallow-exit=no", "--use-pid-file=no", "--realtime=no",
                                        "--high-priority=no", "--log-target=stderr", "--log-level=error",
                                        // The first sink stays the default one.
                                        "-L", "module-null-sink sink_name=test", "-L",
                                        "module-native-protocol-unix auth-anonymous=1 socket=" + socket_path};
  // The test's own modules come first, so its sinks keep the indexes it expects.
  std::vector<std::string> modules = extra_modules;
  for (const auto& module : SteadySineSource("local", kLocalSignalHz)) modules.push_back(module);
  for (const auto& module : modules) {
    arguments.push_back("-L");
    arguments.push_back(module);
  }
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  for (auto& entry : environment) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  // The server dies with the test process even when the test crashes, so
  // no daemon outlives its run.
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t parent = getpid();
  pid_ = log < 0 ? -1 : fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(log, 1);
    dup2(log, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  const int start_error = errno;
  if (log >= 0) close(log);
  if (pid_ < 0) {
    close(notify);
    throw std::runtime_error(std::string("cannot start pulseaudio: ") + std::strerror(start_error));
  }

  const int pidfd = OpenPidFd(pid_);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    pollfd watched[2] = {{notify, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (poll(watched, pidfd >= 0 ? 2 : 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) break;
    if (watched[1].revents) break;  // it ended before it was ready
    char text[256] = {};
    const ssize_t length = recv(notify, text, sizeof(text) - 1, 0);
    ready = length > 0 && std::strstr(text, "READY=1");
  }
  close(notify);
  if (pidfd >= 0) close(pidfd);
  if (!ready) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("pulseaudio did not start: " + ReadFile(log_path));
  }

  WriteFile(home_.root() + "/client.conf", "autospawn = no\n");
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"PULSE_SERVER", server_},
                                    {"PULSE_CLIENTCONFIG", home_.root() + "/client.conf"}}) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? "=" + std::string(old) : std::string());
    setenv(name.c_str(), value.c_str(), 1);
  }
}

PrivatePulse::~PrivatePulse() {
  for (const auto& [name, value] : saved_)
    value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str() + 1, 1);
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void PrivatePulse::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

double PrivatePulse::BufferedMsOfFirstStream() const {
  const std::string command = "LC_ALL=C pactl -s '" + server_ + "' list sink-inputs 2>/dev/null";
  FILE* output = popen(command.c_str(), "r");
  if (!output) return -1;
  double buffered_ms = -1;
  bool clients_stream = true;
  char line[512];
  while (fgets(line, sizeof(line), output)) {
    unsigned long long usec = 0;
    if (std::strncmp(line, "Sink Input #", 12) == 0) clients_stream = true;
    if (std::strstr(line, "Client: n/a")) clients_stream = false;  // the server's own sine
    if (buffered_ms < 0 && clients_stream && std::sscanf(line, " Buffer Latency: %llu usec", &usec) == 1)
      buffered_ms = static_cast<double>(usec) / 1000.0;
  }
  pclose(output);
  return buffered_ms;
}

std::vector<ServerStream> PrivatePulse::Streams(Direction direction) const {
  const std::string command = "LC_ALL=C pactl -s '" + server_ + "' list " +
                              (direction == Direction::Playback ? "sink-inputs" : "source-outputs") +
                              " 2>/dev/null";
  FILE* output = popen(command.c_str(), "r");
  if (!output) return {};
  std::vector<ServerStream> streams;
  char line[1024];
  // Each stream opens with "Sink Input #N" or "Source Output #N"; its
  // fields and properties follow, one a line.
  const auto value_of = [](const std::string& text, const std::string& key) -> std::optional<std::string> {
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::string value = text.substr(at + key.size());
    while (!value.empty() && (value.back() == '\n' || value.back() == '"')) value.pop_back();
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    return value;
  };
  while (fgets(line, sizeof(line), output)) {
    const std::string text = line;
    if (text.starts_with("Sink Input #") || text.starts_with("Source Output #")) streams.emplace_back();
    if (streams.empty()) continue;
    // pactl's "Sample ...: s16le 2ch 44100Hz" line.
    if (text.find("Sample S") != std::string::npos) {
      if (auto format = value_of(text, ": ")) streams.back().sample_spec = *format;
    }
    if (auto name = value_of(text, "media.name = ")) streams.back().media_name = *name;
    if (auto binary = value_of(text, "application.process.binary = ")) streams.back().binary = *binary;
    if (text.find("Client: n/a") != std::string::npos) streams.back().has_client = false;
  }
  pclose(output);
  // The server's own helper streams (the microphone's sine) are no client's.
  std::erase_if(streams, [](const ServerStream& stream) { return !stream.has_client; });
  return streams;
}

void PrivatePulse::UseSineSource(const std::string& name, int hz) {
  const std::string pactl = "pactl -s '" + server_ + "' ";
  std::string command;
  for (const auto& module : SteadySineSource(name, hz))
    command += pactl + "load-module " + module + " >/dev/null && ";
  command += pactl + "set-default-source " + name;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot add the source " + name);
}

}  // namespace dravenly::testing
