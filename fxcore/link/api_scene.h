#pragma once
// Scene selection through the command API.
#include "common/ipc_message.h"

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
