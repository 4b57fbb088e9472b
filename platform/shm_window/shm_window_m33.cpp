#include "platform/shm_window/shm_window.h"

// Weak: a test image without the board's memory maps windows of its own.
__attribute__((weak)) void* ShmWindow_At(uint32_t phys)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(phys));
}
