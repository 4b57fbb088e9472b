#pragma once
// Scene switching and scene edits of the current patch.
#include <cstdint>

// Scene 0..3 outside stomp mode, the stomp-mode block 4 inside it.
void SceneFunc(uint32_t n);
void SceneCopy(uint32_t src, uint32_t dst);
void SceneMove(uint32_t src, uint32_t dst);
void SceneRename(uint32_t n, const char* name);
uint32_t GetCurScene(void);
// The stored CurScene in stomp mode (0 when above 3), else the current scene.
uint32_t GetCurSceneResolved(void);
void SetCurScene(uint32_t n);  // n <= 3
