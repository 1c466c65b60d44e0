#pragma once

// Sending to a loop from other threads, for every MessageLoop backend: every
// sender gets its own answer, also when there are more senders than slots,
// and a thread that took its slot sends without allocating (the sound
// channel sends in real time). The program links counting_new.cpp and
// instantiates the checks for its backends:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Poll, MessageLoopSendChecks, PollMessageLoop);

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "counting_new.h"
#include "platform/message_loop.h"

namespace dravenly::platform::testing {

template <typename Loop>
class MessageLoopSendChecks : public ::testing::Test {
 protected:
  Loop loop_;
};
TYPED_TEST_SUITE_P(MessageLoopSendChecks);

TYPED_TEST_P(MessageLoopSendChecks, EverySenderGetsItsOwnAnswerAlsoBeyondTheSlots) {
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
  // A virtual-time loop's waits pass at once: keep handling until done.
  while (finished != kThreads) loop.WaitProcessingMessages(10);
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(wrong, 0);
}

TYPED_TEST_P(MessageLoopSendChecks, ALoopMayGoAsSoonAsItHasAnsweredItsSenders) {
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

TYPED_TEST_P(MessageLoopSendChecks, SendingAllocatesNothingOnceTheThreadIsPrepared) {
  auto& loop = this->loop_;
  const WindowHandle window = loop.CreateWindow([](const Message& message) { return intptr_t(message.id); });
  std::atomic<bool> finished{false};
  uint64_t allocated = UINT64_MAX;
  std::thread sender([&] {
    MessageLoop::PrepareToSend();
    ThreadAllocations() = 0;
    for (int i = 0; i < 1000; ++i) loop.Send(window, kWmUser + 1);
    allocated = ThreadAllocations();
    finished = true;
  });
  while (!finished) loop.WaitProcessingMessages(10);
  sender.join();
  EXPECT_EQ(allocated, 0u);
}

REGISTER_TYPED_TEST_SUITE_P(MessageLoopSendChecks, EverySenderGetsItsOwnAnswerAlsoBeyondTheSlots,
                            ALoopMayGoAsSoonAsItHasAnsweredItsSenders,
                            SendingAllocatesNothingOnceTheThreadIsPrepared);

}  // namespace dravenly::platform::testing
