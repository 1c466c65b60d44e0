#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace dravenly::platform {

// A message target of the loop. Its own type, so that it is never mixed up
// with a window on the desktop (DesktopWindow), which is also a number.
class WindowHandle {
 public:
  constexpr WindowHandle() = default;  // no window
  constexpr explicit WindowHandle(uint32_t value) : value_(value) {}
  constexpr uint32_t value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  friend constexpr auto operator<=>(WindowHandle, WindowHandle) = default;

 private:
  uint32_t value_ = 0;
};

// Message numbers the loop itself produces or that the program's windows
// share with the system they were written for.
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmUser = 0x0400;

struct Message {
  WindowHandle window;
  uint32_t id = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

using WindowProcedure = std::function<intptr_t(const Message&)>;

// The main thread's message loop: message targets ("windows") with a
// procedure, posted and sent messages, timers and watched descriptors, all
// timed by the loop's clock.
//
// Post may be called from any thread. Send from the loop's own thread calls
// the procedure at once; from another thread it blocks until the loop thread
// has handled the message (before any posted one), so a loop that waits for
// such a thread must keep processing messages. A sending thread waits in a
// slot of its own, taken at its first Send and kept for its life: sending
// allocates nothing and takes no lock the loop holds, so a real-time thread
// may send. Timers are low priority: a due timer is delivered (once, however
// late) after the queued messages.
//
// Backends differ only in how they wait: the poll() backend sleeps in the
// kernel; the manual backend advances a virtual clock to the next deadline.
// Every backend is woken through the loop's own eventfd.
//
// Another thread may still be inside Post, PostTask, Send or Quit (waking
// the loop after its message was taken) when the loop thread destroys the
// loop: the destructor waits for such callers, and one that comes while the
// loop is closing gets false or 0 and leaves the loop alone.
class MessageLoop {
 public:
  virtual ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  virtual Clock& clock() = 0;

  WindowHandle CreateWindow(WindowProcedure procedure);
  // Kills the window's timers; messages still queued for it are dropped and
  // threads blocked sending to it get 0.
  void DestroyWindow(WindowHandle window);
  bool IsWindow(WindowHandle window) const;

  // False when there is no such window.
  bool Post(WindowHandle window, uint32_t id, uintptr_t wparam = 0, intptr_t lparam = 0);
  // The procedure's result; 0 when there is no such window.
  intptr_t Send(WindowHandle window, uint32_t id, uintptr_t wparam = 0, intptr_t lparam = 0);

  // Runs `task` on the loop thread in message order (any thread).
  void PostTask(std::function<void()> task);

  // Delivers kWmTimer with wparam = timer_id every interval_ms (at least
  // 10 ms); setting an existing timer restarts it.
  bool SetTimer(WindowHandle window, uintptr_t timer_id, uint32_t interval_ms);
  bool KillTimer(WindowHandle window, uintptr_t timer_id);

  // Calls `on_readable` on the loop thread whenever `fd` has data.
  void WatchReadable(int fd, std::function<void()> on_readable);
  void Unwatch(int fd);

  // Handles what is queued, ready or due now, then returns.
  void ProcessMessages();
  // Waits `ms` on the loop's clock while handling messages and timers.
  void WaitProcessingMessages(uint32_t ms);
  // Handles messages in steps of `step_ms` until `done` holds or `timeout_ms`
  // has passed on the monotonic tick (a step of the wall clock neither
  // stretches nor cuts it); `done` is asked before the first step, so a wait
  // that need not happen handles nothing. Returns `done()`.
  bool WaitUntil(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t step_ms);
  // Handles messages until Quit; returns the quit code.
  int Run();
  // Makes Run return after the current message (any thread).
  void Quit(int code = 0);

  bool IsLoopThread() const { return std::this_thread::get_id() == loop_thread_; }
  // Takes the calling thread's send slot now: taking it allocates once, so a
  // real-time thread calls this as it starts, before its first Send.
  static void PrepareToSend() { ThisThreadsSendSlot(); }

 protected:
  MessageLoop();
  // Blocks until a wake-up (wake_fd() readable), a watched descriptor is
  // ready, or `timeout_ms` passes (-1: no time-out). Called on the loop
  // thread without the lock held.
  virtual void WaitForEvents(int timeout_ms) = 0;
  // The eventfd that other threads write to wake the loop.
  int wake_fd() const { return wake_fd_; }
  // True when a wake-up came since the last look (and takes it).
  bool TakeWake();
  // Descriptors to watch, for the backends' waits.
  std::vector<int> WatchedDescriptors() const;
  // True when a posted or sent message is waiting.
  bool HasQueuedMessages() const;
  // Milliseconds until the next timer is due, or -1 when none is set.
  int MsUntilNextTimer();
  // Called on the calling thread after WatchReadable or Unwatch changed the
  // watched descriptors, so a backend that keeps its own watches (Qt's
  // socket notifiers) drops one before its descriptor can be closed.
  virtual void WatchesChanged() {}

 private:
  struct SendSlot;
  static std::span<SendSlot> AllSendSlots();
  // The calling thread's slot; nullptr when every slot is held.
  static SendSlot* ThisThreadsSendSlot();
  // Takes the message waiting in `slot` for this loop (and, when `window` is
  // set, for that window); false when there is none.
  bool ClaimSent(SendSlot& slot, WindowHandle window = {});
  // Answers the senders whose messages wait for this loop with the
  // procedure's result; ReleaseSenders answers 0 to those sending to
  // `window` (to any window when unset).
  void HandleSentMessages();
  void ReleaseSenders(WindowHandle window);
  // More sending threads than slots: the message goes through the queue.
  intptr_t SendThroughQueue(const Message& message);
  // Interrupts WaitForEvents; any thread.
  void Wake();
  // Marks a call from any thread as in flight for the destructor.
  class Caller;

  struct SentMessage;
  struct QueuedMessage {
    Message message;
    SentMessage* sent = nullptr;  // a cross-thread Send waiting for its result
    std::function<void()> task;   // set for PostTask; the message is unused then
  };
  struct Timer {
    uint32_t interval_ms;
    uint64_t due_ms;
  };
  using TimerKey = std::pair<WindowHandle, uintptr_t>;

  uint64_t NowMs();
  intptr_t Dispatch(const Message& message);
  void DispatchQueued();
  void DispatchDueTimers();
  void DispatchReadyDescriptors();
  // The one wait: handles messages as they come, sleeping at most `step_ms`
  // at a time, until `done` holds (true) or the loop's monotonic time reaches
  // `deadline` (false).
  bool HandleUntil(uint64_t deadline, const std::function<bool()>& done, uint32_t step_ms);

  std::thread::id loop_thread_;
  mutable std::mutex mutex_;
  std::map<WindowHandle, std::shared_ptr<WindowProcedure>> windows_;
  uint32_t next_handle_ = 1;
  std::deque<QueuedMessage> queue_;
  std::map<TimerKey, Timer> timers_;
  std::map<int, std::shared_ptr<std::function<void()>>> watched_;
  std::atomic<uint32_t> pending_sends_{0};  // slots waiting for this loop
  // Set by the destructor before it waits for `callers_` to reach 0; both
  // sides use seq_cst, so a caller either sees the loop closing or is seen.
  std::atomic<bool> closing_{false};
  std::atomic<uint32_t> callers_{0};
  int wake_fd_ = -1;
  bool quit_ = false;
  int quit_code_ = 0;
  uint32_t last_tick_ = 0;
  uint64_t elapsed_ms_ = 0;
  bool tick_started_ = false;
};

// The loop for headless tools and the Skype peer: sleeps in poll().
class PollMessageLoop final : public MessageLoop {
 public:
  PollMessageLoop() = default;
  Clock& clock() override { return clock_; }

 protected:
  void WaitForEvents(int timeout_ms) override;

 private:
  SystemClock clock_;
};

}  // namespace dravenly::platform
