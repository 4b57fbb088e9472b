#pragma once
// The three model instances that the chain's DAZ and NAM units share.
#include <cstdint>

constexpr int32_t kDazPoolInstances = 3;

// Frees every instance.
void DazPool_Init(void);
// The unit's instance: the one it holds, else the lowest free one; -1 for a
// unit above 13 or when all three are taken.
int32_t DazPool_Alloc(uint32_t unit);
// Releases the unit's instance, if it holds one.
void DazPool_Free(uint32_t unit);
// The unit's instance, or -1.
int32_t DazPool_GetInst(uint32_t unit);
