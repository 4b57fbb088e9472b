#pragma once
// Scene footswitch modes: 0 scene, 1 tap tempo, 2 all-bypass toggle, 3 and 4 nothing.
#include <cstdint>

enum : uint32_t {
    kSceneSlotScene = 0,
    kSceneSlotTapTempo = 1,
    kSceneSlotBypass = 2,
};

void SceneSlot_Enable(void);
void SceneSlot_Load(void);
void SceneSlot_Store(void);
void SceneSlot_SetMode(uint32_t n, uint32_t mode);  // n <= 3, mode <= 4
uint32_t SceneSlot_GetMode(uint32_t n);             // 0 above 3
void SceneSlot_Clear(uint32_t n);
void SceneSlot_Press(uint32_t n);
void SceneSlot_Release(uint32_t n);
