#pragma once

// A Skype peer on the in-memory desktop for the link's unit tests: it
// answers Discover as told, replies to commands in the desktop API's grammar
// and records what it received.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_desktop.h"
#include "platform/processes.h"
#include "skype/skype_handler.h"

namespace dravenly::testing {

class FakeSkype {
 public:
  static constexpr pid_t kPid = 4242;
  enum class AttachMode { Allow, PendingThenAllow, Refuse, Silent };

  FakeSkype(platform::MemoryDesktop& desktop, platform::MessageLoop& loop)
      : desktop_(desktop), loop_(loop), windows_(desktop, loop, kPid) {}

  void Start() {
    running_ = true;
    discover_ = windows_.RegisterMessage(kDiscoverMessage);
    attach_ = windows_.RegisterMessage(kAttachMessage);
    api_window_ = windows_.CreateWindow(
        kSkypeMainWindowClass, "Skype - alice",
        {[this](uint32_t message, uint32_t wparam, uint32_t) {
           if (message == discover_) OnDiscover(wparam);
         },
         [this](platform::DesktopWindow from, std::string_view text) { OnText(from, std::string(text)); },
         {}});
  }
  void Quit() {
    windows_.DestroyAll();
    running_ = false;
    api_window_ = 0;
  }
  bool running() const { return running_; }

  // An extra Skype window; `closes` says whether it goes when asked.
  platform::DesktopWindow ShowWindow(const char* class_name, bool closes) {
    auto window = std::make_shared<platform::DesktopWindow>(0);
    *window = windows_.CreateWindow(class_name, "Skype", {{}, {}, [this, window, closes] {
                                                            if (closes) windows_.DestroyWindow(*window);
                                                          }});
    return *window;
  }
  void CloseWindow(platform::DesktopWindow window) { windows_.DestroyWindow(window); }

  void Notify(const std::string& line) { windows_.SendCopyData(api_window_, client_, line); }

  SkypeEnvironment Environment(std::vector<std::string>* started = nullptr);

  AttachMode mode = AttachMode::Allow;
  bool mute = false;  // hung: attaches, but answers no text
  // Once, at the next allowing answer: the API window goes away before the
  // answer arrives, or right after it was taken.
  enum class Vanish { No, BeforeTheAnswerArrives, AfterTheAnswer };
  Vanish vanish = Vanish::No;
  // Started by the program: its window appears this much later.
  uint32_t start_delay_ms = 0;
  std::map<std::string, std::vector<std::string>> replies = DefaultReplies();
  // Answers used up, in order, before `replies`.
  std::map<std::string, std::deque<std::vector<std::string>>> replies_once;
  std::vector<std::string> received;
  // The capture library's comings and goings: "inject <pid>", "uninject <pid>".
  std::vector<std::string> injections;
  bool injection_refused = false;
  std::vector<uint32_t> attach_answers;  // lParams sent, in order
  std::vector<uint32_t> discover_ticks;  // when each Discover came
  platform::DesktopWindow api_window() const { return api_window_; }
  platform::DesktopWindow client() const { return client_; }

  // Answers a pending client: allow (0) or refuse (2).
  void Answer(uint32_t status) {
    attach_answers.push_back(status);
    windows_.PostMessage(client_, attach_, api_window_, status);
  }

  static std::map<std::string, std::vector<std::string>> DefaultReplies() {
    return {{"NAME Dravenly", {"OK"}},
            {"PROTOCOL 5", {"PROTOCOL 5"}},
            {"GET SKYPEVERSION", {"SKYPEVERSION 8.110.0.215"}},
            {"GET CONNSTATUS", {"CONNSTATUS ONLINE"}},
            {"GET CURRENTUSERHANDLE", {"CURRENTUSERHANDLE alice"}},
            {"GET PROFILE IPCOUNTRY", {"PROFILE IPCOUNTRY de"}},
            {"SEARCH FRIENDS", {"USERS bob, carol, echo123, +4930123456, alice"}},
            {"GET USER bob FULLNAME", {"USER bob FULLNAME Bob Builder"}},
            {"GET USER bob PHONE_MOBILE", {"USER bob PHONE_MOBILE +49 (171) 555-0123"}},
            {"GET USER bob ONLINESTATUS", {"USER bob ONLINESTATUS ONLINE"}},
            {"GET USER carol FULLNAME", {"USER carol FULLNAME "}},
            {"GET USER carol ONLINESTATUS", {"USER carol ONLINESTATUS OFFLINE"}},
            {"SEARCH VOICEMAILS", {"VOICEMAILS "}},
            {"GET AUDIO_OUT", {"AUDIO_OUT Built-in Audio Analog Stereo"}},
            {"GET AUDIO_IN", {"AUDIO_IN USB Headset Mono"}},
            {"SEARCH ACTIVECALLS", {"CALLS "}},
            {"PING", {"PONG"}},
            {"GET USERSTATUS", {"USERSTATUS ONLINE"}},
            {"GET PROFILE PSTN_BALANCE_CURRENCY", {"PROFILE PSTN_BALANCE_CURRENCY EUR"}},
            {"GET PROFILE PSTN_BALANCE", {"PROFILE PSTN_BALANCE 1250"}}};
  }

 private:
  void OnDiscover(platform::DesktopWindow client) {
    if (client == api_window_) return;  // our own broadcast echo
    discover_ticks.push_back(loop_.clock().TickCount());
    client_ = client;
    switch (mode) {
      case AttachMode::Allow:
        Answer(0);
        VanishIfTold();
        break;
      case AttachMode::PendingThenAllow:
        Answer(1);
        break;
      case AttachMode::Refuse:
        Answer(2);
        break;
      case AttachMode::Silent:
        break;
    }
  }

  void OnText(platform::DesktopWindow from, const std::string& line) {
    received.push_back(line);
    // Skype takes commands only from the client it attached.
    if (from != client_ || mute) return;
    if (auto once = replies_once.find(line); once != replies_once.end() && !once->second.empty()) {
      for (const auto& text : once->second.front()) windows_.SendCopyData(api_window_, from, text);
      once->second.pop_front();
      return;
    }
    const auto reply = replies.find(line);
    if (reply == replies.end()) {
      if (line.starts_with("GET USER ")) return;  // properties we have no value for: nothing to say
      windows_.SendCopyData(api_window_, from, "ERROR 2 Unknown command");
      return;
    }
    for (const auto& text : reply->second) windows_.SendCopyData(api_window_, from, text);
  }

  void VanishIfTold() {
    const Vanish how = std::exchange(vanish, Vanish::No);
    auto go = [this] {
      windows_.DestroyWindow(api_window_);
      api_window_ = 0;
    };
    if (how == Vanish::BeforeTheAnswerArrives) go();
    if (how == Vanish::AfterTheAnswer) loop_.PostTask(go);
  }

  platform::MemoryDesktop& desktop_;
  platform::MessageLoop& loop_;
  platform::MemoryDesktopWindows windows_;
  bool running_ = false;
  uint32_t discover_ = 0;
  uint32_t attach_ = 0;
  platform::DesktopWindow api_window_ = 0;
  platform::DesktopWindow client_ = 0;
};

inline SkypeEnvironment FakeSkype::Environment(std::vector<std::string>* started) {
  return {[this](std::string_view name) { return platform::ImageNamesMatch(name, "skype") && running_; },
          [](pid_t pid) { return pid == kPid ? std::string("skype") : std::string("bash"); },
          [this, started](const std::string& path, const std::vector<std::string>& args) {
            if (started) started->push_back(path + (args.empty() ? "" : " " + args[0]));
            if (start_delay_ms == 0) {
              Start();
              return true;
            }
            running_ = true;  // the process is there before its window
            const auto timer = loop_.CreateWindow([this](const platform::Message& message) {
              loop_.DestroyWindow(message.window);
              Start();
              return intptr_t{0};
            });
            loop_.SetTimer(timer, 1, start_delay_ms);
            return true;
          },
          [this](pid_t pid) {
            injections.push_back("inject " + std::to_string(pid));
            return !injection_refused;
          },
          [this](pid_t pid) { injections.push_back("uninject " + std::to_string(pid)); }};
}

}  // namespace dravenly::testing
