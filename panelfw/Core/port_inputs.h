#pragma once
// The Port task's input words that other tasks read without a lock: whether
// an input row is active (1) or not (0). The Port task writes them.
#include <cstdint>

constexpr uint32_t kPortInputRows = 11;
enum : uint32_t { kPortInputExtPower = 1 };

uint32_t Port_IsInputActive(uint32_t row);
void Port_SetInputActive(uint32_t row, uint32_t active);
