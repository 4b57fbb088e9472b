/*
 * Maps the whole range once, on the first in-range request, and serves addresses as offsets from
 * that base; a failed mapping is not retried.
 */
#include "platform/shm_window/shm_window.h"

#include "platform/shm_window/phys_map.h"

#include <mutex>

namespace {

std::once_flag s_Once;
uint8_t* s_Base = nullptr;

}  // namespace

void* ShmWindow_At(uint32_t phys)
{
    if (phys < kPhysResourceTable || phys >= kPhysMemEnd)
        return nullptr;
    std::call_once(s_Once, [] {
        s_Base = static_cast<uint8_t*>(PhysMap_Map(kPhysResourceTable, kPhysMemEnd - kPhysResourceTable));
    });
    return s_Base ? s_Base + (phys - kPhysResourceTable) : nullptr;
}
