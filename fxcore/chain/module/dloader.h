#pragma once
// Links module payloads held in memory and finds their package getter; twenty
// handle slots, one per linked module.
#include <cstdint>

#include "fxcore/chain/abi/fx_package.h"

constexpr uint32_t kDLoaderSlots = 20;

enum DLoaderResult : int {
    kDLoaderOk = 0,
    kDLoaderFailed = 1,      // temporary file, write or link failure
    kDLoaderBadArgs = 2,
    kDLoaderNoSlot = 6,
    kDLoaderBadSlot = 8,
    kDLoaderNoSymbol = 9,
};

struct DLoaderPayload {
    const void* bytes;
    uint64_t size;
};

// Empties all slots; once at start, before the registry is built.
int DLoader_Init(void);
// Links the payload and stores its handle in the first empty slot.
int DLoader_Load(const DLoaderPayload* payload, uint32_t* outSlot);
int DLoader_Close(uint32_t slot);
int DLoader_GetEntry(uint32_t slot, FxPackageGetter* outGetter);
// Number of occupied slots.
uint32_t DLoader_UsedSlots(void);
