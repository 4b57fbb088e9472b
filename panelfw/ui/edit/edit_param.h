#pragma once
// The parameter editor: opening a unit (fetch with acknowledgement bits and
// retries), the focus ring, encoder steps, slider values, on/off, the effect
// switch and the presets.
#include <cstdint>

#include "panelfw/ui/edit/edit_home.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/lvgl/lvgl.h"

void Ui_OnHomeSlotClicked(lv_event_t* event);
// Gives the fourteen Home unit boxes Ui_OnHomeSlotClicked (logs a missing box).
void Ui_HookHomeSlots(void);
void Ui_EditOpenUnit(uint32_t slot, bool reuse, bool complete);
void Ui_EditPrefetchTick(lv_timer_t* timer);
bool Ui_EditParamStep(int32_t delta);
bool Ui_EditParamSet(uint32_t index, int32_t value);
void Ui_EditParamSetRange(uint32_t index, int32_t min, int32_t max, int32_t value);
void Ui_EditFocusShow(void);
void Ui_EditFocusStep(int32_t delta);
void Ui_EditFocusParam(uint32_t index);
void Ui_EditParamAdjustEnd(void);
// Called by the setter of ui_mode on every change.
void Ui_OnUiModeChanged(int32_t old_mode, int32_t new_mode);

// The step of an accelerated turn of `delta` on a slider range `range`
// (unsigned magnitude, the sign is the caller's).
uint32_t Ui_EditStepSize(int32_t delta, int32_t range);

void action_edit_enter(void);
void action_param_rows_invalidate(void);
void action_edit_push(void);
void action_param_adjust_exit(void);
void action_edit_colours(void);
void action_edit_rows_reset(void);
void action_effect_onoff(void);
void action_onoff_switch_press(void);
void action_onoff_switch_release(void);
void action_edit_push_release(void);
void action_switch_press(void);
void action_switch_release(void);
void action_preset_select(void);

// Fills the editor's rows of the action table.
void Ui_RegisterEditActions(void);
// The next preset report of the edited unit is not shown (a type change).
void Ui_EditSkipPresetReport(void);

// Inspection (tests).
struct EditFetchView {
    int32_t fetchSlot, preSlot, count;
    uint32_t descMask, valueMask;
    bool infoReceived, waiting, coloursPending, deferred, skipPreset, chainMoved;
    int32_t retries, typeRetries;
    bool timerRunning;
    bool switchPressed;
    int32_t switchUnit;
};
EditFetchView Ui_EditFetchState(void);
void Ui_EditResetForTest(void);
