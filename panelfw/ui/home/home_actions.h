#pragma once
// Home's actions: entering and leaving Home, the panel button on the focus
// ring, the footswitch popup, and the returns to Home when fxcore changes
// the chain under an open view.
#include <cstdint>

#include "panelfw/ui/gui/ui_popup.h"
#include "platform/lvgl/lvgl.h"

void action_home_enter(void);
void action_home_unloaded(void);
void action_home_autosave(void);
void action_home_push(void);
void action_home_push_release(void);
void action_home_push_long(void);
void action_fsw_popup_open(void);
void action_fsw_popup_close(void);

bool Ui_TapTempoFocused(void);
int32_t Ui_FootswitchOfObject(const lv_obj_t* obj);
int32_t Ui_FootswitchOfObject(lv_obj_t* obj);  // the GUI port's form
void Ui_ReturnHomeIfMode(int32_t mode);
void Ui_ReturnHome(void);
// Fills the action table's entries of Home's actions.
void UiHome_RegisterHomeActions(void (**table)(void));
void UiHomeActions_Reset(void);

// Helpers of the shared UI layer (defaults here until it lands).
bool Ui_IsRecentPress(void);
void Ui_StampPress(void);
void Ui_SetPendingView(int32_t kind, int32_t index);
void Ui_KeepPendingView(void);
int32_t Ui_TakePendingView(void);
void Ui_EndMarkedPress(int32_t position);
void Ui_HookHomeTouch(void);
// Program labels of pair 0 Home, 1 OnOff_Control, 2 Stomp_Assign become the
// ones in use, each clickable to scroll alone; all four stop scrolling.
void Ui_HookProgramLabels(uint32_t pair);
void Ui_HookRigNameLabel(void);
void Ui_OnFootswitchLabelClicked(lv_event_t* e);
void Ui_ResetRigMenuEdit(void);
