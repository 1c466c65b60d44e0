#include "platform/message_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/manual_message_loop.h"

namespace dravenly::platform {
namespace {

struct Recorder {
  std::vector<std::pair<uint32_t, uintptr_t>> seen;
  WindowProcedure Procedure() {
    return [this](const Message& message) {
      seen.emplace_back(message.id, message.wparam);
      return static_cast<intptr_t>(message.wparam * 2);
    };
  }
};

TEST(ManualMessageLoop, TimersRunInVirtualTime) {
  ManualMessageLoop loop;
  Recorder recorder;
  const WindowHandle window = loop.CreateWindow(recorder.Procedure());
  const OleDate start = loop.clock().Now();
  ASSERT_TRUE(loop.SetTimer(window, 7, 45'000));
  ASSERT_TRUE(loop.SetTimer(window, 8, 300'000));

  loop.AdvanceTime(44'999);
  EXPECT_TRUE(recorder.seen.empty());
  loop.AdvanceTime(1);
  EXPECT_EQ(recorder.seen, (std::vector<std::pair<uint32_t, uintptr_t>>{{kWmTimer, 7}}));

  loop.AdvanceTime(300'000 - 45'000);
  const auto count = [&](uintptr_t id) {
    return std::count(recorder.seen.begin(), recorder.seen.end(), std::make_pair(kWmTimer, id));
  };
  EXPECT_EQ(count(7), 6);  // 45, 90, ... 270 s
  EXPECT_EQ(count(8), 1);
  EXPECT_NEAR(loop.clock().Now().SecondsSince(start), 300.0, 0.001);

  EXPECT_TRUE(loop.KillTimer(window, 7));
  recorder.seen.clear();
  loop.AdvanceTime(100'000);
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(ManualMessageLoop, AWallClockStepMovesTheDateButNotTheTick) {
  for (const double step : {-3600.0, 3600.0}) {
    ManualMessageLoop loop;
    const OleDate date = loop.clock().Now();
    const uint32_t tick = loop.clock().TickCount();
    const WindowHandle stepper = loop.CreateWindow([&](const Message& message) {
      loop.KillTimer(message.window, message.wparam);
      loop.clock().StepWallClock(step);
      return intptr_t{0};
    });
    loop.SetTimer(stepper, 1, 1'000);
    EXPECT_FALSE(loop.WaitUntil([] { return false; }, 5'000, 10));
    EXPECT_EQ(TicksSince(loop.clock(), tick), 5'000u);
    EXPECT_NEAR(loop.clock().Now().SecondsSince(date), 5.0 + step, 0.001);
  }
}

TEST(ManualMessageLoop, PostedMessagesKeepOrderAndDieWithTheirWindow) {
  ManualMessageLoop loop;
  Recorder first, second;
  const WindowHandle a = loop.CreateWindow(first.Procedure());
  const WindowHandle b = loop.CreateWindow(second.Procedure());
  loop.Post(a, kWmUser, 1);
  loop.Post(b, kWmUser, 2);
  loop.Post(a, kWmUser + 1, 3);
  loop.SetTimer(b, 1, 10);
  loop.DestroyWindow(b);
  EXPECT_FALSE(loop.Post(b, kWmUser, 4));
  EXPECT_EQ(loop.Send(b, kWmUser, 5), 0);
  loop.AdvanceTime(100);
  EXPECT_EQ(first.seen, (std::vector<std::pair<uint32_t, uintptr_t>>{{kWmUser, 1}, {kWmUser + 1, 3}}));
  EXPECT_TRUE(second.seen.empty());
  EXPECT_EQ(loop.Send(a, kWmUser, 21), 42);  // same thread: handled at once
}

TEST(ManualMessageLoop, SendFromAnotherThreadWaitsForTheLoop) {
  ManualMessageLoop loop;
  std::atomic<bool> handled_on_loop_thread{false};
  const WindowHandle window = loop.CreateWindow([&](const Message& message) {
    handled_on_loop_thread = loop.IsLoopThread();
    return static_cast<intptr_t>(message.wparam + 1);
  });
  std::atomic<intptr_t> result{-1};
  std::thread sender([&] { result = loop.Send(window, kWmUser, 41); });
  // The sender blocks until the loop handles its message; with no timer set
  // the manual loop waits for it in real time.
  while (result == -1) loop.WaitProcessingMessages(10);
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(handled_on_loop_thread);
}

TEST(ManualMessageLoop, DestroyingTheWindowReleasesBlockedSenders) {
  ManualMessageLoop loop;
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

TEST(PollMessageLoop, WakesForPostsTimersAndDescriptors) {
  PollMessageLoop loop;
  std::vector<std::string> events;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const WindowHandle window = loop.CreateWindow([&](const Message& message) {
    events.push_back(message.id == kWmTimer ? "timer" : "post");
    if (message.id == kWmTimer) {
      loop.KillTimer(message.window, message.wparam);
      [[maybe_unused]] auto ignored = write(pipe_fds[1], "x", 1);
    }
    return intptr_t{0};
  });
  loop.WatchReadable(pipe_fds[0], [&] {
    char byte;
    [[maybe_unused]] auto ignored = read(pipe_fds[0], &byte, 1);
    events.push_back("readable");
    loop.Quit(7);
  });
  std::thread poster([&] { loop.Post(window, kWmUser); });
  poster.join();
  loop.SetTimer(window, 1, 20);
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(events, (std::vector<std::string>{"post", "timer", "readable"}));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
}  // namespace dravenly::platform
