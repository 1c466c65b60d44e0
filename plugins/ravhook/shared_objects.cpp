#include "shared_objects.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "capture/conveyor_layout.h"

namespace dravenly::ravhook {
namespace {

namespace cv = dravenly::conveyor;

constexpr char kRecMonMapName[] = "TazmeerRecMonMap";
constexpr char kRecMonMutexName[] = "TazmeerRecMonMutex";
constexpr size_t kRecMonBytes = 12440;

// The platform's mutex block: `state` 0 fresh, 1 initialising, 2 ready.
struct MutexBlock {
  std::atomic<uint32_t> state;
  pthread_mutex_t mutex;
};

std::string ObjectName(const std::string& prefix, const std::string& name) {
  std::string safe = prefix.empty() ? name : prefix + "-" + name;
  for (char& c : safe)
    if (c == '/') c = '_';
  return "/dravenly-" + std::to_string(getuid()) + "-" + safe;
}

int Map(const std::string& object, size_t size, SharedObjects::Mapping& out, bool& created) {
  created = true;
  int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0) return errno;
  if (created) fchmod(fd, 0600);
  struct stat info {};
  if (fstat(fd, &info) != 0 ||
      (static_cast<size_t>(info.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    const int error = errno;
    close(fd);
    return error;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error = errno;
  close(fd);
  if (data == MAP_FAILED) return error;
  out = {static_cast<uint8_t*>(data), size};
  return 0;
}

void Unmap(SharedObjects::Mapping& mapping) {
  if (mapping.data) munmap(mapping.data, mapping.size);
  mapping = {};
}

bool InitialiseMutex(MutexBlock& block) {
  uint32_t expected = 0;
  if (!block.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return true;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int result = pthread_mutex_init(&block.mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) return false;
  block.state.store(2, std::memory_order_release);
  return true;
}

int MapMutex(const std::string& prefix, const std::string& name, SharedObjects::Mapping& out) {
  bool created = false;
  if (const int error = Map(ObjectName(prefix, "mutex-" + name), sizeof(MutexBlock), out, created))
    return error;
  auto* block = reinterpret_cast<MutexBlock*>(out.data);
  if (created && !InitialiseMutex(*block)) return EINVAL;
  // The creator finishes within moments; one that died first leaves it to us.
  for (int waited_ms = 0; block->state.load(std::memory_order_acquire) != 2; ++waited_ms) {
    if (waited_ms == 2000 && (!InitialiseMutex(*block) || block->state.load() != 2)) return ETIMEDOUT;
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return 0;
}

uint8_t* Lock(const SharedObjects::Mapping& mutex, const SharedObjects::Mapping& memory,
              uint32_t timeout_ms) {
  if (!mutex.data || !memory.data) return nullptr;
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec += static_cast<long>(timeout_ms) * 1'000'000;
  deadline.tv_sec += deadline.tv_nsec / 1'000'000'000;
  deadline.tv_nsec %= 1'000'000'000;
  auto* block = reinterpret_cast<MutexBlock*>(mutex.data);
  const int result = pthread_mutex_timedlock(&block->mutex, &deadline);
  if (result == EOWNERDEAD) pthread_mutex_consistent(&block->mutex);
  return result == 0 || result == EOWNERDEAD ? memory.data : nullptr;
}

void Unlock(const SharedObjects::Mapping& mutex) {
  pthread_mutex_unlock(&reinterpret_cast<MutexBlock*>(mutex.data)->mutex);
}

}  // namespace

int SharedObjects::Open(const std::string& prefix) {
  Close();
  bool created = false;
  int error = Map(ObjectName(prefix, cv::kConveyorMapName), cv::kConveyorMapSize, conveyor_, created);
  if (!error) error = MapMutex(prefix, cv::kConveyorMutexName, conveyor_mutex_);
  if (!error) error = Map(ObjectName(prefix, kRecMonMapName), kRecMonBytes, rec_mon_, created);
  if (!error) error = MapMutex(prefix, kRecMonMutexName, rec_mon_mutex_);
  if (!error) error = Map(ObjectName(prefix, cv::kBrellowMapName), cv::kBrellowMapSize, brellow_, created);
  if (error) Close();
  return error;
}

void SharedObjects::Close() {
  for (Mapping* mapping : {&conveyor_, &conveyor_mutex_, &rec_mon_, &rec_mon_mutex_, &brellow_})
    Unmap(*mapping);
}

uint8_t* SharedObjects::LockConveyor(uint32_t timeout_ms) {
  return Lock(conveyor_mutex_, conveyor_, timeout_ms);
}
void SharedObjects::UnlockConveyor() {
  Unlock(conveyor_mutex_);
}
uint8_t* SharedObjects::LockRecMon(uint32_t timeout_ms) {
  return Lock(rec_mon_mutex_, rec_mon_, timeout_ms);
}
void SharedObjects::UnlockRecMon() {
  Unlock(rec_mon_mutex_);
}

}  // namespace dravenly::ravhook
