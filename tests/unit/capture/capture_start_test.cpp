#include "capture/capture_start.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/brellow_ramp.h"
#include "capture/rec_mon_channel.h"
#include "conveyor_fixture.h"

namespace dravenly {
namespace {

using namespace conveyor;

class CaptureStartTest : public ConveyorTest {
 protected:
  CaptureStartTest() { RemoveRecord(); }
  ~CaptureStartTest() override { RemoveRecord(); }
  static void RemoveRecord() {
    platform::SharedMemory::Remove(rec_mon::kMappingName);
    platform::NamedMutex::Remove(rec_mon::kMutexName);
  }
};

// A copy that died mid-call with the recording signal on, its reader running
// and a recording shown, killed while holding the record's lock: the next
// start clears all three and touches nothing else.
TEST_F(CaptureStartTest, FlagsLeftByAKilledCopyAreClearedAtTheNextStart) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    TBrellowOnRamp on_ramp;
    on_ramp.StartRecSignal();
    on_ramp.SetRecSignalActive(true);
    TConveyorOffRamp conveyor;
    conveyor.SetRecordingScope(true, true);
    conveyor.SetReaderActive(true);
    TRecMonChannel channel;
    channel.PublishRecorderStart("/calls/a.mp3", MemoryErrorOnStart::Clear);
    channel.Lock();
    channel.Record().SetRecordingActive(true);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();  // killed here, the record's lock held
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  ResetCaptureStateAtStart();

  TBrellowOnRamp on_ramp;
  EXPECT_FALSE(on_ramp.RecSignalActive());
  EXPECT_EQ(on_ramp.RecSignalCounter(), 1);
  EXPECT_EQ(header()[kReaderActiveAt], 0);
  EXPECT_EQ(header()[kRecordSelfAt], 1);  // the scope is the next recording's business
  const auto record = TRecMonChannel().Copy(1000);
  ASSERT_TRUE(record && record->consistent);
  EXPECT_FALSE(record->View().RecordingActive());
  EXPECT_EQ(record->View().FileName(), "/calls/a.mp3");
}

}  // namespace
}  // namespace dravenly
