#pragma once

// The Skype peer (tools/skype-sim) as a child process, driven through its
// control socket. Its log and socket live in the given (temporary) folder.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/known_folders.h"

namespace dravenly::testing {

class SkypeProcess {
 public:
  // Throws when the folder is too deep for a socket path (a long TMPDIR).
  SkypeProcess(const std::string& folder, std::vector<std::string> args) : control_(folder + "/skype.ctl") {
    if (control_.size() >= sizeof(sockaddr_un::sun_path))
      throw std::runtime_error("control socket path too long: " + control_);
    args.insert(args.begin(),
                {platform::ProgramFolder() + "skype", "--control", control_, "--log", folder + "/skype.log"});
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    WaitUntilAnswering(control_);
  }
  ~SkypeProcess() { Stop(); }
  SkypeProcess(const SkypeProcess&) = delete;
  SkypeProcess& operator=(const SkypeProcess&) = delete;

  // One control command, its one-line answer.
  std::string Control(const std::string& line) { return Control(control_, line); }
  // The same for a peer that someone else started (the link, say).
  static std::string Control(const std::string& control_path, const std::string& line) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, control_path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return "error no control socket";
    }
    const std::string request = line + "\n";
    [[maybe_unused]] auto written = write(fd, request.data(), request.size());
    std::string reply;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') reply += c;
    close(fd);
    return reply;
  }

  pid_t pid() const { return pid_; }
  // Gone at once, as a crash would take it, in whatever it was doing.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Asks it to quit; killed when it has not gone within 2 s.
  void Stop() {
    if (pid_ <= 0) return;
    Control("quit");
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // The peer is ready once its control socket answers (5 s at most); the
  // socket's file appears at bind, a moment before the peer listens.
  static void WaitUntilAnswering(const std::string& path) {
    for (int i = 0; i < 500 && Control(path, "status").rfind("ok", 0) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  std::string control_;
  pid_t pid_ = 0;
};

}  // namespace dravenly::testing
