#pragma once
// The facade of the running chain and its parameters for the command
// handlers and the MIDI editor: unit and index checks, then one or two
// operations of the chain modules. Units 0 to 13; an invalid unit or index
// does nothing, reads 0 or an empty text.
#include <cstddef>
#include <cstdint>

// Type change (under the type change's own lock); a splitter or mixer leaves
// every on/off-assign bank and stomp-mode mask; then the auto-save step.
void API_EffectTypeChange(uint32_t unit, uint32_t type);
// 3 when either position is above 13 (the lock is not taken); else the chain
// move's result, between the two console lines.
uint32_t API_ChainMove(uint32_t from, uint32_t to);

void API_ParamSet(uint32_t unit, uint32_t index, uint32_t value);
void API_ParamStep(uint32_t unit, uint32_t index, int32_t delta);
uint32_t API_ParamCount(uint32_t unit);
// The raw value in the current scene.
uint32_t API_ParamValue(uint32_t unit, uint32_t index);
// The value as text (the descriptor's function or a decimal), at most size - 1 characters.
void API_ParamText(uint32_t unit, uint32_t index, char* buffer, std::size_t size);
// raw as text by the parameter's descriptor; 1, or 0 (empty) when invalid.
uint32_t API_ParamValueText(uint32_t unit, uint32_t index, uint32_t raw, char* buffer, std::size_t size);
// 1 when the parameter is a tempo-sync switch (its texts move the others').
uint32_t API_ParamIsSync(uint32_t unit, uint32_t index);
// 1 when the parameter is the tap-tempo target (descriptor flag 0x400).
uint32_t API_ParamIsTapTarget(uint32_t unit, uint32_t index);
// 1 when the pedal assign mode is 1, the unit's category takes the pedal, the
// unit is not restricted for editing and the parameter is its pedal target.
uint32_t API_ParamIsPedalTarget(uint32_t unit, uint32_t index);
// The 100-byte ParamInfoRec; 1, or 0 (nothing written) when there is no record.
constexpr uint32_t kParamInfoRecBytes = 100;
uint32_t API_ParamInfo(uint32_t unit, uint32_t index, uint8_t record[kParamInfoRecBytes]);

uint32_t API_EffectOnOffGet(uint32_t unit);  // live on/off, 0 or 1
uint32_t API_UnitType(uint32_t unit);
// "Blank" when the unit holds no registered type; the short name falls back to it.
const char* API_UnitTypeName(uint32_t unit);
const char* API_UnitShortName(uint32_t unit);
