#include "app/qt_message_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <stdexcept>

namespace dravenly::app {

QtMessageLoop::QtMessageLoop() {
  if (!QCoreApplication::instance())
    throw std::logic_error("QtMessageLoop needs a QCoreApplication on its thread");
  wake_notifier_ = new QSocketNotifier(wake_fd(), QSocketNotifier::Read, &owner_);
  QObject::connect(wake_notifier_, &QSocketNotifier::activated, &owner_, [this] {
    TakeWake();
    OnActivity();
  });
  due_timer_ = new QTimer(&owner_);
  due_timer_->setSingleShot(true);
  due_timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(due_timer_, &QTimer::timeout, &owner_, [this] { OnActivity(); });
}

// The notifiers go with `owner_`, before the base class closes the eventfd.
QtMessageLoop::~QtMessageLoop() = default;

int QtMessageLoop::CurrentLoopLevel() {
  return QThread::currentThread()->loopLevel();
}

void QtMessageLoop::WaitForEvents(int timeout_ms) {
  SyncNotifiers();
  ArmDueTimer();
  QEventLoop loop;
  QTimer time_out;
  time_out.setSingleShot(true);
  time_out.setTimerType(Qt::PreciseTimer);
  if (timeout_ms >= 0) {
    QObject::connect(&time_out, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A zero time-out still lets Qt handle what is pending once.
    time_out.start(timeout_ms);
  }
  waits_.push_back({&loop, CurrentLoopLevel() + 1});
  const int code = loop.exec();
  waits_.pop_back();
  // -1: Qt exits, and will not wait for anything again.
  if (code == -1 && !qt_exit_reported_) {
    qt_exit_reported_ = true;
    if (on_qt_exit_) PostTask(on_qt_exit_);
  }
  // The caller handles messages next, and a handler may open a dialog whose
  // loop must then deliver the timers.
  ArmDueTimer();
}

void QtMessageLoop::OnActivity() {
  // Inside one of our waits: end it, and the waiting code handles the
  // messages (it checks its condition between passes, so nothing is handled
  // behind its back).
  if (!waits_.empty() && waits_.back().loop_level == CurrentLoopLevel()) {
    waits_.back().loop->quit();
    return;
  }
  // A loop of Qt's own runs (a modal dialog, a nested QEventLoop): handle
  // the messages here.
  ProcessMessages();
  SyncNotifiers();
  ArmDueTimer();
}

void QtMessageLoop::WatchesChanged() {
  // From another thread the wake-up that follows brings the loop thread here.
  if (IsLoopThread()) SyncNotifiers();
}

void QtMessageLoop::SyncNotifiers() {
  const std::vector<int> fds = WatchedDescriptors();
  for (auto it = notifiers_.begin(); it != notifiers_.end();) {
    if (std::find(fds.begin(), fds.end(), it->first) != fds.end()) {
      ++it;
      continue;
    }
    // Disabled now, so Qt stops polling a descriptor that may be closed next;
    // deleted later, since this may run inside that notifier's own signal.
    if (QSocketNotifier* notifier = it->second) {
      notifier->setEnabled(false);
      notifier->deleteLater();
    }
    it = notifiers_.erase(it);
  }
  for (int fd : fds) {
    if (notifiers_.contains(fd)) continue;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &owner_);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner_, [this] { OnActivity(); });
    notifiers_.emplace(fd, notifier);
  }
}

void QtMessageLoop::ArmDueTimer() {
  const int ms = MsUntilNextTimer();
  if (ms < 0)
    due_timer_->stop();
  else
    due_timer_->start(ms);
}

}  // namespace dravenly::app
