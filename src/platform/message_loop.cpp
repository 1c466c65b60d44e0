#include "platform/message_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <span>
#include <system_error>

namespace dravenly::platform {

struct MessageLoop::SentMessage {
  std::mutex mutex;
  std::condition_variable handled;
  bool done = false;
  intptr_t result = 0;

  void Complete(intptr_t value) {
    std::lock_guard lock(mutex);
    result = value;
    done = true;
    handled.notify_one();
  }
};

// Idle -> Pending (the sender filled it) -> Handling (a loop took it) ->
// Done (the result is in) -> Idle (the sender read it).
//
// Ordering: the sender writes the message and the loop pointer, then stores
// Pending with release; a loop takes the slot with an acquiring exchange
// from Pending, so it reads the message the sender wrote. The loop writes
// the result, then stores Done with release and notifies; the sender waits
// with acquire until it reads Done, so it reads that result. The loop
// pointer is read once before the exchange only to skip other loops' slots
// cheaply, and checked again after it.
struct MessageLoop::SendSlot {
  enum State : uint32_t { kIdle, kPending, kHandling, kDone };
  std::atomic<bool> held{false};  // by one sending thread, for its life
  std::atomic<uint32_t> state{kIdle};
  std::atomic<MessageLoop*> loop{nullptr};
  Message message;
  intptr_t result = 0;

  void Finish(intptr_t value) {
    result = value;
    state.store(kDone, std::memory_order_release);
    state.notify_one();
  }
};

// Shared by every loop: a thread keeps its slot when it sends to another loop.
std::span<MessageLoop::SendSlot> MessageLoop::AllSendSlots() {
  static SendSlot slots[16];
  return slots;
}

MessageLoop::SendSlot* MessageLoop::ThisThreadsSendSlot() {
  struct Hold {
    SendSlot* slot = nullptr;
    ~Hold() {
      if (slot) slot->held.store(false, std::memory_order_release);
    }
  };
  thread_local Hold hold;
  for (SendSlot& slot : AllSendSlots()) {
    if (hold.slot) break;
    bool expected = false;
    if (slot.held.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) hold.slot = &slot;
  }
  return hold.slot;
}

class MessageLoop::Caller {
 public:
  explicit Caller(MessageLoop& loop) : loop_(loop) {
    loop_.callers_.fetch_add(1);
    open_ = !loop_.closing_.load();
  }
  ~Caller() { loop_.callers_.fetch_sub(1); }  // the caller's last touch of the loop
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  explicit operator bool() const { return open_; }

 private:
  MessageLoop& loop_;
  bool open_;
};

MessageLoop::MessageLoop()
    : loop_thread_(std::this_thread::get_id()), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "cannot create the loop's eventfd");
}

MessageLoop::~MessageLoop() {
  closing_.store(true);
  // A caller in flight has published its message and is about to wake the
  // loop: a few instructions and a write(). Spinning, not waiting on an
  // atomic: the caller's notify would come after its decrement, when this
  // memory may already be gone.
  while (callers_.load() != 0) std::this_thread::yield();
  ReleaseSenders({});
  {
    std::lock_guard lock(mutex_);
    for (auto& queued : queue_)
      if (queued.sent) queued.sent->Complete(0);
  }
  close(wake_fd_);
}

void MessageLoop::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_fd_, &one, sizeof one);
}

bool MessageLoop::TakeWake() {
  uint64_t count = 0;
  return read(wake_fd_, &count, sizeof count) == sizeof count;
}

WindowHandle MessageLoop::CreateWindow(WindowProcedure procedure) {
  std::lock_guard lock(mutex_);
  const WindowHandle handle{next_handle_++};
  windows_.emplace(handle, std::make_shared<WindowProcedure>(std::move(procedure)));
  return handle;
}

void MessageLoop::DestroyWindow(WindowHandle window) {
  ReleaseSenders(window);
  std::vector<SentMessage*> orphans;
  {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    std::erase_if(timers_, [window](const auto& entry) { return entry.first.first == window; });
    std::erase_if(queue_, [&](const QueuedMessage& queued) {
      if (queued.message.window != window) return false;
      if (queued.sent) orphans.push_back(queued.sent);
      return true;
    });
  }
  for (SentMessage* sent : orphans) sent->Complete(0);
}

bool MessageLoop::IsWindow(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(window);
}

bool MessageLoop::Post(WindowHandle window, uint32_t id, uintptr_t wparam, intptr_t lparam) {
  const Caller caller(*this);
  if (!caller) return false;
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(window)) return false;
    queue_.push_back({{window, id, wparam, lparam}, nullptr, {}});
  }
  Wake();
  return true;
}

void MessageLoop::PostTask(std::function<void()> task) {
  const Caller caller(*this);
  if (!caller) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({{}, nullptr, std::move(task)});
  }
  Wake();
}

intptr_t MessageLoop::Send(WindowHandle window, uint32_t id, uintptr_t wparam, intptr_t lparam) {
  const Message message{window, id, wparam, lparam};
  if (IsLoopThread()) return Dispatch(message);
  SendSlot* slot = ThisThreadsSendSlot();
  if (!slot) return SendThroughQueue(message);
  {
    const Caller caller(*this);
    if (!caller) return 0;
    slot->message = message;
    slot->loop.store(this, std::memory_order_release);
    // Counted first: a loop may take the message the moment it is pending.
    pending_sends_.fetch_add(1, std::memory_order_acq_rel);
    slot->state.store(SendSlot::kPending, std::memory_order_release);
    Wake();
  }
  // From here on only the slot, which outlives every loop: the loop may
  // answer and be destroyed before this thread runs again.
  for (uint32_t state; (state = slot->state.load(std::memory_order_acquire)) != SendSlot::kDone;)
    slot->state.wait(state, std::memory_order_acquire);
  const intptr_t result = slot->result;
  slot->state.store(SendSlot::kIdle, std::memory_order_relaxed);
  return result;
}

bool MessageLoop::ClaimSent(SendSlot& slot, WindowHandle window) {
  if (slot.loop.load(std::memory_order_acquire) != this) return false;
  uint32_t expected = SendSlot::kPending;
  if (!slot.state.compare_exchange_strong(expected, SendSlot::kHandling, std::memory_order_acq_rel))
    return false;
  // Only now is the slot's content this send's: it may have been read from
  // the thread's previous send to another loop, or be for another window.
  if (slot.loop.load(std::memory_order_acquire) != this || (window && slot.message.window != window)) {
    slot.state.store(SendSlot::kPending, std::memory_order_release);
    return false;
  }
  pending_sends_.fetch_sub(1, std::memory_order_acq_rel);
  return true;
}

void MessageLoop::HandleSentMessages() {
  if (pending_sends_.load(std::memory_order_acquire) == 0) return;
  for (SendSlot& slot : AllSendSlots())
    if (ClaimSent(slot)) slot.Finish(Dispatch(slot.message));
}

void MessageLoop::ReleaseSenders(WindowHandle window) {
  for (SendSlot& slot : AllSendSlots())
    if (ClaimSent(slot, window)) slot.Finish(0);
}

intptr_t MessageLoop::SendThroughQueue(const Message& message) {
  const WindowHandle window = message.window;
  SentMessage sent;
  {
    const Caller caller(*this);
    if (!caller) return 0;
    {
      std::lock_guard lock(mutex_);
      if (!windows_.contains(window)) return 0;
      queue_.push_back({message, &sent, {}});
    }
    Wake();
  }
  // Only `sent` from here on: the destructor answers what is still queued.
  std::unique_lock lock(sent.mutex);
  sent.handled.wait(lock, [&sent] { return sent.done; });
  return sent.result;
}

bool MessageLoop::SetTimer(WindowHandle window, uintptr_t timer_id, uint32_t interval_ms) {
  constexpr uint32_t kMinimumInterval = 10;
  interval_ms = std::max(interval_ms, kMinimumInterval);
  const uint64_t now = NowMs();
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(window)) return false;
    timers_[{window, timer_id}] = Timer{interval_ms, now + interval_ms};
  }
  Wake();  // a loop asleep until a later deadline must recompute it
  return true;
}

bool MessageLoop::KillTimer(WindowHandle window, uintptr_t timer_id) {
  std::lock_guard lock(mutex_);
  return timers_.erase({window, timer_id}) > 0;
}

void MessageLoop::WatchReadable(int fd, std::function<void()> on_readable) {
  {
    std::lock_guard lock(mutex_);
    watched_[fd] = std::make_shared<std::function<void()>>(std::move(on_readable));
  }
  WatchesChanged();
  Wake();
}

void MessageLoop::Unwatch(int fd) {
  {
    std::lock_guard lock(mutex_);
    watched_.erase(fd);
  }
  WatchesChanged();
  Wake();  // a loop asleep on the descriptor stops watching it
}

std::vector<int> MessageLoop::WatchedDescriptors() const {
  std::lock_guard lock(mutex_);
  std::vector<int> fds;
  for (const auto& [fd, callback] : watched_) fds.push_back(fd);
  return fds;
}

bool MessageLoop::HasQueuedMessages() const {
  if (pending_sends_.load(std::memory_order_acquire) > 0) return true;
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

uint64_t MessageLoop::NowMs() {
  const uint32_t tick = clock().TickCount();
  std::lock_guard lock(mutex_);
  if (!tick_started_) {
    tick_started_ = true;
    last_tick_ = tick;
  }
  elapsed_ms_ += TicksBetween(last_tick_, tick);
  last_tick_ = tick;
  return elapsed_ms_;
}

intptr_t MessageLoop::Dispatch(const Message& message) {
  std::shared_ptr<WindowProcedure> procedure;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(message.window);
    if (it == windows_.end()) return 0;
    procedure = it->second;  // keeps it alive if the window is destroyed meanwhile
  }
  return (*procedure)(message);
}

void MessageLoop::DispatchQueued() {
  HandleSentMessages();
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = queue_.size();  // what a handler posts now waits for the next pass
  }
  for (; count > 0; --count) {
    QueuedMessage queued;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      queued = queue_.front();
      queue_.pop_front();
    }
    if (queued.task) {
      queued.task();
      continue;
    }
    const intptr_t result = Dispatch(queued.message);
    if (queued.sent) queued.sent->Complete(result);
  }
}

void MessageLoop::DispatchDueTimers() {
  const uint64_t now = NowMs();
  std::vector<TimerKey> due;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, timer] : timers_)
      if (timer.due_ms <= now) due.push_back(key);
  }
  for (const TimerKey& key : due) {
    {
      std::lock_guard lock(mutex_);
      const auto it = timers_.find(key);
      if (it == timers_.end() || it->second.due_ms > now) continue;  // killed or reset meanwhile
      it->second.due_ms = now + it->second.interval_ms;
    }
    Dispatch({key.first, kWmTimer, key.second, 0});
  }
}

void MessageLoop::DispatchReadyDescriptors() {
  std::vector<pollfd> fds;
  for (int fd : WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
  for (const pollfd& entry : fds) {
    if (!(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::shared_ptr<std::function<void()>> callback;
    {
      std::lock_guard lock(mutex_);
      const auto it = watched_.find(entry.fd);
      if (it == watched_.end()) continue;
      callback = it->second;
    }
    (*callback)();
  }
}

int MessageLoop::MsUntilNextTimer() {
  const uint64_t now = NowMs();
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return -1;
  uint64_t next = UINT64_MAX;
  for (const auto& [key, timer] : timers_) next = std::min(next, timer.due_ms);
  return next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, INT_MAX));
}

void MessageLoop::ProcessMessages() {
  DispatchReadyDescriptors();
  DispatchQueued();
  DispatchDueTimers();
}

void MessageLoop::WaitProcessingMessages(uint32_t ms) {
  const uint64_t deadline = NowMs() + ms;
  ProcessMessages();  // what is due now goes first, even when no time passes
  HandleUntil(
      deadline, [] { return false; }, ms);
}

bool MessageLoop::WaitUntil(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t step_ms) {
  return HandleUntil(NowMs() + timeout_ms, done, step_ms);
}

bool MessageLoop::HandleUntil(uint64_t deadline, const std::function<bool()>& done, uint32_t step_ms) {
  step_ms = std::max(step_ms, 1u);
  // `done` is asked after every pass over the queue, not only once a step:
  // a message that ends the wait must not be followed by further ones.
  for (;;) {
    if (done()) return true;
    const uint64_t now = NowMs();
    if (now >= deadline) return false;
    int timeout = static_cast<int>(std::min<uint64_t>({deadline - now, step_ms, INT_MAX}));
    const int next_timer = MsUntilNextTimer();
    if (next_timer >= 0) timeout = std::min(timeout, next_timer);
    if (HasQueuedMessages()) timeout = 0;
    WaitForEvents(timeout);
    ProcessMessages();
  }
}

int MessageLoop::Run() {
  for (;;) {
    ProcessMessages();
    {
      std::lock_guard lock(mutex_);
      if (quit_) {
        quit_ = false;
        return quit_code_;
      }
    }
    WaitForEvents(HasQueuedMessages() ? 0 : MsUntilNextTimer());
  }
}

void MessageLoop::Quit(int code) {
  const Caller caller(*this);
  if (!caller) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    quit_code_ = code;
  }
  Wake();
}

}  // namespace dravenly::platform
