#pragma once
// Per-unit scene records: four parameter variants of each unit, the variant
// each scene A..D uses and the variant of the stomp-mode block. The scene
// blocks of g_CurPatch are rebuilt from them.
#include "fxcore/chain/patch/patch_data.h"

#include <cstdint>

constexpr uint32_t kSceneVariants = 4;  // 0..2 from the scene blocks, 3 the stomp-mode values

// Loading from and storing to the patch happen only once this is called.
void SceneState_Enable(void);
uint32_t SceneState_IsEnabled(void);
// Records from the patch (modes above 2 read as 0, state 3).
void SceneState_Load(void);
// Block 4's on/off and type words into variant 3, then all records into the patch.
void SceneState_Snapshot(void);
void SceneState_StompToBlock(void);  // variant 3 on/off and type -> block 4
void SceneState_BlockToStomp(void);  // block 4 on/off and type -> variant 3

// Parameter words 2..17 of every block from the unit's variants.
void SceneState_ApplyUnit(uint32_t unit);
// Unit <= 13, scene <= 3, mode <= 2; the current scene's values go to the engine.
void SceneState_SetMode(uint32_t unit, uint32_t scene, uint32_t mode);
// Variant <= 3, idx <= 17: one word of a variant, then the unit is applied.
void SceneState_SetValue(uint32_t unit, uint32_t variant, uint32_t idx, uint32_t value);
// Modes of scenes 0..3, the state for 4; 0xFFFFFFFF out of range.
uint32_t SceneState_GetMode(uint32_t unit, uint32_t scene);
// 3 in stomp mode, else the current scene's mode.
uint32_t SceneState_GetModeNow(uint32_t unit);
uint32_t SceneState_GetIndex(void);
void SceneState_SetIndex(uint32_t n);

// Variants and modes cleared, state 3, index 0.
void SceneState_ResetUnit(uint32_t unit);
// Modes 0, state 3, index 0, variants kept; the unit is applied.
void SceneState_ClearModes(uint32_t unit);
void SceneState_SwapUnits(uint32_t a, uint32_t b);

// Raw access to a unit's four variants.
void SceneState_GetVariants(uint32_t unit, UnitPrm out[kSceneVariants]);
void SceneState_SetVariants(uint32_t unit, const UnitPrm in[kSceneVariants]);

// Used by unit install and parameter edits:
// the unit's four variants (type memory's snapshot),
void SceneState_SnapshotUnit(uint32_t unit, UnitPrm out[4]);
// sets the four variants and applies the unit,
void SceneState_RestoreUnit(uint32_t unit, const UnitPrm in[4]);
// applies the unit (after a type change),
void SceneState_RefreshUnit(uint32_t unit);
// an edited value into the variant the unit uses now, then applied.
void SceneState_StoreValue(uint32_t unit, uint32_t record, uint32_t value);
