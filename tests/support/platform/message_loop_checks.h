#pragma once

// Checks every MessageLoop backend must pass, whether it waits in real time
// or on a virtual clock. A test program instantiates them for its backends:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Poll, MessageLoopChecks, PollMessageLoop);

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/message_loop.h"

namespace dravenly::platform::testing {

struct LoopRecorder {
  std::vector<std::pair<uint32_t, uintptr_t>> seen;
  WindowProcedure Procedure() {
    return [this](const Message& message) {
      seen.emplace_back(message.id, message.wparam);
      return static_cast<intptr_t>(message.wparam * 2);
    };
  }
};

// A pipe closed with the test.
struct TestPipe {
  int fds[2] = {-1, -1};
  TestPipe() { EXPECT_EQ(pipe(fds), 0); }
  ~TestPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int read_end() const { return fds[0]; }
  void Put() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  void Take() const {
    char byte;
    EXPECT_EQ(read(fds[0], &byte, 1), 1);
  }
};

template <typename Loop>
class MessageLoopChecks : public ::testing::Test {
 protected:
  Loop loop_;
};
TYPED_TEST_SUITE_P(MessageLoopChecks);

TYPED_TEST_P(MessageLoopChecks, PostedMessagesKeepOrderAndDieWithTheirWindow) {
  auto& loop = this->loop_;
  LoopRecorder first, second;
  const WindowHandle a = loop.CreateWindow(first.Procedure());
  const WindowHandle b = loop.CreateWindow(second.Procedure());
  loop.Post(a, kWmUser, 1);
  loop.Post(b, kWmUser, 2);
  loop.Post(a, kWmUser + 1, 3);
  loop.SetTimer(b, 1, 10);
  loop.DestroyWindow(b);
  EXPECT_FALSE(loop.IsWindow(b));
  EXPECT_FALSE(loop.Post(b, kWmUser, 4));
  EXPECT_EQ(loop.Send(b, kWmUser, 5), 0);
  loop.WaitProcessingMessages(50);
  EXPECT_EQ(first.seen, (std::vector<std::pair<uint32_t, uintptr_t>>{{kWmUser, 1}, {kWmUser + 1, 3}}));
  EXPECT_TRUE(second.seen.empty());
  EXPECT_EQ(loop.Send(a, kWmUser, 21), 42);  // same thread: handled at once
}

TYPED_TEST_P(MessageLoopChecks, SendFromAnotherThreadWaitsForTheLoop) {
  auto& loop = this->loop_;
  std::atomic<bool> handled_on_loop_thread{false};
  const WindowHandle window = loop.CreateWindow([&](const Message& message) {
    handled_on_loop_thread = loop.IsLoopThread();
    return static_cast<intptr_t>(message.wparam + 1);
  });
  std::atomic<intptr_t> result{-1};
  std::thread sender([&] { result = loop.Send(window, kWmUser, 41); });
  // The sender blocks until the loop handles its message; with no timer set
  // a virtual-time loop waits for it in real time.
  while (result == -1) loop.WaitProcessingMessages(10);
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(handled_on_loop_thread);
}

TYPED_TEST_P(MessageLoopChecks, DestroyingTheWindowReleasesBlockedSenders) {
  auto& loop = this->loop_;
  const WindowHandle window = loop.CreateWindow([](const Message&) { return intptr_t{1}; });
  std::atomic<intptr_t> result{-1};
  std::thread sender([&] { result = loop.Send(window, kWmUser); });
  // Whether the sender queued its message before the window went or after,
  // it must come back with 0 instead of waiting forever.
  while (result == -1) {
    loop.DestroyWindow(window);
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(result, 0);
}

TYPED_TEST_P(MessageLoopChecks, RunWakesForPostsTimersDescriptorsAndQuit) {
  auto& loop = this->loop_;
  std::vector<std::string> events;
  TestPipe pipe;
  const WindowHandle window = loop.CreateWindow([&](const Message& message) {
    events.push_back(message.id == kWmTimer ? "timer" : "post");
    if (message.id == kWmTimer) {
      loop.KillTimer(message.window, message.wparam);
      pipe.Put();
    }
    return intptr_t{0};
  });
  loop.WatchReadable(pipe.read_end(), [&] {
    pipe.Take();
    events.push_back("readable");
    // Quit comes from another thread, as a signal handler's would.
    std::thread([&loop] { loop.Quit(7); }).join();
  });
  std::thread poster([&] { loop.Post(window, kWmUser); });
  poster.join();
  loop.SetTimer(window, 1, 20);
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(events, (std::vector<std::string>{"post", "timer", "readable"}));
  loop.Unwatch(pipe.read_end());
}

TYPED_TEST_P(MessageLoopChecks, AWaitEndsAtTheMessageThatEndsIt) {
  // Each handler posts the next message: the wait must stop after the first
  // and leave the second for later, so nothing is handled behind its back.
  auto& loop = this->loop_;
  LoopRecorder recorder;
  WindowHandle window;
  window = loop.CreateWindow([&](const Message& message) {
    recorder.seen.emplace_back(message.id, message.wparam);
    loop.Post(window, kWmUser, message.wparam + 1);
    return intptr_t{0};
  });
  std::thread([&] { loop.Post(window, kWmUser, 1); }).join();
  EXPECT_TRUE(loop.WaitUntil([&] { return !recorder.seen.empty(); }, 5'000, 10));
  EXPECT_EQ(recorder.seen, (std::vector<std::pair<uint32_t, uintptr_t>>{{kWmUser, 1}}));
  EXPECT_TRUE(loop.WaitUntil([&] { return recorder.seen.size() == 2; }, 5'000, 10));
  EXPECT_EQ(recorder.seen.back(), std::make_pair(kWmUser, uintptr_t{2}));
  loop.DestroyWindow(window);
}

TYPED_TEST_P(MessageLoopChecks, ADescriptorUnwatchedInItsCallbackIsLeftAlone) {
  // As the desktop does when its connection is lost: the descriptor stays
  // readable, but once unwatched its callback never runs again.
  auto& loop = this->loop_;
  TestPipe pipe;
  pipe.Put();
  int calls = 0;
  loop.WatchReadable(pipe.read_end(), [&] {
    ++calls;
    loop.Unwatch(pipe.read_end());
  });
  EXPECT_TRUE(loop.WaitUntil([&] { return calls > 0; }, 5'000, 10));
  loop.WaitProcessingMessages(30);
  EXPECT_EQ(calls, 1);
}

REGISTER_TYPED_TEST_SUITE_P(MessageLoopChecks, PostedMessagesKeepOrderAndDieWithTheirWindow,
                            SendFromAnotherThreadWaitsForTheLoop, DestroyingTheWindowReleasesBlockedSenders,
                            RunWakesForPostsTimersDescriptorsAndQuit, AWaitEndsAtTheMessageThatEndsIt,
                            ADescriptorUnwatchedInItsCallbackIsLeftAlone);

}  // namespace dravenly::platform::testing
