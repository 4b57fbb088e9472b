// The DMA arena at its bus window.
#include "platform/dma_bus/dma_bus.h"

namespace {
uint8_t* s_Base;
uint32_t s_Size;
}  // namespace

// Must run before the other two calls: until a non-null base is set, addresses come back as 0 and
// pointers as null.
void DmaBus_SetArena(void* base, uint32_t size)
{
    s_Base = static_cast<uint8_t*>(base);
    s_Size = size;
}

uint32_t DmaBus_Address(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (!s_Base || b < s_Base || b >= s_Base + s_Size)
        return 0;
    return kDmaBusWindow + static_cast<uint32_t>(b - s_Base);
}

void* DmaBus_Pointer(uint32_t address, uint32_t length)
{
    if (!s_Base || address < kDmaBusWindow)
        return nullptr;
    // Kept in 64 bits so that adding a large length cannot wrap around and pass the size check.
    const uint64_t off = address - kDmaBusWindow;
    if (off + length > s_Size)
        return nullptr;
    return s_Base + off;
}
