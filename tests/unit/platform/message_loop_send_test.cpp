// Sending to the loop from other threads: every sender gets its own answer,
// also when there are more senders than slots, and a thread that took its
// slot sends without allocating (the sound channel sends in real time).
// A program of its own: it counts every allocation of its threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "platform/manual_message_loop.h"
#include "platform/message_loop.h"

namespace {
thread_local uint64_t allocations = 0;
}  // namespace

// Counting only: the sanitizers' own allocators stay in charge of the memory.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace dravenly::platform {
namespace {

template <typename Loop>
class MessageLoopSendTest : public ::testing::Test {
 protected:
  Loop loop_;
};
using Backends = ::testing::Types<PollMessageLoop, ManualMessageLoop>;
TYPED_TEST_SUITE(MessageLoopSendTest, Backends);

TYPED_TEST(MessageLoopSendTest, EverySenderGetsItsOwnAnswerAlsoBeyondTheSlots) {
  auto& loop = this->loop_;
  const WindowHandle window =
      loop.CreateWindow([](const Message& message) { return static_cast<intptr_t>(message.wparam * 2); });
  constexpr int kThreads = 24;  // more than there are slots
  constexpr int kSends = 200;
  std::atomic<int> wrong{0}, finished{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kSends; ++i) {
        const uintptr_t value = static_cast<uintptr_t>(t * 1000 + i);
        if (loop.Send(window, kWmUser, value) != static_cast<intptr_t>(value * 2)) ++wrong;
      }
      ++finished;
    });
  }
  // The manual loop's waits pass in virtual time: keep handling until done.
  while (finished != kThreads) loop.WaitProcessingMessages(10);
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(wrong, 0);
}

TYPED_TEST(MessageLoopSendTest, ALoopMayGoAsSoonAsItHasAnsweredItsSenders) {
  // The recorder's loop handles the sound channel's last message and is
  // destroyed at once, while the sending thread may still be on its way
  // out of Send (waking the loop after it published its message). Under a
  // thread sanitizer a sender touching the loop then is reported each time.
  for (int round = 0; round < 100; ++round) {
    auto loop = std::make_unique<TypeParam>();
    std::atomic<bool> handled{false};
    const WindowHandle window = loop->CreateWindow([&](const Message&) {
      handled = true;
      return intptr_t{7};
    });
    intptr_t answer = -1;
    std::thread sender([&answer, target = loop.get(), window] { answer = target->Send(window, kWmUser); });
    while (!handled) loop->ProcessMessages();
    loop.reset();
    sender.join();
    ASSERT_EQ(answer, 7) << round;
  }
}

// A loop that shows whether a sent message waits, and never handles one.
class IdleLoop final : public MessageLoop {
 public:
  using MessageLoop::HasQueuedMessages;
  Clock& clock() override { return clock_; }

 protected:
  void WaitForEvents(int) override {}

 private:
  SystemClock clock_;
};

TEST(MessageLoopSendCloseTest, SendersStillWaitingWhenTheLoopGoesGetZero) {
  // In a slot of its own, or through the queue when every slot is held.
  for (const bool beyond_the_slots : {false, true}) {
    SCOPED_TRACE(beyond_the_slots ? "beyond the slots" : "in its slot");
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> holders;
    for (int t = 0; beyond_the_slots && t < 16; ++t)
      holders.emplace_back([&] {
        MessageLoop::PrepareToSend();
        ++holding;
        while (!release) std::this_thread::yield();
      });
    while (holding != static_cast<int>(holders.size())) std::this_thread::yield();

    auto loop = std::make_unique<IdleLoop>();
    const WindowHandle window = loop->CreateWindow([](const Message&) { return intptr_t{7}; });
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&answer, target = loop.get(), window] { answer = target->Send(window, kWmUser); });
    while (!loop->HasQueuedMessages()) std::this_thread::yield();
    loop.reset();
    sender.join();
    EXPECT_EQ(answer, 0);
    release = true;
    for (auto& holder : holders) holder.join();
  }
}

TYPED_TEST(MessageLoopSendTest, SendingAllocatesNothingOnceTheThreadIsPrepared) {
  auto& loop = this->loop_;
  const WindowHandle window = loop.CreateWindow([](const Message& message) { return intptr_t(message.id); });
  std::atomic<bool> finished{false};
  uint64_t allocated = UINT64_MAX;
  std::thread sender([&] {
    MessageLoop::PrepareToSend();
    allocations = 0;
    for (int i = 0; i < 1000; ++i) loop.Send(window, kWmUser + 1);
    allocated = allocations;
    finished = true;
  });
  while (!finished) loop.WaitProcessingMessages(10);
  sender.join();
  EXPECT_EQ(allocated, 0u);
}

}  // namespace
}  // namespace dravenly::platform
