/*
 * Keeps the link to Skype checked on a timer. A hidden window receives the ticks, and each tick
 * sends PING and a status query through SkypeLink. When an answer is overdue or the link is down,
 * the tick asks the link to attach again and, on success, has the hooks introduce the program. The
 * first tick comes after one second and later ones every ten. An SMS that reaches the server marks
 * the credit balance due, and the next successful ping asks for it.
 */
#include "skype/skype_ping.h"

#include "core/diagnostic_log.h"
#include "skype/skype_text.h"

namespace dravenly {
namespace {

constexpr uintptr_t kPingTimerId = 1;
constexpr uint32_t kPingEveryMs = 10'000;
// An answer counts as overdue once a send is still unanswered and no text has come from Skype for
// 11 s since the last receipt.
constexpr uint32_t kPongDueMs = 11'000;

}  // namespace

SkypePing::SkypePing(SkypeLink& link, platform::MessageLoop& loop, SkypeLinkHooks& hooks)
    : link_(link), hooks_(hooks), loop_(loop) {
  // The window reacts only to this timer's ticks and returns 0 for every message.
  timer_window_ = loop_.CreateWindow([this](const platform::Message& message) {
    if (message.id == platform::kWmTimer && message.wparam == kPingTimerId) OnPingTimer();
    return intptr_t{0};
  });
  loop_.SetTimer(timer_window_, kPingTimerId, interval_ms_);
}

SkypePing::~SkypePing() {
  // Teardown errors are logged, so the destructor never throws.
  try {
    Close();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.Destroy raised exception: ") + error.what());
  }
}

void SkypePing::Close() {
  // Close can run twice, once directly and once from the destructor; the cleared handle makes the
  // second call do nothing.
  if (!timer_window_) return;
  loop_.KillTimer(timer_window_, kPingTimerId);
  loop_.DestroyWindow(timer_window_);
  timer_window_ = {};
}

void SkypePing::RegisterIn(SkypeDispatcher& dispatcher) {
  dispatcher.Register("SMS", [this](const std::string& rest) {
    const auto [id, property_and_value] = SplitKeyword(rest);
    // Only a STATUS of SENT_TO_SERVER marks the balance due, for example "SMS 42 STATUS
    // SENT_TO_SERVER".
    const auto [property, value] = SplitKeyword(property_and_value);
    if (property == "STATUS" && value == "SENT_TO_SERVER") credit_refresh_due_ = true;
  });
}

void SkypePing::SetInterval(uint32_t interval_ms) {
  interval_ms_ = interval_ms;
  loop_.SetTimer(timer_window_, kPingTimerId, interval_ms_);
}

void SkypePing::OnPingTimer() {
  if (GShuttingDown) return;
  // The waits below keep the loop running, so the next tick can come while
  // this one still waits for a hung Skype; nesting them would never end.
  if (in_ping_) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(in_ping_);
  try {
    Tick();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.OnPingTimer raised exception: ") + error.what());
  }
}

void SkypePing::Tick() {
  if (ping_count_ < 10) {
    ++ping_count_;
    WriteLog(2, "Logging first ten ping timer events: event no: " + std::to_string(ping_count_));
  }
  // The first tick came after 1 s; from here on the ticks come every 10 s.
  if (interval_ms_ != kPingEveryMs) SetInterval(kPingEveryMs);
  const LinkState& state = link_.State();
  // While an attach or the introduction holds the link, the tick does nothing.
  if (state.FAttaching || state.FIntroducing) return;
  // Sent after the last receipt; signed, as the tick wraps.
  const bool answer_owed = static_cast<int32_t>(state.last_send_tick - state.last_receive_tick) > 0;
  if (answer_owed && (link_.TicksSince(state.last_receive_tick) > kPongDueMs || !state.FAttached)) {
    WriteLog(2, "OnPingTimer: Didn't receive PONG from Skype in time - calling OnSkypePingFailed");
    // With no link, the next tick comes after 1 s, and that tick sets 10 s again.
    if (!state.FAttached) SetInterval(1000);
    OnSkypePingFailed();
    return;
  }
  if (ping_count_ <= 10) WriteLog(2, "Calling SendPingToSkype");
  if (SendPingToSkype()) {
    hooks_.Pinged();
  } else {
    WriteLog(2, "OnPingTimer: Unable to send PING to Skype - calling OnSkypePingFailed");
    OnSkypePingFailed();
  }
}

bool SkypePing::SendPingToSkype() {
  if (!link_.SendData("PING", SendMode::Quiet)) return false;
  link_.SendData("GET USERSTATUS");
  // The flag is cleared before the sends, so a send that throws does not ask for the balance again
  // on the next ping.
  if (credit_refresh_due_) {
    credit_refresh_due_ = false;
    link_.SendData("GET PROFILE PSTN_BALANCE_CURRENCY");
    link_.SendData("GET PROFILE PSTN_BALANCE");
  }
  return true;
}

void SkypePing::OnSkypePingFailed() {
  hooks_.PingFailed();
  // An attach that is already running further up the stack finishes on its own.
  if (link_.State().FAttaching) return;
  WriteLog(2, "PING Failed - reattaching");
  // A link that was up retries quickly on every tick while Skype runs.
  if (link_.AttachToSkype(link_.State().FHadAttached ? 100 : 60'000) && !GShuttingDown) hooks_.Introduce();
}

void SkypePing::StopAllTimers() {
  WriteLog(2, "TOmbrelSkypeHandler.StopAllTimers: start");
  // Unlike Close, this keeps the timer window.
  if (timer_window_) loop_.KillTimer(timer_window_, kPingTimerId);
  WriteLog(2, "TOmbrelSkypeHandler.StopAllTimers: finish");
}

}  // namespace dravenly
