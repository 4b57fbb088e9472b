// The hand-off's direct-write flag.
#include "fxcore/core/audio/engine/engine_direct_writes.h"

#include <atomic>
#include <cstdint>

namespace {
// One atomic word, 1 from the start, holds the flag; release stores publish the caller's earlier
// writes to a reader that sees the new value.
std::atomic<uint32_t> s_Direct{1};
}

void Engine_SetDirectWrites(void)
{
    s_Direct.store(1, std::memory_order_release);
}

void Engine_ClearDirectWrites(void)
{
    s_Direct.store(0, std::memory_order_release);
}

int Engine_IsDirectWrites(void)
{
    return static_cast<int>(s_Direct.load());
}
