// The Skype peer (tools/skype-sim) as an API client sees it over X: the
// replies, command ids, error codes and modes that the link's tests rely
// on. Skipped without an X server (DISPLAY).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/known_folders.h"
#include "platform/message_loop.h"
#include "skype_process.h"
#include "temp_home.h"

namespace dravenly {
namespace {

using testing::SkypeProcess;
using Lines = std::vector<std::string>;

constexpr uint32_t kWaitMs = 5000;

// A bare API client: its own window, Discover, and the texts Skype sends it.
// Texts reach a process rather than a window, so each client has an X
// connection of its own, as separate programs would.
class ApiClient {
 public:
  explicit ApiClient(platform::MessageLoop& loop)
      : loop_(loop), connection_(platform::OpenX11Desktop(loop)), desktop_(*connection_) {
    discover_ = desktop_.RegisterMessage("SkypeControlAPIDiscover");
    attach_ = desktop_.RegisterMessage("SkypeControlAPIAttach");
    window_ = desktop_.CreateWindow("PeerTestClient", "API client",
                                    {[this](uint32_t message, uint32_t wparam, uint32_t lparam) {
                                       if (message != attach_) return;
                                       answer_ = static_cast<int>(lparam);
                                       if (lparam == 0) skype_ = wparam;
                                     },
                                     [this](platform::DesktopWindow from, std::string_view text) {
                                       if (from == skype_) lines_.emplace_back(text);
                                     },
                                     {}});
  }
  ~ApiClient() { Close(); }

  void Close() {
    if (window_) desktop_.DestroyWindow(window_);
    window_ = 0;
  }

  bool Attach() {
    desktop_.Broadcast(discover_, window_, 0);
    return WaitFor([&] { return answer_ == 0; });
  }

  // The Linux way: no Discover, the first text goes to the window that
  // _SKYPE_INSTANCE names and says "NAME <app>".
  void SendName(const std::string& text) {
    skype_ = desktop_.PublishedWindow("_SKYPE_INSTANCE");
    Send(text);
  }

  void Send(const std::string& text) { ASSERT_TRUE(desktop_.SendCopyData(window_, skype_, text)) << text; }

  // The next text from Skype, "" when none comes in time.
  std::string Next() {
    if (!WaitFor([&] { return !lines_.empty(); })) return "";
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

  Lines Next(size_t count) {
    Lines lines;
    while (lines.size() < count) lines.push_back(Next());
    return lines;
  }

  // The next line that is not a running call's DURATION tick.
  std::string NextEvent() {
    for (std::string line = Next();; line = Next())
      if (line.find(" DURATION ") == std::string::npos) return line;
  }

  // True when no text arrives for `ms` (for what must never be answered).
  bool Silent(uint32_t ms = 500) {
    return !WaitFor([&] { return !lines_.empty(); }, ms);
  }

  bool WaitFor(const std::function<bool()>& done, uint32_t ms = kWaitMs) {
    const uint32_t start = loop_.clock().TickCount();
    while (!done()) {
      if (platform::TicksBetween(start, loop_.clock().TickCount()) >= ms) return false;
      loop_.WaitProcessingMessages(10);
    }
    return true;
  }

  const std::deque<std::string>& unread() const { return lines_; }
  platform::DesktopWindow window() const { return window_; }
  platform::DesktopWindows& desktop() { return desktop_; }

 private:
  platform::MessageLoop& loop_;
  std::unique_ptr<platform::DesktopWindows> connection_;
  platform::DesktopWindows& desktop_;
  uint32_t discover_ = 0, attach_ = 0;
  platform::DesktopWindow window_ = 0, skype_ = 0;
  int answer_ = -1;
  std::deque<std::string> lines_;
};

const Lines kAttachedOnline = {"CONNSTATUS ONLINE", "CURRENTUSERHANDLE alice", "USERSTATUS ONLINE"};

class SkypePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  }

  std::unique_ptr<ApiClient> Client() { return std::make_unique<ApiClient>(loop_); }

  // A client attached to `skype`, past the lines every attach brings.
  std::unique_ptr<ApiClient> Attached(const Lines& greeting = kAttachedOnline) {
    auto client = Client();
    EXPECT_TRUE(client->Attach());
    EXPECT_EQ(client->Next(greeting.size()), greeting);
    return client;
  }

  testing::TempHome home_;
  platform::PollMessageLoop loop_;
};

TEST_F(SkypePeerTest, RepliesInTheReferenceGrammar) {
  SkypeProcess skype(home_.root(), {});
  auto client = Attached();
  const std::pair<const char*, Lines> cases[] = {
      {"PING", {"PONG"}},
      // Ids travel on the reply only, never on the notification.
      {"#7 PING", {"#7 PONG"}},
      {"#cmd11 SET USERSTATUS AWAY", {"#cmd11 USERSTATUS AWAY", "USERSTATUS AWAY"}},
      {"#AB GET CALL 0 STATUS", {"#AB ERROR 12 Unknown call"}},
      {"SET USERSTATUS BOGUS", {"ERROR 28 Unknown userstatus"}},
      {"GET USERSTATUS", {"USERSTATUS AWAY"}},
      {"GET USER alice ONLINESTATUS", {"USER alice ONLINESTATUS AWAY"}},  // our own status
      {"GET CALL 999999999 STATUS", {"ERROR 12 Unknown call"}},
      {"GET CALL 12x STATUS", {"ERROR 11 Invalid call id"}},
      {"SEARCH VOICEMAILS", {"VOICEMAILS "}},
      {"SEARCH VOICEMAILS 17", {"ERROR 29 SEARCH what: target not allowed"}},
      {"SEARCH MISSEDVOICEMAILS bob", {"ERROR 29 SEARCH what: target not allowed"}},
      {"SEARCH FRIENDS bob", {"ERROR 67 Target not allowed with SEARCH FRIENDS"}},
      {"PROTOCOL 5", {"PROTOCOL 5"}},
      {"PROTOCOL 9999", {"PROTOCOL 8"}},
      {"PROTOCOL 123456789012345678901234567890", {"PROTOCOL 8"}},
      {"PROTOCOL 0", {"PROTOCOL 1"}},
      {"PROTOCOL five", {"ERROR 27 Invalid version number"}},
      {"GET USER bob COUNTRY", {"USER bob COUNTRY de Germany"}},
      // Users who are no friends: every property empty, and off-line.
      {"GET USER nobody FULLNAME", {"USER nobody FULLNAME "}},
      {"GET USER nobody COUNTRY", {"USER nobody COUNTRY "}},
      {"GET USER nobody LANGUAGE", {"USER nobody LANGUAGE "}},
      {"GET USER nobody PHONE_MOBILE", {"USER nobody PHONE_MOBILE "}},
      {"GET USER nobody ONLINESTATUS", {"USER nobody ONLINESTATUS OFFLINE"}},
  };
  for (const auto& [command, reply] : cases) {
    client->Send(command);
    EXPECT_EQ(client->Next(reply.size()), reply) << command;
  }
  client->Send("#end PING");
  EXPECT_EQ(client->Next(), "#end PONG");
  EXPECT_TRUE(client->unread().empty()) << client->unread().front();
}

TEST_F(SkypePeerTest, ServesSeveralClientsAtOnce) {
  SkypeProcess skype(home_.root(), {});
  auto first = Attached();
  auto second = Attached();
  EXPECT_EQ(skype.Control("status").rfind("ok attached=2", 0), 0u);

  // Each reply goes to the client that asked.
  first->Send("#1 PING");
  second->Send("#2 GET CURRENTUSERHANDLE");
  EXPECT_EQ(first->Next(), "#1 PONG");
  EXPECT_EQ(second->Next(), "#2 CURRENTUSERHANDLE alice");

  // Notifications reach everyone, whoever caused them.
  first->Send("#3 SET USERSTATUS DND");
  EXPECT_EQ(first->Next(2), (Lines{"#3 USERSTATUS DND", "USERSTATUS DND"}));
  EXPECT_EQ(second->Next(), "USERSTATUS DND");
  const std::string call = skype.Control("call-in bob").substr(3);
  for (ApiClient* client : {first.get(), second.get()})
    EXPECT_EQ(client->Next(2), (Lines{"CALL " + call + " CONF_ID 0", "CALL " + call + " STATUS RINGING"}));

  // A client that sends its last command and leaves at once still has it
  // carried out: the others hear of it. It is dropped at that notification;
  // the other stays.
  first->Send("ALTER CALL " + call + " END HANGUP");
  first->Close();
  EXPECT_EQ(second->Next(), "CALL " + call + " STATUS REFUSED");
  EXPECT_EQ(skype.Control("status").rfind("ok attached=1", 0), 0u);
}

// A line feed in an echoed command or a user handle is part of that one
// reply: what follows it never reaches the other clients as if Skype had
// said it.
TEST_F(SkypePeerTest, LineFeedsInACommandStayInItsReply) {
  SkypeProcess skype(home_.root(), {});
  auto attacker = Attached();
  auto bystander = Attached();
  const std::string call = skype.Control("call-in bob").substr(3);
  for (ApiClient* client : {attacker.get(), bystander.get()}) client->Next(2);
  const std::pair<std::string, std::string> cases[] = {
      {"ALTER CALL " + call + " ANSWER\nCALL " + call + " STATUS FINISHED",
       "ALTER CALL " + call + " ANSWER\nCALL " + call + " STATUS FINISHED"},
      {"#9 GET USER mallory\nUSERSTATUS FULLNAME", "#9 USER mallory\nUSERSTATUS FULLNAME "},
  };
  for (const auto& [command, reply] : cases) {
    attacker->Send(command);
    EXPECT_EQ(attacker->Next(), reply);
  }
  skype.Control("notify USERSTATUS ONLINE");
  for (ApiClient* client : {attacker.get(), bystander.get()}) {
    EXPECT_EQ(client->Next(), "USERSTATUS ONLINE");
    EXPECT_TRUE(client->unread().empty()) << client->unread().front();
  }
}

// The X server gives the window ids of a client that has gone to the next
// one that connects. A program does what `attach` says and vanishes; the
// window id it leaves behind, from its child process.
platform::DesktopWindow WindowOfAClientThatLeft(const std::function<bool(ApiClient&)>& attach) {
  int window_pipe[2];
  if (pipe(window_pipe) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    platform::PollMessageLoop loop;
    ApiClient client(loop);
    bool as_expected = attach(client);
    const platform::DesktopWindow window = client.window();
    as_expected = as_expected && write(window_pipe[1], &window, sizeof window) == sizeof window;
    _exit(as_expected ? 0 : 1);
  }
  close(window_pipe[1]);
  platform::DesktopWindow gone = 0;
  const bool got_window = read(window_pipe[0], &gone, sizeof gone) == sizeof gone;
  close(window_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got_window && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? gone : 0;
}

// A Discover from such a window comes from a new client, greeted as one and
// free of what the old one was told.
TEST_F(SkypePeerTest, AWindowOfAClientThatLeftServesANewClient) {
  SkypeProcess skype(home_.root(), {"--name-answer", "refuse"});
  // It attached, and its NAME was refused.
  const platform::DesktopWindow gone = WindowOfAClientThatLeft([](ApiClient& client) {
    if (!client.Attach() || client.Next(3) != kAttachedOnline) return false;
    client.Send("NAME Gone");
    return client.Next() == "ERROR 68";
  });
  ASSERT_NE(gone, 0u);

  ASSERT_EQ(skype.Control("name-answer ok"), "ok");
  auto client = Client();
  if (client->window() != gone) GTEST_SKIP() << "the X server gave the new client other window ids";
  ASSERT_TRUE(client->Attach());
  EXPECT_EQ(client->Next(3), kAttachedOnline);
  client->Send("#1 PING");
  EXPECT_EQ(client->Next(), "#1 PONG");
}

// The same for a client that attaches by NAME: the old session is not its
// own, so its NAME is decided afresh by the attach mode.
TEST_F(SkypePeerTest, ANameFromAWindowOfAClientThatLeftIsDecidedAfresh) {
  SkypeProcess skype(home_.root(), {});
  const platform::DesktopWindow gone = WindowOfAClientThatLeft([](ApiClient& client) {
    client.SendName("NAME Earlier");
    return client.Next() == "OK" && client.Next(3) == kAttachedOnline;
  });
  ASSERT_NE(gone, 0u);

  ASSERT_EQ(skype.Control("attach-mode refuse"), "ok");
  auto client = Client();
  if (client->window() != gone) GTEST_SKIP() << "the X server gave the new client other window ids";
  client->SendName("#1 NAME Later");
  EXPECT_EQ(client->Next(), "#1 ERROR 68");
  EXPECT_EQ(skype.Control("status").rfind("ok attached=0", 0), 0u);
}

// A client may put any window in its texts as the sender. One of the peer's
// own gets nothing: answering it would have the peer answer itself without
// end.
TEST_F(SkypePeerTest, TextsInTheNameOfThePeersOwnWindowsAreIgnored) {
  SkypeProcess skype(home_.root(), {});
  auto client = Attached();
  platform::DesktopWindows& desktop = client->desktop();
  const platform::DesktopWindow skype_api = desktop.PublishedWindow("_SKYPE_INSTANCE");
  // The main window first: before the fix its forged NAME attaches it
  // quietly; the API window's starts the endless echo.
  for (const platform::DesktopWindow own :
       {desktop.FindWindowByClass("tSkMainForm.UnicodeClass"), skype_api}) {
    ASSERT_NE(own, 0u);
    ASSERT_TRUE(desktop.SendCopyData(own, skype_api, "NAME Forged"));
    client->Send("#1 PING");
    ASSERT_EQ(client->Next(), "#1 PONG");
    ASSERT_EQ(skype.Control("status").rfind("ok attached=1", 0), 0u) << own;
  }
}

// A socket path has room for about a hundred bytes; a deeper folder (a long
// TMPDIR) is a clear error, never a peer that cannot be reached.
TEST_F(SkypePeerTest, AFolderTooDeepForTheControlSocketIsRefused) {
  const std::string deep = home_.root() + "/" + std::string(100, 'd');
  EXPECT_THROW(SkypeProcess(deep, {}), std::runtime_error);
}

// A mistyped start of the peer says so and exits 2 rather than running as
// something else (a highest protocol of 0 would answer "PROTOCOL 0").
TEST_F(SkypePeerTest, BadArgumentsExitWithUsage) {
  const char* cases[] = {"--protocol 0",          "--protocol -3", "--protocol five", "--attach maybe",
                         "--name-answer perhaps", "--handle",      "--bogus"};
  for (const char* args : cases) {
    const std::string command = "timeout 10 " + platform::ProgramFolder() + "skype " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
}

TEST_F(SkypePeerTest, LogsInBeforeItGoesOnline) {
  SkypeProcess skype(home_.root(), {"--offline-ms", "600000"});
  auto client = Attached({"CONNSTATUS OFFLINE"});
  const std::pair<const char*, const char*> offline[] = {
      {"#1 NAME Tester", "#1 CONNSTATUS OFFLINE"},  // not logged in: try again later
      {"GET CONNSTATUS", "CONNSTATUS OFFLINE"},
  };
  for (const auto& [command, reply] : offline) {
    client->Send(command);
    EXPECT_EQ(client->Next(), reply) << command;
  }
  EXPECT_EQ(skype.Control("connstatus CONNECTING"), "ok");
  EXPECT_EQ(client->Next(), "CONNSTATUS CONNECTING");
  client->Send("NAME Tester");
  EXPECT_EQ(client->Next(), "OK");
  EXPECT_EQ(skype.Control("connstatus ONLINE"), "ok");
  EXPECT_EQ(client->Next(3), kAttachedOnline);
  EXPECT_EQ(skype.Control("connstatus SLEEPY").rfind("error", 0), 0u);
}

TEST_F(SkypePeerTest, TimedLoginPassesThroughConnecting) {
  SkypeProcess skype(home_.root(), {"--offline-ms", "800", "--connecting-ms", "400"});
  auto client = Client();
  ASSERT_TRUE(client->Attach());
  // However late the attach came, what follows it is the tail of this order.
  const Lines order = {"CONNSTATUS OFFLINE", "CONNSTATUS CONNECTING", "CONNSTATUS ONLINE",
                       "CURRENTUSERHANDLE alice", "USERSTATUS ONLINE"};
  Lines seen;
  while (seen.empty() || seen.back() != "USERSTATUS ONLINE") {
    seen.push_back(client->Next());
    ASSERT_NE(seen.back(), "") << "no more lines after " << seen.size() - 1;
  }
  ASSERT_LE(seen.size(), order.size());
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), order.end() - static_cast<std::ptrdiff_t>(seen.size())))
      << ::testing::PrintToString(seen);
}

TEST_F(SkypePeerTest, RefusedNameAnswersError68) {
  SkypeProcess skype(home_.root(), {"--name-answer", "refuse"});
  auto client = Attached();
  const std::pair<const char*, const char*> refused[] = {
      {"NAME Tester", "ERROR 68"},
      {"#2 PING", "#2 ERROR 68"},
      {"GET SKYPEVERSION", "ERROR 68"},
  };
  for (const auto& [command, reply] : refused) {
    client->Send(command);
    EXPECT_EQ(client->Next(), reply) << command;
  }
  // Nothing reaches a client that was refused: not even notifications.
  skype.Control("call-in bob");
  // The user changed their mind: the next NAME is accepted.
  EXPECT_EQ(skype.Control("name-answer ok"), "ok");
  client->Send("NAME Tester");
  EXPECT_EQ(client->Next(), "OK");
  client->Send("PING");
  EXPECT_EQ(client->Next(), "PONG");
}

// Clients written for Skype on Linux attach with their first NAME: the
// answer depends on the attach mode, and the lines every attach brings come
// only after the "OK".
TEST_F(SkypePeerTest, ClientsAttachByNameAsOnLinux) {
  SkypeProcess skype(home_.root(), {});
  auto allowed = Client();
  allowed->SendName("#1 NAME LinuxClient");
  EXPECT_EQ(allowed->Next(), "#1 OK");
  EXPECT_EQ(allowed->Next(3), kAttachedOnline);
  allowed->Send("#2 PROTOCOL 7");
  EXPECT_EQ(allowed->Next(), "#2 PROTOCOL 7");
  // It is one of the clients now: notifications reach it.
  skype.Control("notify USERSTATUS AWAY");
  EXPECT_EQ(allowed->Next(), "USERSTATUS AWAY");

  // Waiting for the user: nothing until the decision, then its answer.
  ASSERT_EQ(skype.Control("attach-mode pending"), "ok");
  auto waiting = Client();
  waiting->SendName("#3 NAME Asking");
  EXPECT_TRUE(waiting->Silent());
  ASSERT_EQ(skype.Control("allow"), "ok");
  EXPECT_EQ(waiting->Next(), "#3 OK");
  EXPECT_EQ(waiting->Next(3), kAttachedOnline);
  auto turned_down = Client();
  turned_down->SendName("NAME Asking");
  EXPECT_TRUE(turned_down->Silent());
  ASSERT_EQ(skype.Control("refuse"), "ok");
  EXPECT_EQ(turned_down->Next(), "ERROR 68");

  // Refused: "ERROR 68", and that window is answered nothing more.
  ASSERT_EQ(skype.Control("attach-mode refuse"), "ok");
  auto refused = Client();
  refused->SendName("NAME Unwanted");
  EXPECT_EQ(refused->Next(), "ERROR 68");
  for (ApiClient* client : {refused.get(), turned_down.get()}) {
    client->Send("NAME Unwanted");
    client->Send("PING");
  }
  skype.Control("notify USERSTATUS ONLINE");
  EXPECT_TRUE(refused->Silent());
  EXPECT_TRUE(turned_down->Silent());
  EXPECT_EQ(skype.Control("status").rfind("ok attached=2", 0), 0u);
}

TEST_F(SkypePeerTest, ANameBeforeLoginIsToldToWait) {
  SkypeProcess skype(home_.root(), {"--offline-ms", "600000"});
  auto client = Client();
  client->SendName("#1 NAME Early");
  EXPECT_EQ(client->Next(), "#1 CONNSTATUS OFFLINE");
  // Not attached: logging in tells it nothing; it asks again and is let in.
  ASSERT_EQ(skype.Control("connstatus ONLINE"), "ok");
  EXPECT_TRUE(client->Silent());
  client->Send("#2 NAME Early");
  EXPECT_EQ(client->Next(), "#2 OK");
  EXPECT_EQ(client->Next(3), kAttachedOnline);
}

// A client of each kind at once follows one call that one of them answers,
// holds, resumes and ends with ALTER; what the call's state does not allow
// is an error and changes nothing.
TEST_F(SkypePeerTest, BothKindsOfClientFollowACallSteeredWithAlter) {
  SkypeProcess skype(home_.root(), {});
  auto linux_client = Client();
  linux_client->SendName("NAME LinuxClient");
  ASSERT_EQ(linux_client->Next(), "OK");
  ASSERT_EQ(linux_client->Next(3), kAttachedOnline);
  auto windows_client = Attached();
  windows_client->Send("NAME WindowsClient");
  ASSERT_EQ(windows_client->Next(), "OK");

  const std::string call = skype.Control("call-in bob").substr(3);
  const std::string status = "CALL " + call + " STATUS ";
  for (ApiClient* client : {linux_client.get(), windows_client.get()})
    EXPECT_EQ(client->Next(2), (Lines{"CALL " + call + " CONF_ID 0", status + "RINGING"}));

  struct Step {
    ApiClient* sender;
    std::string command;
    std::string reply;
    std::string now;  // the status every client then hears of; empty: no change
  };
  const std::string alter = "ALTER CALL " + call + " ";
  const Step steps[] = {
      {linux_client.get(), "#1 " + alter + "HOLD", "#1 ERROR 22 Cannot hold this call at the moment", ""},
      {linux_client.get(), "#2 " + alter + "ANSWER", "#2 " + alter + "ANSWER", "INPROGRESS"},
      {windows_client.get(), "#3 " + alter + "ANSWER", "#3 ERROR 23 Cannot resume this call at the moment",
       ""},
      {windows_client.get(), "#4 " + alter + "HOLD", "#4 " + alter + "HOLD", "LOCALHOLD"},
      {linux_client.get(), "#5 " + alter + "RESUME", "#5 " + alter + "RESUME", "INPROGRESS"},
      {linux_client.get(), alter + "STOP_VIDEO_SEND", alter + "STOP_VIDEO_SEND", ""},
      {windows_client.get(), "#6 " + alter + "END HANGUP", "#6 " + alter + "END HANGUP", "FINISHED"},
      {linux_client.get(), "#7 " + alter + "END HANGUP", "#7 ERROR 24 Cannot hangup inactive call", ""},
      {linux_client.get(), "#8 ALTER CALL 999999999 ANSWER", "#8 ERROR 20 Unknown call", ""},
  };
  for (const Step& step : steps) {
    step.sender->Send(step.command);
    EXPECT_EQ(step.sender->NextEvent(), step.reply) << step.command;
    if (step.now.empty()) continue;
    for (ApiClient* client : {linux_client.get(), windows_client.get()})
      EXPECT_EQ(client->NextEvent(), status + step.now) << step.command;
  }
  for (ApiClient* client : {linux_client.get(), windows_client.get()}) {
    client->Send("#end GET CALL " + call + " STATUS");
    EXPECT_EQ(client->NextEvent(), "#end " + status + "FINISHED");
  }
}

// The other ways to end a call, by its state, the same through ALTER and SET.
TEST_F(SkypePeerTest, EndingACallDependsOnItsState) {
  SkypeProcess skype(home_.root(), {});
  auto client = Attached();
  struct Case {
    const char* control;  // makes the call
    const char* command;  // what the client sends, after "<verb> CALL <id> "
    const char* verb;
    const char* result;
  };
  const Case cases[] = {
      {"call-in bob", "END REDIRECT_TO_VOICEMAIL", "ALTER", "REFUSED"},
      {"call-in bob", "END FORWARD_CALL", "ALTER", "REFUSED"},
      {"call-in bob", "HANGUP", "ALTER", "REFUSED"},
      {"call-in bob", "STATUS FINISHED", "SET", "REFUSED"},
      {"call-out carol", "END HANGUP", "ALTER", "CANCELLED"},
      {"call-out carol", "STATUS FINISHED", "SET", "CANCELLED"},
  };
  for (const Case& c : cases) {
    // "ok <id>" for an incoming call, "CALL <id> STATUS UNPLACED" for an outgoing one.
    const std::string made = skype.Control(c.control);
    const std::string call = made.starts_with("ok ") ? made.substr(3) : made.substr(5, made.find(' ', 5) - 5);
    const std::string ringing = "CALL " + call + " STATUS RINGING";
    std::string line;
    do line = client->NextEvent();
    while (!line.empty() && line != ringing);
    ASSERT_EQ(line, ringing) << c.control;

    const std::string command = std::string(c.verb) + " CALL " + call + " " + c.command;
    client->Send("#x " + command);
    const std::string status = "CALL " + call + " STATUS " + c.result;
    EXPECT_EQ(client->NextEvent(), "#x " + (std::string(c.verb) == "SET" ? status : command));
    EXPECT_EQ(client->NextEvent(), status) << command;
  }
  EXPECT_TRUE(client->Silent());
}

}  // namespace
}  // namespace dravenly
