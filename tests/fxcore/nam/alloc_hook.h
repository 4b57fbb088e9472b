#pragma once
// Counts heap allocations (malloc, and so operator new and Eigen's storage)
// made on any thread while armed.
#include <cstddef>

namespace namtest {

void AllocHook_Arm();
// Disarms and returns the number of allocations since AllocHook_Arm.
std::size_t AllocHook_Disarm();

} // namespace namtest
