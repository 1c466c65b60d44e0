/*
 * Runs the shared MessageLoopChecks suite against both loop types, then tests ManualMessageLoop's
 * virtual time. Advancing the loop fires each timer at every whole multiple of its period, and
 * KillTimer stops further firings. A wall-clock step moves the date returned by Now but leaves the
 * tick count alone.
 */
#include "platform/message_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "message_loop_checks.h"
#include "platform/manual_message_loop.h"

namespace dravenly::platform {
namespace testing {
INSTANTIATE_TYPED_TEST_SUITE_P(PollMessageLoop, MessageLoopChecks, PollMessageLoop);
INSTANTIATE_TYPED_TEST_SUITE_P(ManualMessageLoop, MessageLoopChecks, ManualMessageLoop);
}  // namespace testing

namespace {

using testing::LoopRecorder;

TEST(ManualMessageLoop, TimersRunInVirtualTime) {
  ManualMessageLoop loop;
  LoopRecorder recorder;
  const WindowHandle window = loop.CreateWindow(recorder.Procedure());
  const OleDate start = loop.clock().Now();
  ASSERT_TRUE(loop.SetTimer(window, 7, 45'000));
  ASSERT_TRUE(loop.SetTimer(window, 8, 300'000));

  // One millisecond short of timer 7's first 45,000 ms period, so nothing may fire yet.
  loop.AdvanceTime(44'999);
  EXPECT_TRUE(recorder.seen.empty());
  loop.AdvanceTime(1);
  EXPECT_EQ(recorder.seen, (std::vector<std::pair<uint32_t, uintptr_t>>{{kWmTimer, 7}}));

  // Brings the total to 300,000 ms. Timer 7 fires at 45, 90, 135, 180, 225 and 270 s, with 315 s
  // still ahead. Timer 8 fires once, exactly at 300 s.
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
      // Killing the timer first makes the clock step happen only once, at 1,000 ms.
      loop.KillTimer(message.window, message.wparam);
      loop.clock().StepWallClock(step);
      return intptr_t{0};
    });
    loop.SetTimer(stepper, 1, 1'000);
    // The predicate never holds, so WaitUntil runs out its 5,000 ms and returns false. The tick
    // count therefore shows exactly 5,000, while the date shows 5 s plus the step.
    EXPECT_FALSE(loop.WaitUntil([] { return false; }, 5'000, 10));
    EXPECT_EQ(TicksSince(loop.clock(), tick), 5'000u);
    EXPECT_NEAR(loop.clock().Now().SecondsSince(date), 5.0 + step, 0.001);
  }
}

}  // namespace
}  // namespace dravenly::platform
