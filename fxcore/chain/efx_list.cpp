// The registry mutex.
#include "fxcore/chain/efx_list.h"

#include <mutex>

namespace {
// Serializes registry access with a non-recursive mutex, so a thread must unlock before locking
// again.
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
