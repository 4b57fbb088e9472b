#pragma once
// Footswitch presses: the press record behind the two-footswitch gestures,
// the footswitch actions, the footswitch and main LEDs, the preset blink and
// the tap-tempo hold. Runs in the GUI task or under GuiMutex.
#include <cstdint>

// Queries.
int32_t Ui_FootswitchFunction(int32_t k);
bool Ui_IsStompMode(void);
bool Ui_FootswitchStomps(int32_t k);
bool Ui_FootswitchIsCurrentProgram(int32_t k);
int32_t Ui_FootswitchTargetColour(int32_t k);

// Press record.
void Ui_RecordFootswitchPress(int32_t footswitch, int32_t flag);
int32_t Ui_EffectiveProgram(void);
int32_t Ui_PressProgram(void);
int32_t Ui_PressEngaged(void);
int32_t Ui_PressFootswitch(void);
int32_t Ui_PressFlag(void);
bool Ui_PressWasEngaged(void);
int32_t Ui_TakePressProgram(void);
bool Ui_TakeRevertRequest(void);
bool Ui_TakeSaveRequest(void);
void Ui_MarkSaveRequest(void);
void Ui_RevertStompPress(void);
// The save gesture: the next rig info answer is a save's, a stomp press undone.
void Ui_PrepareSaveView(void);
// The re-press record: the engaged program at a press (clears the box), and
// the box whose engaged state is restored by the next step answer.
void Ui_SetRepressEngaged(int32_t engaged);
void Ui_ArmRepress(int32_t box);

// Actions of the footswitches.
void action_039(void);
void action_040(void);
void action_041(void);
void action_home_status(void);

// Fills the action table's entries of the home view's actions.
typedef void (*UiHomeAction)(void);
void UiHome_RegisterActions(UiHomeAction* table);

// LEDs.
void Ui_RefreshFootswitchLeds(int32_t program);
void Ui_EditFootswitchLeds(int32_t program);
void Ui_LedsOnModeChange(int32_t old_mode, int32_t new_mode);
void Ui_HoldLedsInEdit(void);
void Ui_ClearLedHold(void);
void Ui_StopBlink(void);
void Ui_BlinkFootswitchLeds(uint32_t mask);
uint32_t Ui_BlinkMask(void);
// The editor asked which programs use `preset` of `unit`; the answer
// (Ui_BlinkProgramsWithPreset, presets per program) blinks their LEDs.
void Ui_RememberPresetQuery(uint32_t unit, uint32_t preset);
void Ui_BlinkProgramsWithPreset(uint32_t unit, const uint32_t presets[4]);
bool Ui_LedHold(void);

// Tap tempo.
void Ui_TapTempoHold(uint32_t locked);
void Ui_TapTempoCancel(uint32_t locked);
void Ui_TapTempoCancel(void);  // the popup layer's form, with GuiMutex held
bool Ui_IsTapTempoActive(void);

// The module back to its start (tests).
void UiFootswitch_Reset(void);
