#pragma once
// Memory protection regions and the caches of the M33; a failure stops the
// firmware.
#include <cstddef>
#include <cstdint>

void Mpu_Config(void);
void ICache_Enable(void);
void DCache_Init(void);
// Cleans the data cache over a DMA source (address on a 32-byte line; the
// length is rounded up to whole lines).
void Cache_CleanRange(const void* address, uint32_t length);
