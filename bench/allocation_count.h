#pragma once

#include <cstdint>

namespace dravenly::bench {

// A benchmark program that links allocation_count.cpp replaces the global
// operator new and counts every allocation, per kind of thread: the
// threads a benchmark starts itself say who they are, and every other
// thread (the sound channel's worker) counts as Worker.
enum class ThreadRole { Worker, Main, Feeder };

void SetThreadRole(ThreadRole role);
uint64_t Allocations(ThreadRole role);
uint64_t AllAllocations();

}  // namespace dravenly::bench
