#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravenly::platform {

// Named objects are per user: "/dravenly-<uid>-<name>" in POSIX shared memory,
// mode 0600, so two users on one machine never see each other's. With
// DRAVENLY_SHM_PREFIX set (tests do) it is "/dravenly-<uid>-<prefix>-<name>",
// so a test never meets the objects of a running copy.
std::string SharedObjectName(std::string_view name);
// The prefix in force ("" for none): what the capture library is told so that
// it opens the same objects as this process.
std::string SharedObjectPrefix();

// A named shared-memory block, mapped whole. Opening an existing block that is
// smaller than asked grows it, so two processes racing to create it agree.
class SharedMemory {
 public:
  // Throws std::system_error when the block cannot be opened or mapped.
  static SharedMemory OpenOrCreate(std::string_view name, size_t size);
  // nullopt when no block of that name exists.
  static std::optional<SharedMemory> OpenExisting(std::string_view name, size_t size);
  // Removes the name; processes that have it mapped keep their view.
  static void Remove(std::string_view name);

  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // True for the process that created the name (and should initialise it).
  bool created() const { return created_; }

 private:
  SharedMemory(void* data, size_t size, bool created) : data_(data), size_(size), created_(created) {}
  void* data_ = nullptr;
  size_t size_ = 0;
  bool created_ = false;
};

enum class LockResult {
  Acquired,
  AcquiredAbandoned,  // the previous owner died holding it; the data it guards may be half-written
  TimedOut,
  Failed,
};

// A named mutex shared between processes, recursive for its owning thread
// like the system's named mutexes. A process-shared robust pthread mutex in a
// small block of its own: when an owner dies holding it the next Lock reports
// AcquiredAbandoned and the mutex is usable again.
class NamedMutex {
 public:
  static constexpr uint32_t kInfinite = UINT32_MAX;

  // Throws std::system_error when the mutex cannot be opened or initialised.
  static NamedMutex OpenOrCreate(std::string_view name);
  // nullopt when no ready mutex of that name exists; never creates one.
  static std::optional<NamedMutex> OpenExisting(std::string_view name);
  static void Remove(std::string_view name);

  LockResult Lock(uint32_t timeout_ms = kInfinite);
  void Unlock();

 private:
  struct Shared;
  explicit NamedMutex(SharedMemory memory) : memory_(std::move(memory)) {}
  Shared& shared() const { return *static_cast<Shared*>(memory_.data()); }
  SharedMemory memory_;
};

}  // namespace dravenly::platform
