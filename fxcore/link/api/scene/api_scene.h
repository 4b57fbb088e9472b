#pragma once
// Scene selection through the command API.
#include "common/formats/ipc_message.h"

// REQ 35 SceneSelect (u32 scene, u32 direct): direct != 0 makes the scene
// current (and the patch's stored scene) without applying it; direct 0 runs
// the scene function (0..3, 4 the stomp-mode block). RES 35: the current scene.
void API_SceneSelect(const IpcMessage* message);

#include <cstdint>

// Scenes 0 to 3 of the current patch; a scene above 3 does nothing.
uint32_t API_CurrentSceneGet(void);  // the resolved current scene
void API_SceneSet(uint32_t scene);   // current without applying it
// Scene footswitch function n (0..3, 4 the stomp-mode block).
void API_SceneFunc(uint32_t n);
// Scene copy, move (shifting those between) and rename; each stores the patch.
void API_ProgramCopy(uint32_t src, uint32_t dst);
void API_ProgramMove(uint32_t src, uint32_t dst);
void API_ProgramNameSet(uint32_t scene, const char* name);
// Clamped to 0..120; when it differs, under "API_Function" stored and, for the
// current scene, the engine's scene gain ramped.
void API_SceneVolumeSet(uint32_t scene, uint32_t level);
uint32_t API_SceneVolumeGet(uint32_t scene);  // 100 above scene 3

// Scene state (the setter under "API_Function").
void API_SceneStateIndexSet(uint32_t index);
void API_SceneUnitModeSet(uint32_t unit, uint32_t scene, uint32_t mode);
uint32_t API_SceneUnitModeGet(uint32_t unit, uint32_t scene);  // 0xFFFFFFFF out of range
// Scene footswitch slots 0 to 3 (mode set and clear under "API_Function").
void API_SceneSlotPress(uint32_t slot);
void API_SceneSlotRelease(uint32_t slot);
void API_SceneSlotModeSet(uint32_t slot, uint32_t mode);
uint32_t API_SceneSlotModeGet(uint32_t slot);
void API_SceneSlotClear(uint32_t slot);
// On/off-assign banks 0 to 3 (edits under "API_Function").
void API_OnOffAssignSet(uint32_t bank, uint32_t unit);
void API_OnOffAssignRemove(uint32_t bank, uint32_t unit);
void API_OnOffAssignClear(uint32_t bank);
uint32_t API_OnOffAssignGet(uint32_t bank);
void API_OnOffAssignPress(uint32_t bank);
void API_OnOffAssignRelease(uint32_t bank);
// 1 when an assigned unit differs from the scene's stored on/off state.
uint32_t API_OnOffAssignBankDiffers(uint32_t bank, uint32_t flag);
// Stomp mode (edits under "API_StompMode").
uint32_t API_StompModeGet(void);
uint32_t API_StompMaskGet(uint32_t footswitch);
void API_StompModeSet(uint32_t mode);
void API_StompAssignSet(uint32_t footswitch, uint32_t unit);
void API_StompAssignClear(uint32_t footswitch, uint32_t unit);
