#pragma once
// The registry mutex: taken by the readers for the panel and, inside
// FxEditLock, by the effect-list operations.
#include <cstdint>

void EfxList_Lock(void);
void EfxList_Unlock(void);

// A request's file name at p (length bytes left): NUL-terminated, 1..63
// bytes, copied into dst (64 bytes). Returns the bytes taken, NUL included,
// or 0 when there is no such name (dst untouched).
uint32_t EfxList_TakeName(const uint8_t* p, uint32_t length, char* dst);
