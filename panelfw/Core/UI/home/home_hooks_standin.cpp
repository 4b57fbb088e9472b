// Calls into views whose logic comes later: the chain-move rules, the stomp
// assignment boxes, the momentary switch of the editor and the label scroll.
// Each answers "nothing to do" until its view lands (same names).
#include "panelfw/Core/UI/home/chain_view.h"
#include "panelfw/Core/UI/home/footswitch.h"
#include "panelfw/Core/UI/home/home_logic.h"

__attribute__((weak)) bool Ui_ChainMoveSettling(void) { return false; }
__attribute__((weak)) void Ui_StompRefreshBoxes(void) {}
__attribute__((weak)) void Ui_StompRefreshMarks(void) {}
__attribute__((weak)) void Ui_ForgetMomentarySwitch(void) {}
__attribute__((weak)) void Ui_ActivateProgramLabel(int32_t) {}
__attribute__((weak)) void Ui_StopProgramLabelScroll(void) {}
__attribute__((weak)) void Ui_StopRigNameScroll(void) {}

// The shared UI layer's press stamp, pending view and blank overlay.
#include "native_vars.h"
#include "panelfw/Core/UI/home/home_actions.h"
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
__attribute__((weak)) void Ui_BlankBegin(uint32_t, uint32_t) {}
__attribute__((weak)) void Ui_BlankEnd(uint32_t) {}
__attribute__((weak)) void Ui_HookProgramLabels(int32_t) {}
__attribute__((weak)) void Ui_HookRigNameLabel(void) {}
__attribute__((weak)) void Ui_ResetRigMenuEdit(void) {}
__attribute__((weak)) void Ui_ClearPendingEditSlot(void) {}

// The popup layer's toasts: the kind per display is kept so that callers
// can ask it; nothing is drawn.
#include "panelfw/Core/UI/home/overlays.h"
namespace {
uint32_t s_toastKind[2];
}
__attribute__((weak)) void Ui_ShowToastLocked(uint32_t d, const char*, const char*, uint32_t, void (*)(void), uint32_t)
{
    if (d < 2)
        s_toastKind[d] = 0;
}
__attribute__((weak)) void Ui_SetToastKind(uint32_t d, uint32_t kind)
{
    if (d < 2)
        s_toastKind[d] = kind;
}
__attribute__((weak)) uint32_t Ui_ToastKind(uint32_t d) { return d < 2 ? s_toastKind[d] : 0; }
__attribute__((weak)) void Ui_SetToastText(uint32_t, const char*) {}
__attribute__((weak)) void Ui_CloseToast(uint32_t d, uint32_t)
{
    if (d < 2)
        s_toastKind[d] = 0;
}

// The editor's state echo (panel MIDI); where the MIDI side is linked, its own.
__attribute__((weak)) void RigSet_NotifyStateChange(void) {}
