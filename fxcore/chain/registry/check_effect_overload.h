#pragma once
// The effect load budget: the counted units' loads must stay below 705.0.
// Units over the budget are switched out of play (TotalSetting word 0).
#include <cstdint>

constexpr float kMaxFxLoad = 705.0f;

// priority: the 14 unit numbers, most recently changed first. Mode 0 checks
// every unit, mode 1 only the units prevMask does not mark. Returns the new
// overload mask (never an empty unit).
uint32_t CheckEffectOverload(const uint32_t* priority, uint32_t prevMask, uint32_t mode);
// 1 when the counted units of mask reach the limit (logged).
uint32_t CheckEffectOverload_IsOver(uint32_t mask);
// Sum over the counted units of mask.
float CheckEffectOverload_SumMask(uint32_t mask);
// Sum over every non-empty unit but the given one, excluded units included.
float CheckEffectOverload_SumExcept(uint32_t unit);
// The load of the unit's type; 0 above unit 13 or for an empty unit.
float CheckEffectOverload_UnitLoad(uint32_t unit);
