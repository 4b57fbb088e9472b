#pragma once
// The rig menu: its tabs and value rows, tempo buttons and tap tempo, the
// rig-volume drag, the on-screen footswitches, the master-volume toast and
// the manual save.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"

enum RigMenuTab { kRigTabVolume, kRigTabBpm, kRigTabFootSwitch, kRigTabPedal, kRigTabExtSwitch, kRigTabMode };

uint32_t RigMenu_SetValue(int32_t tab, int32_t row, int32_t value);
// The sliders' twin: clamped to the row's range, nothing when unchanged.
void RigMenu_SetValueFromUi(int32_t row, int32_t value);
void RigMenu_StepValue(int32_t row, int32_t start, int32_t delta);
bool RigMenu_DefaultValue(int32_t row, int32_t* value);
void RigMenu_Refresh(void);
void RigMenu_FixCursor(int32_t oldCount, int32_t newCount);
void RigMenu_SelectRow(int32_t row);
// The row's range and shown value.
void RigMenu_RowRange(int32_t row, int32_t* min, int32_t* max);
int32_t RigMenu_RowValue(int32_t row);

// The replies RigMenu_On* (ui_calls.h) run with GuiMutex held;
// Ui_MenuUpdateAsync takes it.
// With GuiMutex held; the registered tempo callback also refreshes the
// Home tempo toasts after giving it back.
void RigMenu_OnBpm(uint32_t bpm);
void RigMenu_OnMasterVolume(const char* text);
// The tempo and master-level callbacks (start-up).
void RigMenu_RegisterCallbacks(void);
// The popup keys' tempo step.
void Bpm_Step(int32_t delta);

void action_rig_menu_load(void);
void action_rig_menu_enter(void);
void action_rig_menu_encoder(void);
void action_rig_menu_press(void);
void action_bpm_up(void);
void action_bpm_down(void);
void action_bpm_up_repeat(void);
void action_bpm_down_repeat(void);
void action_bpm_up_release(void);
void action_bpm_down_release(void);
void action_tap_tempo(void);
void action_volume_drag_start(void);
void action_volume_drag(void);
void action_volume_drag_end(void);
void action_footswitch_press(void);
void action_footswitch_release(void);
void action_save_prepare(void);
void action_save_confirm(void);
void action_cursor_clear(void);
void Ui_RegisterRigMenuActions(void);
// The pointer's x for the drag actions (the flow's indev point elsewhere).
void RigMenu_SetDragXForTest(int32_t x);
void RigMenu_ResetForTest(void);
