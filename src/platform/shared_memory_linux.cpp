/*
 * Provides per-user POSIX shared-memory blocks and a mutex shared between processes that is built
 * on them. SharedObjectName turns a logical name into an object name scoped to the user's uid.
 * SharedMemory opens, sizes and maps that object, and unmaps it on destruction or move-assignment.
 * NamedMutex keeps a state word and a robust, recursive pthread mutex in a block of its own.
 * OpenOrCreate lets one process initialise the mutex, guarded by the state word, while others wait
 * for the ready state. Lock turns the pthread results, including recovery from an owner that died,
 * into LockResult values.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/diagnostics.h"
#include "platform/shared_memory.h"

namespace dravenly::platform {
namespace {

[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::string MutexObjectName(std::string_view name) {
  return "mutex-" + std::string(name);
}

}  // namespace

std::string SharedObjectPrefix() {
  const char* space = std::getenv("DRAVENLY_SHM_PREFIX");
  return space ? std::string(space) : std::string();
}

std::string SharedObjectName(std::string_view name) {
  std::string safe(name);
  // Example: with prefix "t1", uid 1000 and name "a/b", this gives "t1-a/b", then "t1-a_b" after
  // the loop, and finally "/dravenly-1000-t1-a_b". Slashes are replaced because a shared-memory
  // name may only have its leading one.
  if (const std::string space = SharedObjectPrefix(); !space.empty()) safe = space + "-" + safe;
  for (char& c : safe)
    if (c == '/') c = '_';
  return "/dravenly-" + std::to_string(getuid()) + "-" + safe;
}

std::optional<SharedMemory> SharedMemory::OpenExisting(std::string_view name, size_t size) {
  const std::string object = SharedObjectName(name);
  // Without O_CREAT, the mode argument has no effect, and a missing object yields ENOENT rather
  // than being created.
  const int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail(errno, "cannot open shared memory " + object);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < size) {
    // Still being created by its owner, or a different layout: not usable.
    close(fd);
    return std::nullopt;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // errno is saved before close, because close may overwrite it.
  const int error = errno;
  close(fd);
  if (data == MAP_FAILED) Fail(error, "cannot map shared memory " + object);
  return SharedMemory(data, size, false);
}

SharedMemory SharedMemory::OpenOrCreate(std::string_view name, size_t size) {
  const std::string object = SharedObjectName(name);
  bool created = true;
  // O_EXCL decides which process is the creator. Any process that finds the name already taken
  // opens it instead and reports created as false.
  int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0) Fail(errno, "cannot open shared memory " + object);
  if (created) fchmod(fd, 0600);  // whatever the umask says
  struct stat info {};
  // Growing is idempotent, so the creator and a racing opener may both do it.
  if (fstat(fd, &info) != 0 ||
      (static_cast<size_t>(info.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    const int error = errno;
    close(fd);
    Fail(error, "cannot size shared memory " + object);
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error = errno;
  close(fd);
  if (data == MAP_FAILED) Fail(error, "cannot map shared memory " + object);
  // Only the requested size is mapped, even when the object is larger.
  return SharedMemory(data, size, created);
}

void SharedMemory::Remove(std::string_view name) {
  shm_unlink(SharedObjectName(name).c_str());
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      created_(other.created_) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    // This object's own mapping is released before it takes over the other's, so the old mapping
    // is not leaked.
    if (data_) munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    created_ = other.created_;
  }
  return *this;
}

SharedMemory::~SharedMemory() {
  if (data_) munmap(data_, size_);
}

// The block of a named mutex. `state` tells an opener whether the creator has
// finished initialising the pthread mutex: 0 fresh, 1 initialising, 2 ready.
struct NamedMutex::Shared {
  std::atomic<uint32_t> state;
  pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the state word is shared between processes");

namespace {

void InitialiseMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int result = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) Fail(result, "cannot initialise a shared mutex");
}

}  // namespace

NamedMutex NamedMutex::OpenOrCreate(std::string_view name) {
  NamedMutex mutex(SharedMemory::OpenOrCreate(MutexObjectName(name), sizeof(Shared)));
  Shared& shared = mutex.shared();
  auto try_initialise = [&shared] {
    uint32_t expected = 0;
    // The compare-exchange from 0 to 1 lets exactly one process initialise the mutex. Any caller
    // that finds the state at 1 or 2 returns without doing anything.
    if (!shared.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
    InitialiseMutex(&shared.mutex);
    shared.state.store(2, std::memory_order_release);
  };
  // A creator initialises at once. An opener does not, and instead polls below for the ready
  // state.
  if (mutex.memory_.created()) try_initialise();
  // An opener waits for the creator; when the creator died before it began,
  // the opener initialises the mutex itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (shared.state.load(std::memory_order_acquire) != 2) {
    if (std::chrono::steady_clock::now() > deadline) {
      // This succeeds only if the state is still 0. A creator that stopped while the state was 1
      // leaves it there, and this call then fails with ETIMEDOUT.
      try_initialise();
      if (shared.state.load(std::memory_order_acquire) != 2)
        Fail(ETIMEDOUT, "shared mutex " + std::string(name) + " was never initialised");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return mutex;
}

std::optional<NamedMutex> NamedMutex::OpenExisting(std::string_view name) {
  std::optional<SharedMemory> memory = SharedMemory::OpenExisting(MutexObjectName(name), sizeof(Shared));
  if (!memory) return std::nullopt;
  NamedMutex mutex(std::move(*memory));
  // One still being initialised by its creator is not there yet for a looker.
  if (mutex.shared().state.load(std::memory_order_acquire) != 2) return std::nullopt;
  return mutex;
}

void NamedMutex::Remove(std::string_view name) {
  SharedMemory::Remove(MutexObjectName(name));
}

LockResult NamedMutex::Lock(uint32_t timeout_ms) {
  int result;
  if (timeout_ms == kInfinite) {
    result = pthread_mutex_lock(&shared().mutex);
  } else {
    timespec deadline{};
    // pthread_mutex_timedlock takes an absolute deadline on CLOCK_REALTIME, so the timeout is
    // added to the current time.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
    // Example: 1500 ms added at tv_nsec 700,000,000 gives one extra second and tv_nsec
    // 1,200,000,000. The carry turns this into two seconds and 200,000,000.
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000;
    }
    result = pthread_mutex_timedlock(&shared().mutex, &deadline);
  }
  switch (result) {
    case 0:
      return LockResult::Acquired;
    case EOWNERDEAD:
      // Marking the mutex consistent keeps it usable. Without this, unlocking would leave it
      // permanently unrecoverable for every process.
      pthread_mutex_consistent(&shared().mutex);
      ReportWarning("A shared mutex was abandoned by a process that died holding it; recovered");
      return LockResult::AcquiredAbandoned;
    case ETIMEDOUT:
      return LockResult::TimedOut;
    default:
      // Covers any error other than a timeout or a dead owner, including a mutex that can no
      // longer be recovered.
      return LockResult::Failed;
  }
}

void NamedMutex::Unlock() {
  pthread_mutex_unlock(&shared().mutex);
}

}  // namespace dravenly::platform
