// Model instance pool. Changed under the chain edit lock; the audio thread
// reads one entry per model unit per period.
#include "fxcore/models/daz/daz_pool.h"

#include <atomic>
#include <cstdio>

namespace {
// The initialiser of s_UnitInst must list this many -1 entries: an element left out would start at
// 0 and read as holding instance 0.
constexpr uint32_t kUnits = 14;
// Both tables read "none" even before DazPool_Init.
std::atomic<int32_t> s_UnitInst[kUnits] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The inverse of s_UnitInst: entry i is u exactly while unit u holds instance i, so Alloc and Free
// change both tables together.
int32_t s_InstUnit[kDazPoolInstances] = {-1, -1, -1};
}  // namespace

void DazPool_Init(void)
{
    for (auto& e : s_UnitInst)
        e.store(-1, std::memory_order_relaxed);
    for (auto& e : s_InstUnit)
        e = -1;
}

int32_t DazPool_Alloc(uint32_t unit)
{
    if (unit >= kUnits)
        return -1;
    // Asking again while holding an instance returns the same one and takes no second, so a single
    // Free releases it however often Alloc was called.
    int32_t held = s_UnitInst[unit].load(std::memory_order_relaxed);
    if (held >= 0)
        return held;
    for (int32_t i = 0; i < kDazPoolInstances; ++i) {
        if (s_InstUnit[i] < 0) {
            s_InstUnit[i] = static_cast<int32_t>(unit);
            s_UnitInst[unit].store(i, std::memory_order_relaxed);
            return i;
        }
    }
    std::printf("[DazPool] インスタンスの空きが無い unit=%d (確保数=%d)\n", static_cast<int>(unit),
                kDazPoolInstances);
    return -1;
}

void DazPool_Free(uint32_t unit)
{
    if (unit >= kUnits)
        return;
    int32_t held = s_UnitInst[unit].load(std::memory_order_relaxed);
    if (held < 0)
        return;
    s_InstUnit[held] = -1;
    s_UnitInst[unit].store(-1, std::memory_order_relaxed);
}

int32_t DazPool_GetInst(uint32_t unit)
{
    if (unit >= kUnits)
        return -1;
    return s_UnitInst[unit].load(std::memory_order_relaxed);
}
