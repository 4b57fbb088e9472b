#pragma once
// Parameter and on/off edits of a unit: clamping, tempo-sync ranges, the
// patch and live records and the package's change callbacks.
#include "fxcore/chain/abi/fx_package.h"

#include <cstdint>

void ParametrEdit_SetValue(uint32_t unit, uint32_t index, uint32_t value);
void ParametrEdit_StepValue(uint32_t unit, uint32_t index, int32_t delta);
uint32_t ParametrEdit_UiToPrmIndex(uint32_t unit, uint32_t index);
void ParametrEdit_SetOnOff(uint32_t unit, uint32_t on);
void ParametrEdit_SetLiveOnOff(uint32_t unit, uint32_t on);
uint32_t ParametrEdit_WritePatchValue(uint32_t unit, uint32_t record, uint32_t value);
// The value limited to min..max (every caller asks for the limit, not a wrap).
int32_t ParametrEdit_StepWrap(int32_t value, int32_t min, int32_t max, uint32_t wrap);
