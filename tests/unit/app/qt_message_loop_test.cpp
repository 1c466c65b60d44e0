/*
 * Runs the shared message-loop checks on QtMessageLoop, then checks it while Qt's own loops hold
 * control. A plain QEventLoop stands in for a modal dialog; it is opened either from a window's
 * message handler or from a Qt event delivered during WaitUntil. While it runs, a cross-thread
 * post and send, a timer and a readable pipe must all still reach the loop's handlers. A last test
 * checks that Qt's zero-delay timers and deferred deletes run while the loop waits.
 */
#include "app/qt_message_loop.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "message_loop_checks.h"

namespace dravenly::platform::testing {
// Runs every check in the shared MessageLoopChecks suite against app::QtMessageLoop.
INSTANTIATE_TYPED_TEST_SUITE_P(QtMessageLoop, MessageLoopChecks, app::QtMessageLoop);
}  // namespace dravenly::platform::testing

namespace dravenly::app {
namespace {

using platform::kWmTimer;
using platform::kWmUser;
using platform::Message;
using platform::WindowHandle;
using platform::testing::TestPipe;

// Where a modal dialog's loop (here a plain QEventLoop) is started from.
enum class OpenedFrom { kMessageHandler, kQtEventDuringAWait };

// The parameter picks where run_dialog is entered, so both paths into a nested Qt loop are
// covered.
class QtMessageLoopInQtsOwnLoop : public ::testing::TestWithParam<OpenedFrom> {};

TEST_P(QtMessageLoopInQtsOwnLoop, PostsSendsTimersAndDescriptorsKeepComing) {
  QtMessageLoop loop;
  QEventLoop dialog;
  bool dialog_ran = false;
  std::vector<std::string> events;
  TestPipe pipe;
  std::thread sender;
  // Starts at -1, which no handler returns, so the later WaitUntil can tell when Send has come
  // back.
  std::atomic<intptr_t> answer{-1};
  WindowHandle window;
  const auto run_dialog = [&] {
    dialog_ran = true;
    // Everything comes while the dialog's loop runs.
    QTimer::singleShot(0, &dialog, [&] {
      // Armed inside the dialog's loop, so it can only fire if timers reach the loop through a
      // foreign QEventLoop.
      loop.SetTimer(window, 1, 20);
      sender = std::thread([&] {
        loop.Post(window, kWmUser);
        // Blocks the sender thread until the handler returns 5 for kWmUser + 1.
        answer = loop.Send(window, kWmUser + 1);
      });
    });
    // A deadline, so a loop that delivers nothing fails instead of hanging.
    QTimer::singleShot(10'000, &dialog, &QEventLoop::quit);
    dialog.exec();
  };
  window = loop.CreateWindow([&](const Message& message) {
    switch (message.id) {
      case kWmUser:
        events.push_back("post");
        break;
      case kWmUser + 1:
        events.push_back("sent");
        return intptr_t{5};
      case kWmUser + 2:
        run_dialog();
        break;
      case kWmTimer:
        events.push_back("timer");
        // Killing the timer keeps it to one "timer" event. Putting a byte in the pipe only now
        // makes "readable" always come after it.
        loop.KillTimer(message.window, message.wparam);
        pipe.Put();
        break;
    }
    return intptr_t{0};
  });
  loop.WatchReadable(pipe.read_end(), [&] {
    pipe.Take();
    events.push_back("readable");
    // Quitting here ends dialog.exec(), so run_dialog returns once all four events have arrived.
    dialog.quit();
  });
  if (GetParam() == OpenedFrom::kMessageHandler)
    loop.Post(window, kWmUser + 2);
  else
    QTimer::singleShot(0, &dialog, run_dialog);

  EXPECT_TRUE(loop.WaitUntil([&] { return dialog_ran; }, 5'000, 10));
  // Answered inside the dialog; should it not be, the join must not hang.
  EXPECT_EQ(answer, 5);
  loop.WaitUntil([&] { return answer != -1; }, 5'000, 10);
  if (sender.joinable()) sender.join();
  // The four events are post and sent (in either order), then timer, then readable.
  ASSERT_EQ(events.size(), 4u);
  // The other thread's post and send may come in either order.
  EXPECT_TRUE(std::is_permutation(events.begin(), events.begin() + 2,
                                  std::vector<std::string>{"post", "sent"}.begin()));
  EXPECT_EQ(events[2], "timer");
  EXPECT_EQ(events[3], "readable");
  loop.Unwatch(pipe.read_end());
}

INSTANTIATE_TEST_SUITE_P(OpenedFrom, QtMessageLoopInQtsOwnLoop,
                         ::testing::Values(OpenedFrom::kMessageHandler, OpenedFrom::kQtEventDuringAWait),
                         [](const auto& info) {
                           return info.param == OpenedFrom::kMessageHandler ? "MessageHandler"
                                                                            : "QtEventDuringAWait";
                         });

TEST(QtMessageLoop, QtsEventsAndDeferredDeletesRunWhileTheLoopWaits) {
  QtMessageLoop loop;
  bool ran = false;
  // A Qt timer with no QtMessageLoop involvement; only WaitUntil's waiting can let it run.
  QTimer::singleShot(0, [&] { ran = true; });
  EXPECT_TRUE(loop.WaitUntil([&] { return ran; }, 5'000, 10));

  // Deleted later from the program's code, and from one of Qt's events.
  QPointer<QObject> from_code = new QObject;
  from_code->deleteLater();
  QPointer<QObject> from_event;
  QTimer::singleShot(0, [&] {
    from_event = new QObject;
    from_event->deleteLater();
  });
  ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  // QPointer turns null once its object is deleted, so this holds only after both deleteLater
  // calls have been carried out during the wait.
  EXPECT_TRUE(loop.WaitUntil([&] { return ran && from_code.isNull() && from_event.isNull(); }, 5'000, 10));
}

}  // namespace
}  // namespace dravenly::app
