/*
 * Replaces the global operator new and delete so that each allocation made through new adds one to
 * a counter chosen by the calling thread's role, a thread-local that starts as Worker. Frees go
 * straight to free and are never counted. Reads use relaxed loads, so totals are counts, not a
 * synchronized snapshot.
 */
#include "allocation_count.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

namespace dravenly::bench {
namespace {

// One counter per ThreadRole, indexed by the enum's value: Worker 0, Main 1, Feeder 2.
std::array<std::atomic<uint64_t>, 3> g_allocations{};
thread_local ThreadRole t_role = ThreadRole::Worker;

}  // namespace

void SetThreadRole(ThreadRole role) {
  t_role = role;
}

uint64_t Allocations(ThreadRole role) {
  return g_allocations[static_cast<size_t>(role)].load(std::memory_order_relaxed);
}

uint64_t AllAllocations() {
  uint64_t sum = 0;
  for (const auto& count : g_allocations) sum += count.load(std::memory_order_relaxed);
  return sum;
}

}  // namespace dravenly::bench

void* operator new(size_t size) {
  using namespace dravenly::bench;
  g_allocations[static_cast<size_t>(t_role)].fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request still asks malloc for one byte, so it gets a usable block rather than a
  // null that would throw bad_alloc.
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  return operator new(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
  std::free(memory);
}
