#pragma once
// The HAL's parameter-check trap: stops in an endless loop.
#include <cstdint>

void Assert_Failed(const uint8_t* file, uint32_t line);
