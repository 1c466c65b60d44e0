#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/message_loop.h"

class QEventLoop;

namespace dravenly::app {

// The program's main loop on Qt's event loop, so the windows' events and the
// loop's messages are handled by one thread in one wait.
//
// The messages, timers and senders are the shared MessageLoop's; this backend
// only waits. A wait is a QEventLoop run until the loop's eventfd, a watched
// descriptor (each a QSocketNotifier) or the wait's time-out fires, so Qt's
// own events (paint, input, deferred deletes) are handled meanwhile as in
// any local event loop.
//
// When Qt runs a loop of its own instead (a modal dialog's exec(), a nested
// QEventLoop), the same notifiers, and a timer kept at the next message
// timer's deadline, handle the messages from inside it: posted and sent
// messages and timers keep coming while a dialog is open, as they do for
// the system the windows were written for.
//
// Needs a QCoreApplication (or QApplication) on the thread that creates it,
// which becomes the loop thread.
class QtMessageLoop final : public platform::MessageLoop {
 public:
  QtMessageLoop();
  ~QtMessageLoop() override;
  platform::Clock& clock() override { return clock_; }

  // Qt was told to exit (QCoreApplication::exit, as the session manager's end
  // may do): from then on none of Qt's loops waits any more. `on_qt_exit`
  // runs once, posted, so the program can end through its own shutdown.
  void SetQtExitHandler(std::function<void()> on_qt_exit) { on_qt_exit_ = std::move(on_qt_exit); }

 protected:
  void WaitForEvents(int timeout_ms) override;
  void WatchesChanged() override;

 private:
  // One of our own waits; they nest when a message's handler waits again.
  struct Wait {
    QEventLoop* loop;
    int loop_level;  // Qt's loop level inside this wait's QEventLoop
  };

  // The eventfd, a watched descriptor or the timer fired.
  void OnActivity();
  // Brings the notifiers in line with the watched descriptors.
  void SyncNotifiers();
  // Keeps `due_timer_` at the next message timer's deadline.
  void ArmDueTimer();
  static int CurrentLoopLevel();

  platform::SystemClock clock_;
  // Parent of the notifiers and timers: they go with the loop even when a
  // deferred delete is still pending.
  QObject owner_;
  QSocketNotifier* wake_notifier_ = nullptr;
  QTimer* due_timer_ = nullptr;
  std::map<int, QPointer<QSocketNotifier>> notifiers_;
  std::vector<Wait> waits_;
  std::function<void()> on_qt_exit_;
  bool qt_exit_reported_ = false;
};

}  // namespace dravenly::app
