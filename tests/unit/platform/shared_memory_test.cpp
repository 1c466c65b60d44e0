/*
 * Checks a named shared memory block and a named cross-process mutex across forked processes. A
 * child sees and changes the parent's bytes, and the object has owner-only permissions and is gone
 * after Remove. A mutex whose holder exits still locked reports AcquiredAbandoned once and then
 * plain Acquired, and a mutex held elsewhere times out. Several processes opening the same mutex
 * at once still serialize a shared counter. Each child reports through its exit status, and each
 * test removes the objects it named.
 */
#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace dravenly::platform {
namespace {

// Unique per test run so parallel runs never meet.
std::string UniqueName(const char* what) {
  // The parent's pid makes names such as "map-1234"; they are built before fork, so the children
  // inherit the same string and meet the parent's objects.
  return std::string(what) + "-" + std::to_string(getpid());
}

// The exit code of a child that exited, or -1 when it ended another way (a signal), so an expected
// 0 also fails on a crash.
int WaitForChild(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SharedMemory, SecondProcessSeesTheSameBytes) {
  const std::string name = UniqueName("map");
  // The name is fresh for this run, so this open has to be the one that creates it.
  SharedMemory memory = SharedMemory::OpenOrCreate(name, 4096);
  EXPECT_TRUE(memory.created());
  std::strcpy(static_cast<char*>(memory.data()), "from parent");

  const pid_t child = fork();
  if (child == 0) {
    // Opening by name, not only through what fork copied, checks lookup; created() has to be false
    // for an object that already exists.
    auto other = SharedMemory::OpenExisting(name, 4096);
    const bool seen =
        other && !other->created() && std::strcmp(static_cast<char*>(other->data()), "from parent") == 0;
    if (other) std::strcpy(static_cast<char*>(other->data()), "from child");
    // _exit runs no atexit handlers in the child, so only the status reaches the parent.
    _exit(seen ? 0 : 1);
  }
  EXPECT_EQ(WaitForChild(child), 0);
  EXPECT_STREQ(static_cast<char*>(memory.data()), "from child");

  struct stat info {};
  // The object is looked up under /dev/shm with SharedObjectName(name) and must be readable and
  // writable by its owner only (0600).
  ASSERT_EQ(stat(("/dev/shm" + SharedObjectName(name)).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  SharedMemory::Remove(name);
  EXPECT_FALSE(SharedMemory::OpenExisting(name, 4096));
}

TEST(NamedMutex, OwnerThatDiesLeavesItAbandonedThenUsable) {
  const std::string name = UniqueName("abandoned");
  NamedMutex mutex = NamedMutex::OpenOrCreate(name);
  const pid_t child = fork();
  if (child == 0) {
    NamedMutex mine = NamedMutex::OpenOrCreate(name);
    // Exits without Unlock, so the lock is left held by a dead process.
    _exit(mine.Lock(1000) == LockResult::Acquired ? 0 : 1);  // dies holding it
  }
  ASSERT_EQ(WaitForChild(child), 0);
  // The first lock after the owner died reports the abandonment; once unlocked, the next lock is
  // ordinary again.
  EXPECT_EQ(mutex.Lock(1000), LockResult::AcquiredAbandoned);
  mutex.Unlock();
  EXPECT_EQ(mutex.Lock(1000), LockResult::Acquired);
  mutex.Unlock();
  NamedMutex::Remove(name);
}

TEST(NamedMutex, HeldElsewhereTimesOut) {
  const std::string name = UniqueName("held");
  NamedMutex mutex = NamedMutex::OpenOrCreate(name);
  // The pipe makes the parent wait until the child really holds the lock before timing its own
  // attempt.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    NamedMutex mine = NamedMutex::OpenOrCreate(name);
    mine.Lock();
    [[maybe_unused]] auto ignored = write(ready[1], "x", 1);
    // Holding 500 ms, far beyond the parent's 50 ms attempt, is what makes that attempt time out.
    usleep(500'000);
    mine.Unlock();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(mutex.Lock(50), LockResult::TimedOut);
  // Without a timeout this waits until the child unlocks.
  EXPECT_EQ(mutex.Lock(), LockResult::Acquired);  // once the child lets go
  mutex.Unlock();
  EXPECT_EQ(WaitForChild(child), 0);
  close(ready[0]);
  close(ready[1]);
  NamedMutex::Remove(name);
}

// Processes that race to create the mutex all end up with the same one.
TEST(NamedMutex, CreationRaceGivesOneMutex) {
  const std::string name = UniqueName("race");
  const std::string counter_name = UniqueName("race-counter");
  // 4 processes of 2000 increments each must give 8000; any read-modify-write done by two
  // processes at once loses an update and leaves the total lower.
  constexpr int kProcesses = 4;
  constexpr int kIncrements = 2000;
  pid_t children[kProcesses];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      NamedMutex mutex = NamedMutex::OpenOrCreate(name);
      SharedMemory counter = SharedMemory::OpenOrCreate(counter_name, sizeof(int));
      auto* value = static_cast<volatile int*>(counter.data());
      for (int i = 0; i < kIncrements; ++i) {
        if (mutex.Lock() != LockResult::Acquired) _exit(1);
        *value = *value + 1;  // not atomic on purpose: the mutex must make it safe
        mutex.Unlock();
      }
      _exit(0);
    }
  }
  for (pid_t child : children) EXPECT_EQ(WaitForChild(child), 0);
  // Opened after every child exited; the counter still exists because it is removed only at the
  // end.
  SharedMemory counter = SharedMemory::OpenOrCreate(counter_name, sizeof(int));
  EXPECT_EQ(*static_cast<int*>(counter.data()), kProcesses * kIncrements);
  NamedMutex::Remove(name);
  SharedMemory::Remove(counter_name);
}

}  // namespace
}  // namespace dravenly::platform
