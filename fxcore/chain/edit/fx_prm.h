#pragma once
// Queries of a unit's parameter descriptors: flags, tempo sync, the special
// footswitch list and the value texts.
#include "fxcore/chain/abi/fx_package.h"

#include <cstdint>

// The descriptor's flags, 0 without one.
uint32_t FxPrm_Flags(uint32_t unit, uint32_t record);
// The tempo-sync switch of the package: record, or 0 when there is none.
uint32_t FxPrm_FindSyncSwitch(uint32_t unit, bool* threeWay);
// The tempo-sync kind of a descriptor: 3 a three-way switch, 2 a two-way
// switch, 0 none (also for an invalid unit or record).
uint32_t FxPrm_SyncMode(uint32_t unit, uint32_t record);
// For a descriptor whose range follows the tempo-sync switch (flag 0x8000):
// the switch's record; else 0.
uint32_t FxPrm_SyncSource(uint32_t unit, uint32_t record);
// 1 when descriptor 0 of the unit carries a value list (flag 0x200).
uint32_t FxPrm_HasList(uint32_t unit);

// Kind byte: -1 without a list, else the list entry for the tap-target value.
int8_t FxPrm_SpecialKind(uint32_t unit);
uint32_t FxPrm_HasSpecial(uint32_t unit);
uint32_t FxPrm_IsKind1(uint32_t unit);
uint32_t FxPrm_IsKind3(uint32_t unit);
// Flag 0x800, kind 2 or kind 3.
uint32_t FxPrm_IsSpecialToggle(uint32_t unit);
uint32_t FxPrm_FindTapIndex(uint32_t unit);
int32_t FxPrm_GetListValue(uint32_t unit, uint32_t n);
// The kind acted on: with flag 0x800 every kind but 0, 1 and 3 is a special toggle.
int32_t FxPrm_ActedKind(uint32_t unit);

uint32_t FxPrm_FormatValue(const FxPrmDesc* desc, uint32_t value, char* buffer, uint32_t size);
uint32_t FxPrm_FormatCurrent(uint32_t unit, uint32_t record, char* buffer, uint32_t size);
