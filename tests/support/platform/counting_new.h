#pragma once

#include <cstdint>

namespace dravenly::platform::testing {

// Allocations made by the calling thread through operator new; counted in a
// program that links counting_new.cpp, which replaces it.
uint64_t& ThreadAllocations();

}  // namespace dravenly::platform::testing
