#pragma once
// What the firmware core calls of the user interface (the UI Parts define
// them; until then panelfw/ui_record records the calls).
#include <cstdint>

void Ui_RequestInitialState(void);
void Ui_SetRequestedScene(int32_t scene);
uint32_t Ui_FootswitchTargetMissing(uint32_t footswitch);
int32_t get_var_edit_slot(void);
int32_t get_var_rig_number(void);
int32_t get_var_ui_mode(void);
void set_var_program_number(int32_t value);

// The chain view, footswitches, lists and screen capture (editor commands).
uint32_t UiChain_SlotTypeId(uint32_t unit);
uint32_t UiChain_SlotCategory(uint32_t unit);
// 1 when the unit holds a splitter or a mixer.
uint32_t UiChain_IsRoutingSlot(uint32_t unit);
// 1 when the unit is a splitter or line selector while another unit is a mixer.
uint32_t UiChain_SplitPointWithMixer(uint32_t unit);
uint32_t UiChain_AnyOnfAssigned(void);
// The footswitch's stomp target unit, negative for none.
int32_t Ui_GetFootswitchTarget(uint32_t footswitch);
// A computer editor put `type` into the empty unit: assign it to a free footswitch.
void Ui_StompAutoAssign(uint32_t unit, uint32_t type);
void Ui_ListUpdateAsync(uint32_t list);
void Ui_RequestFootswitchStates(void);
// The picture of display 0 or 1: 320 x 240 RGB565 in the processor's byte
// order. 0, or negative on failure.
int32_t Ui_CaptureScreen(uint32_t display, const uint8_t** pixels, uint32_t* width, uint32_t* height);
// Native variables by name (stomp_mode, footswitch_function_1..4, int_242,
// param_count, rig_number) and the current scene.
int32_t get_var_program_number(void);
int32_t get_var_int(const char* name);
void set_var_int(const char* name, int32_t value);
