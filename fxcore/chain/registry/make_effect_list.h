#pragma once
// Builds the registry's static part from efx_list.json and the per-effect files.
#include <cstdint>

constexpr uint32_t kEfxMasterMax = 600;

struct EfxListEntry {
    int32_t order;
    char fileName[64];
    uint32_t favorite;
    uint32_t isLoaded;
};

void MakeEffectList(void);
uint32_t MakeEffectList_Count(void);
// The master list of the last build, sorted by Order.
uint32_t MakeEffectList_MasterCount(void);
const EfxListEntry* MakeEffectList_Master(uint32_t index);
// The master-list entry of that file name, or null.
const EfxListEntry* MakeEffectList_FindMaster(const char* name);
