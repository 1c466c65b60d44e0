#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/message_loop.h"
#include "platform/processes.h"

namespace dravenly::platform {
namespace {

// A stop request reaches the loop as an event, in order, and kills nothing.
TEST(StopSignals, EachStopSignalArrivesOnTheLoopOnce) {
  StopSignals signals;
  ASSERT_GE(signals.fd(), 0);
  PollMessageLoop loop;
  std::vector<int> taken;
  loop.WatchReadable(signals.fd(), [&] {
    while (const int signal = signals.Take()) taken.push_back(signal);
  });
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    ASSERT_EQ(raise(signal), 0);
    loop.WaitUntil([&] { return !taken.empty() && taken.back() == signal; }, 2000, 10);
  }
  loop.Unwatch(signals.fd());
  EXPECT_EQ(taken, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
  EXPECT_EQ(signals.Take(), 0);
}

// What the program blocks for itself is not passed on: a program it starts
// (Skype, a browser) must still stop on Ctrl+C or SIGTERM.
TEST(StopSignals, AProgramStartedMeanwhileBlocksNoSignal) {
  StopSignals signals;
  ASSERT_GE(signals.fd(), 0);
  EXPECT_EQ(RunProcess("grep", {"-qE", "^SigBlk:[[:space:]]+0+$", "/proc/self/status"}), 0);
}

// One that comes while the program ends is dropped, not delivered as a kill.
TEST(StopSignals, APendingSignalDiesWithTheWatcher) {
  {
    StopSignals signals;
    ASSERT_EQ(raise(SIGTERM), 0);
  }
  SUCCEED();
}

}  // namespace
}  // namespace dravenly::platform
