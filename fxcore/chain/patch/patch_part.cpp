// The table of patch parts.
#include "fxcore/chain/patch/patch_part.h"

#include <atomic>

namespace {

// Holds one pointer per slot and calls through it when a patch is loaded or stored; registering
// with release and reading with acquire lets another thread see the part's function pointers
// complete.
std::atomic<const PatchPart*> s_Part[kPatchPartCount];

}  // namespace

void PatchPart_Register(uint32_t slot, const PatchPart* part)
{
    if (slot < kPatchPartCount)
        s_Part[slot].store(part, std::memory_order_release);
}

void PatchPart_Load(uint32_t slot)
{
    // The pointer is read once, so a slot emptied meanwhile cannot turn null between test and
    // call.
    if (slot < kPatchPartCount)
        if (const PatchPart* p = s_Part[slot].load(std::memory_order_acquire); p && p->load)
            p->load();
}

void PatchPart_Store(uint32_t slot)
{
    if (slot < kPatchPartCount)
        if (const PatchPart* p = s_Part[slot].load(std::memory_order_acquire); p && p->store)
            p->store();
}

void PatchPart_LoadAll(void)
{
    for (uint32_t slot = 0; slot < kPatchPartCount; ++slot)
        PatchPart_Load(slot);
}

void PatchPart_StoreAll(void)
{
    for (uint32_t slot = 0; slot < kPatchPartCount; ++slot)
        PatchPart_Store(slot);
}
