#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "peer_audio.h"
#include "platform/desktop_windows.h"
#include "platform/message_loop.h"

namespace skype_sim {

using dravenly::platform::DesktopWindow;

enum class AttachMode { Allow, Pending, Refuse, Unavailable };

// What Skype knows of a user. A user who is no friend has every property
// empty and reads OFFLINE.
struct Friend {
  std::string full_name;
  std::string phone_home, phone_office, phone_mobile;
  std::string online_status = "ONLINE";
  std::string country;
  std::string language;
};

// How Skype answers NAME while the user is logged in.
enum class NameAnswer { Ok, Refuse };

struct Call {
  int id = 0;
  std::string type;     // INCOMING_P2P, OUTGOING_PSTN, ...
  std::string partner;  // Skype name, or +number for PSTN
  std::string status;
  int duration = 0;
  std::string failure_reason = "0";
  std::string conf_id = "0";
};

struct VoiceMail {
  int id = 0;
  std::string type;  // INCOMING or OUTGOING
  std::string partner;
  std::string status;
  int duration = 0;
  long long timestamp = 0;
};

struct PeerOptions {
  std::string handle = "alice";
  std::string user_status = "ONLINE";
  std::string version = "8.110.0.215";
  int max_protocol = 8;
  AttachMode attach_mode = AttachMode::Allow;
  int pending_ms = 0;  // with Pending: answer after this long (0: wait for the control channel)
  bool pending_allows = true;
  std::string ip_country = "de";
  long long balance = 1250;  // hundredths
  std::string currency = "EUR";
  std::string audio_in = "USB Headset Mono";
  std::string audio_out = "Built-in Audio Analog Stereo";
  std::string log_path;
  // Logging in: CONNSTATUS reads OFFLINE (not logged in: NAME is answered
  // "CONNSTATUS OFFLINE") for the first offline_ms, then CONNECTING for
  // connecting_ms, then ONLINE.
  int offline_ms = 0;
  int connecting_ms = 0;
  NameAnswer name_answer = NameAnswer::Ok;
  // Calls in progress play and record through the sound server.
  bool audio = true;
};

// A Skype desktop client as far as its API goes: windows, attach, the
// command grammar, calls and voice mails played in real time.
class Peer {
 public:
  Peer(dravenly::platform::MessageLoop& loop, dravenly::platform::DesktopWindows& desktop,
       PeerOptions options);
  ~Peer();

  // Control: one command line, one reply line.
  std::string Control(const std::string& line);

  std::map<std::string, Friend> friends;

 private:
  // One attached API client, known by the window it talks from.
  struct Session {
    bool name_refused = false;
  };

  void OnMessage(uint32_t message, uint32_t wparam, uint32_t lparam);
  void OnText(DesktopWindow from, const std::string& text);
  bool IsOwnWindow(DesktopWindow window) const;
  void ForgetIfOwnerChanged(DesktopWindow client);
  void AttachByName(DesktopWindow client, const std::string& id, const std::string& command);
  void AnswerName(DesktopWindow client, const std::string& id, bool allow);
  bool AskUser(DesktopWindow client);
  void Decide(DesktopWindow client, bool allow);
  void BecomeAvailableLater();
  void Answer(DesktopWindow client, uint32_t status);
  void Attached(DesktopWindow client);
  void Greet(DesktopWindow client);
  // A notification: to every attached client.
  void Send(const std::string& line);
  // A reply: to one client with a session.
  void SendTo(DesktopWindow client, const std::string& line);
  // A text to any window, session or not (answers to a NAME that attaches).
  void Deliver(DesktopWindow client, const std::string& line);
  bool Hung() const;
  void SetConnStatus(const std::string& status);
  bool LoggedIn() const;
  bool Connected() const;
  // The reply goes to the client that asked, the notifications to every
  // client. They are kept apart, never joined into lines: an echoed command
  // may hold a line feed, and its tail must not reach the others as if
  // Skype had said it.
  struct Response {
    Response(const char* only_reply) : reply(only_reply) {}
    Response(std::string only_reply) : reply(std::move(only_reply)) {}
    Response(std::string reply_, std::vector<std::string> notifications_)
        : reply(std::move(reply_)), notifications(std::move(notifications_)) {}
    std::string reply;
    std::vector<std::string> notifications;
  };
  Response Reply(DesktopWindow client, const std::string& command);
  std::string Search(const std::string& what);
  std::string Get(const std::string& what);
  std::string GetCall(const std::string& rest);
  Response SetCall(const std::string& rest);
  Response AlterCall(const std::string& rest);
  Response ChangeCall(Call& call, const std::string& status, std::string reply);
  std::string GetUser(const std::string& rest);
  std::string GetVoiceMail(const std::string& rest);
  void SetCallStatus(Call& call, const std::string& status);
  // The call's audio flows while it is in progress and goes when it ends.
  void FollowCallAudio(const Call& call);
  // The sound a new call's far party makes: the WAV "--wav FILE" in `args`
  // names (taken out of `args`), else the peer's own voice. Returns the
  // control reply's error when the file cannot be played, else "".
  std::string ChooseSound(int id, std::string& args);
  void Tick();
  void After(int ms, std::function<void()> task);
  Call* FindCall(const std::string& id);
  void Log(const std::string& line);
  void ShowWindow(const std::string& which);
  void CloseWindow(const std::string& which);

  // Control commands, one handler each, found by name in a table.
  using ControlHandler = std::string (Peer::*)(const std::string& command, const std::string& args);
  static const std::map<std::string, ControlHandler, std::less<>>& ControlCommands();
  std::string ControlCallIn(const std::string& command, const std::string& args);
  std::string ControlConference(const std::string& command, const std::string& args);
  std::string ControlCallOut(const std::string& command, const std::string& args);
  std::string ControlCallStatus(const std::string& command, const std::string& args);
  std::string ControlHangup(const std::string& command, const std::string& args);
  std::string ControlFail(const std::string& command, const std::string& args);
  std::string ControlVoiceMail(const std::string& command, const std::string& args);
  std::string ControlBalance(const std::string& command, const std::string& args);
  std::string ControlAttachMode(const std::string& command, const std::string& args);
  std::string ControlDecide(const std::string& command, const std::string& args);
  std::string ControlForgetRefusals(const std::string& command, const std::string& args);
  std::string ControlConnStatus(const std::string& command, const std::string& args);
  std::string ControlNameAnswer(const std::string& command, const std::string& args);
  std::string ControlShowWindow(const std::string& command, const std::string& args);
  std::string ControlCloseWindow(const std::string& command, const std::string& args);
  std::string ControlHang(const std::string& command, const std::string& args);
  std::string ControlNotify(const std::string& command, const std::string& args);
  std::string ControlFriend(const std::string& command, const std::string& args);
  std::string ControlStatus(const std::string& command, const std::string& args);
  std::string ControlAudio(const std::string& command, const std::string& args);
  std::string ControlQuit(const std::string& command, const std::string& args);

  dravenly::platform::MessageLoop& loop_;
  dravenly::platform::DesktopWindows& desktop_;
  PeerOptions options_;
  uint32_t discover_ = 0;
  uint32_t attach_ = 0;
  DesktopWindow api_window_ = 0;
  DesktopWindow main_window_ = 0;
  std::map<std::string, DesktopWindow> extra_windows_;
  std::map<DesktopWindow, Session> sessions_;
  std::vector<DesktopWindow> pending_;  // waiting for the user to allow, oldest first
  // The command id of each waiting client's NAME, for those that attach by NAME.
  std::map<DesktopWindow, std::string> name_requests_;
  std::set<DesktopWindow> refused_;
  std::map<DesktopWindow, pid_t> owners_;  // of every window that sent Discover
  std::string conn_status_ = "ONLINE";
  dravenly::platform::WindowHandle timer_window_;
  std::map<uintptr_t, std::function<void()>> delayed_;
  uintptr_t next_timer_ = 2;
  std::map<int, Call> calls_;
  std::map<int, VoiceMail> voice_mails_;
  int next_id_ = 100;
  double hung_until_ = 0;
  std::unique_ptr<CallAudio> audio_;  // none with --audio none
};

}  // namespace skype_sim
