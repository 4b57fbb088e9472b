// Walk counter of the tuner service thread.
#include "fxcore/chain/module/unit_walk.h"

#include <atomic>
#include <sched.h>

namespace {
std::atomic<uint32_t> s_Walks{0};
}

void UnitWalk_Begin(void)
{
    s_Walks.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void UnitWalk_End(void)
{
    s_Walks.fetch_add(1, std::memory_order_release);
}

void UnitWalk_WaitIdle(void)
{
    // Orders the caller's parking store before the look at the counter.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const uint32_t v = s_Walks.load(std::memory_order_seq_cst);
    if (!(v & 1u))
        return;
    while (s_Walks.load(std::memory_order_acquire) == v)
        sched_yield();
}

uint32_t UnitWalk_Count(void)
{
    return s_Walks.load(std::memory_order_acquire);
}
