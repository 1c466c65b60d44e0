#include "counting_new.h"

#include <cstdlib>
#include <new>

namespace dravenly::platform::testing {
namespace {
thread_local uint64_t allocations = 0;
}  // namespace

uint64_t& ThreadAllocations() {
  return allocations;
}

}  // namespace dravenly::platform::testing

// Counting only: the sanitizers' own allocators stay in charge of the memory.
void* operator new(std::size_t size) {
  ++dravenly::platform::testing::ThreadAllocations();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
