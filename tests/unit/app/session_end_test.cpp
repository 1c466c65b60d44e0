#include "app/session_end.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace dravenly::app {
namespace {

// The session's final quit ends the program through its own shutdown, and
// leaves Qt's loops running for it: a loop entered afterwards (the shutdown's
// own waits) still waits.
TEST(SessionEndWatcher, TheSessionsQuitRunsTheShutdownAndLeavesQtRunning) {
  int ends = 0;
  {
    SessionEndWatcher watcher(
        *qApp, [] {}, [&ends] { ++ends; });
    // What QCoreApplication::quit() does while Qt's own exec() runs.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(ends, 1);

    QEventLoop later;
    bool timer_ran = false;
    QTimer::singleShot(30, &later, [&] {
      timer_ran = true;
      later.quit();
    });
    later.exec();
    EXPECT_TRUE(timer_ran) << "Qt's loops were ended under the program";
  }
  // Gone with the watcher.
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace dravenly::app
