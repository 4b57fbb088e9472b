#pragma once
// The registry mutex: taken by the readers for the panel and, inside
// FxEditLock, by the effect-list operations.
#include "fxcore/chain/abi/fx_edit_lock.h"

#include <cstdint>

void EfxList_Lock(void);
void EfxList_Unlock(void);

// For a reader of the current patch's units and of the registry on a thread
// other than "Main" (the link thread): FxEditLock, then the registry mutex,
// the order their writers take them in. Not for a thread that holds the
// registry mutex already (it is not recursive).
class EfxListPatchLock {
public:
    explicit EfxListPatchLock(const char* holder = "API_Function")
    {
        FxEditLock_Lock(holder);
        EfxList_Lock();
    }
    ~EfxListPatchLock()
    {
        EfxList_Unlock();
        FxEditLock_Unlock();
    }
    EfxListPatchLock(const EfxListPatchLock&) = delete;
    EfxListPatchLock& operator=(const EfxListPatchLock&) = delete;
};

// A request's file name at p (length bytes left): NUL-terminated, 1..63
// bytes, copied into dst (64 bytes). Returns the bytes taken, NUL included,
// or 0 when there is no such name (dst untouched).
uint32_t EfxList_TakeName(const uint8_t* p, uint32_t length, char* dst);
