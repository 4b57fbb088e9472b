#pragma once
// The chain edit lock: one recursive, priority-inheriting lock under which
// every change of the running chain, the current patch or the model libraries
// happens. It is taken by the name of its holder; a wait of 500 ms is logged
// once with both holders. The audio thread never takes it.
#include <cstdint>

// The lock exists from program start; this only makes sure of it.
void FxEditLock_Init(void);
void FxEditLock_Lock(const char* holder);
void FxEditLock_LockUnknown(void);
void FxEditLock_Unlock(void);

// Bookkeeping, read without the lock (a stale value is harmless).
const char* FxEditLock_GetHolder(void);   // "none" while free
unsigned long FxEditLock_GetHolderTid(void);  // 0 while free
uint32_t FxEditLock_GetDepth(void);
