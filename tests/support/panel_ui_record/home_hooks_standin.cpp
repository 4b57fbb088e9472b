// Calls into views whose logic comes later: the chain-move rules, the stomp
// assignment boxes.
// Each answers "nothing to do" until its view lands (same names).
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_logic.h"

__attribute__((weak)) bool Ui_ChainMoveSettling(void) { return false; }
__attribute__((weak)) void Ui_StompRefreshBoxes(void) {}
__attribute__((weak)) void Ui_StompRefreshMarks(void) {}
__attribute__((weak)) void Ui_StompSwapTargets(int32_t, int32_t) {}

// The shared UI layer's press stamp and pending view.
#include "native_vars.h"
#include "panelfw/ui/home/home_actions.h"
__attribute__((weak)) bool Ui_IsRecentPress(void) { return false; }
__attribute__((weak)) void Ui_StampPress(void) {}
__attribute__((weak)) void Ui_SetPendingView(int32_t, int32_t) {}
__attribute__((weak)) void Ui_KeepPendingView(void) {}
__attribute__((weak)) int32_t Ui_TakePendingView(void) { return -1; }
__attribute__((weak)) void Ui_EndMarkedPress(int32_t position)
{
    if (position >= 0)
        set_var_cursor_pos(position);
}

// The editor's state echo (panel MIDI); where the MIDI side is linked, its own.
__attribute__((weak)) void RigSet_NotifyStateChange(void) {}

// The parameter editor's, where it is linked.
#include "panelfw/ui/edit/edit_home.h"
__attribute__((weak)) void Ui_ClearPendingEditSlot(void) {}
__attribute__((weak)) void Ui_ForgetMomentarySwitch(void) {}
__attribute__((weak)) bool Ui_UndoMomentarySwitch(void) { return false; }
