#pragma once
// The shared-memory windows as the panel firmware addresses them: on the M33
// the physical address itself; on this computer the board's dev/mem, mapped
// once from 0x81000000 to the end of the last window.
#include <cstdint>

// The window's address, or null outside 0x81000000..0x81330014.
void* ShmWindow_At(uint32_t phys);
