#pragma once
// The system-on-chip's 12-byte unique id.
#include <cstdint>

// Reads "/sys/bus/nvmem/devices/stm32-romem0/nvmem" at offset 20. 0 with out filled, or 1.
int UID_Get(uint8_t out[12]);
