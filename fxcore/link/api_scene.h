#pragma once
// Scene selection through the command API.
#include "common/ipc_message.h"

// REQ 35 SceneSelect (u32 scene, u32 direct): direct != 0 makes the scene
// current (and the patch's stored scene) without applying it; direct 0 runs
// the scene function (0..3, 4 the stomp-mode block). RES 35: the current scene.
void API_SceneSelect(const IpcMessage* message);
