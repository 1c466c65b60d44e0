// The sending checks on the Qt loop: a program of its own, since it counts
// every allocation of its threads.
#include <gtest/gtest.h>

#include "app/qt_message_loop.h"
#include "message_loop_send_checks.h"

namespace dravenly::platform::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(QtMessageLoop, MessageLoopSendChecks, app::QtMessageLoop);
}  // namespace dravenly::platform::testing
