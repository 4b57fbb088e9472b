#pragma once
// Chain editing (ui_mode 3): moving the edited unit along the chain with the
// encoder or by touch, the moves sent to fxcore (one at a time, merged), the
// settle step that reads the chain back, deleting a unit, and the pick of a
// new type from the type list. Runs in the GUI task or under GuiMutex.
#include "panelfw/Core/ui_calls.h"

#include "platform/lvgl/lvgl.h"

#include <cstdint>

void Ui_ChainTryMove(uint32_t to, bool report);
void Ui_ChainMoveSend(void);
void Ui_ChainMoveSettled(lv_timer_t* timer);
void Ui_ChainMoveStep(int32_t direction);
// The focus ring of chain-edit mode: 0 close, 1 the unit, 2 delete (while it
// is shown); a cursor outside the ring counts as the unit.
void Ui_ChainEditCursorStep(int32_t delta);
void Ui_OnChainBoxPress(lv_event_t* event);
bool Ui_ChainMoveSettling(void);
void Ui_DeleteEditedUnit(void);
bool Ui_EditedUnitEmpty();
bool Ui_SlotMoveMode();
bool Ui_SlotCanMoveLeft();
bool Ui_SlotCanMoveRight();

void action_chain_edit_enter(void);
void action_chain_edit_push(void);
void action_delete_confirm(void);
void action_type_pick(void);
void action_missing_effect(void);

// Fills the action table's entries of these actions.
typedef void (*UiChainAction)(void);
void Ui_RegisterChainActions(UiChainAction* table);

// What a test looks at.
struct ChainMoveView {
    int32_t target, origin, inFlight, sentFrom, sentTo;
    bool armed, refusalPending;
};
ChainMoveView Ui_ChainMoveState(void);
// Everything forgotten; the settle timer is dropped without deleting it
// (tests call it after lv_init).
void Ui_ChainEditResetForTest(void);
