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
// The unit emptied (type 0), its scene state reset, out of every bank and
// stomp mask, its routing position forgotten and the chain order rebuilt;
// then the auto-save step.
void API_EffectDelete(uint32_t unit);
// Footswitch toggle, special-function press and release of the unit.
void API_EffectOnOffToggle(uint32_t unit);
void API_EffectFswPress(uint32_t unit);
void API_EffectFswRelease(uint32_t unit);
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
// The parameter's label (empty when invalid).
const char* API_ParamLabel(uint32_t unit, uint32_t index);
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

constexpr uint32_t kUnitListUnits = 14;
// Per unit 0..13: category, live on/off, scene mode in the current scene, type
// id, state (1 missing, 3 present), gear kind and source flag of its type.
struct ApiUnitList {
    uint32_t category[kUnitListUnits], onOff[kUnitListUnits], sceneMode[kUnitListUnits], type[kUnitListUnits],
        state[kUnitListUnits], gearKind[kUnitListUnits], sourceFlag[kUnitListUnits];
};
void API_UnitListGet(ApiUnitList* out);
