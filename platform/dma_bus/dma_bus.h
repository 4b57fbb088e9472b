#pragma once
// Bus addresses for a peripheral's DMA. On the M33 a pointer is its bus
// address; on this computer the firmware's one DMA arena is laid at a bus
// window of its own and the models turn addresses back into pointers.
#include <cstdint>

constexpr uint32_t kDmaBusWindow = 0x0A000000;  // where the arena sits on this computer's bus

void DmaBus_SetArena(void* base, uint32_t size);
// The bus address of p (0 when p lies outside the arena on this computer).
uint32_t DmaBus_Address(const void* p);
// The pointer of [address, address + length), null when outside the arena.
void* DmaBus_Pointer(uint32_t address, uint32_t length);
