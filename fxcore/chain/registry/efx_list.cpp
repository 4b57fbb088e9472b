// The registry mutex, and the name records of the effect-list requests.
#include "fxcore/chain/registry/efx_list.h"

#include <cstring>
#include <mutex>

namespace {
std::mutex s_Mutex;
}

void EfxList_Lock(void)
{
    s_Mutex.lock();
}

void EfxList_Unlock(void)
{
    s_Mutex.unlock();
}

uint32_t EfxList_TakeName(const uint8_t* p, uint32_t length, char* dst)
{
    const void* nul = std::memchr(p, 0, length);
    if (!nul)
        return 0;
    const uint32_t len = uint32_t(static_cast<const uint8_t*>(nul) - p);
    if (len == 0 || len > 63)
        return 0;
    std::memcpy(dst, p, len + 1);
    return len + 1;
}
