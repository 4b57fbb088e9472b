#pragma once
// Parameter and on/off edits of a unit: clamping, tempo-sync ranges, the
// patch and live records and the package's change callbacks.
#include "fxcore/chain/fx_package.h"

#include <cstdint>

void ParametrEdit_SetValue(uint32_t unit, uint32_t index, uint32_t value);
void ParametrEdit_StepValue(uint32_t unit, uint32_t index, int32_t delta);
uint32_t ParametrEdit_UiToPrmIndex(uint32_t unit, uint32_t index);
// The tempo-sync kind of a descriptor: 3 a three-way switch, 2 a two-way
// switch, 0 none (also for an invalid unit or record).
uint32_t FxPrm_SyncMode(uint32_t unit, uint32_t record);
// For a descriptor whose range follows the tempo-sync switch (flag 0x8000):
// the switch's record; else 0.
uint32_t FxPrm_SyncSource(uint32_t unit, uint32_t record);
// 1 when descriptor 0 of the unit carries a value list (flag 0x200).
uint32_t FxPrm_HasList(uint32_t unit);
void ParametrEdit_SetOnOff(uint32_t unit, uint32_t on);
void ParametrEdit_SetLiveOnOff(uint32_t unit, uint32_t on);
uint32_t ParametrEdit_WritePatchValue(uint32_t unit, uint32_t record, uint32_t value);
void UnitPrm_SetLive(uint32_t unit, uint32_t record, uint32_t value, uint32_t call);

uint32_t FxPrm_FormatValue(const FxPrmDesc* desc, uint32_t value, char* buffer, uint32_t size);
uint32_t FxPrm_FormatCurrent(uint32_t unit, uint32_t record, char* buffer, uint32_t size);
int32_t Prm_StepWrap(int32_t value, int32_t min, int32_t max, uint32_t wrap);
