// The table of patch parts.
#include "fxcore/chain/patch/patch_part.h"

#include <atomic>

namespace {

std::atomic<const PatchPart*> s_Part[kPatchPartCount];

}  // namespace

void PatchPart_Register(uint32_t slot, const PatchPart* part)
{
    if (slot < kPatchPartCount)
        s_Part[slot].store(part, std::memory_order_release);
}

void PatchPart_LoadAll(void)
{
    for (const auto& slot : s_Part)
        if (const PatchPart* p = slot.load(std::memory_order_acquire); p && p->load)
            p->load();
}

void PatchPart_StoreAll(void)
{
    for (const auto& slot : s_Part)
        if (const PatchPart* p = slot.load(std::memory_order_acquire); p && p->store)
            p->store();
}
