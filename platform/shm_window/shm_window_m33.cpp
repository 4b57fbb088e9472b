#include "platform/shm_window/shm_window.h"

void* ShmWindow_At(uint32_t phys)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(phys));
}
