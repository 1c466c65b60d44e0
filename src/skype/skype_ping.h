#pragma once

#include <cstdint>

#include "platform/message_loop.h"
#include "skype/skype_dispatcher.h"
#include "skype/skype_link.h"

namespace dravenly {

// The ping that keeps the link alive: every second until its first tick,
// then every ten, it sends PING; when Skype sent nothing for 11 seconds
// after our last text, or the link is down, it attaches again. The credit
// balance goes with the ping once at start and after every SMS sent.
class SkypePing {
 public:
  SkypePing(SkypeLink& link, platform::MessageLoop& loop, SkypeLinkHooks& hooks);
  ~SkypePing();
  SkypePing(const SkypePing&) = delete;
  SkypePing& operator=(const SkypePing&) = delete;

  // The SMS notifications that make the balance due again.
  void RegisterIn(SkypeDispatcher& dispatcher);

  void OnPingTimer();
  bool SendPingToSkype();
  void OnSkypePingFailed();
  void StopAllTimers();
  // Stops the timer for good and frees its window.
  void Close();

  int FPingCount() const { return ping_count_; }
  // The balance is asked for again with the next ping (credit was spent).
  void CreditRefreshDue() { credit_refresh_due_ = true; }

 private:
  void SetInterval(uint32_t interval_ms);
  // The ping's own work, once no earlier tick still runs.
  void Tick();

  SkypeLink& link_;
  SkypeLinkHooks& hooks_;
  platform::MessageLoop& loop_;
  platform::WindowHandle timer_window_;
  uint32_t interval_ms_ = 1000;
  bool in_ping_ = false;
  int ping_count_ = 0;
  bool credit_refresh_due_ = true;
};

}  // namespace dravenly
