// Qt told to exit behind the program's back (the session manager's end): the
// program hears of it once and ends through its own shutdown. A program of
// its own: once Qt exits, no loop of this process waits again.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/qt_message_loop.h"

namespace dravenly::app {
namespace {

TEST(QtMessageLoop, QtsExitIsReportedOnceAndTheLoopStillEnds) {
  QtMessageLoop loop;
  int reported = 0;
  loop.SetQtExitHandler([&] {
    ++reported;
    loop.Quit(7);
  });
  loop.PostTask([] { QCoreApplication::exit(0); });
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(reported, 1);
}

}  // namespace
}  // namespace dravenly::app
