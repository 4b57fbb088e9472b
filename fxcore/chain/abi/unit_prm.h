#pragma once
// The unit records the engine applies: one record a unit (word 0 on/off,
// word 1 effect type id, words 2..17 values). The chain writes them at a patch
// change or an edit (the hand-off to the engine); the engine and the host
// table read them.
#include <cstdint>

constexpr uint32_t kUnitCount = 14;
constexpr uint32_t kUnitPrmWords = 18;

struct UnitPrm {
    uint32_t word[kUnitPrmWords];
};
static_assert(sizeof(UnitPrm) == 72);

extern UnitPrm g_LiveUnitPrm[kUnitCount];  // the values the engine applies

uint32_t UnitPrm_GetLive(uint32_t unit, uint32_t idx);
uint32_t UnitPrm_GetLiveOnOff(uint32_t unit);
