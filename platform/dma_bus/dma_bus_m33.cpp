// On the M33 a pointer is its bus address.
#include "platform/dma_bus/dma_bus.h"

void DmaBus_SetArena(void*, uint32_t) {}

uint32_t DmaBus_Address(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

void* DmaBus_Pointer(uint32_t address, uint32_t)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}
