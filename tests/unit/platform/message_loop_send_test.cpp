// Sending to the loop from other threads (message_loop_send_checks.h), and
// senders still waiting when a loop goes. A program of its own: it counts
// every allocation of its threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "message_loop_send_checks.h"
#include "platform/manual_message_loop.h"
#include "platform/message_loop.h"

namespace dravenly::platform {
namespace testing {
INSTANTIATE_TYPED_TEST_SUITE_P(PollMessageLoop, MessageLoopSendChecks, PollMessageLoop);
INSTANTIATE_TYPED_TEST_SUITE_P(ManualMessageLoop, MessageLoopSendChecks, ManualMessageLoop);
}  // namespace testing

namespace {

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

}  // namespace
}  // namespace dravenly::platform
