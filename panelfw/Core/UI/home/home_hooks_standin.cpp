// Calls into views whose logic comes later: the chain-move rules, the stomp
// assignment boxes, the momentary switch of the editor and the label scroll.
// Each answers "nothing to do" until its view lands (same names).
#include "panelfw/Core/UI/home/chain_view.h"
#include "panelfw/Core/UI/home/footswitch.h"
#include "panelfw/Core/UI/home/home_logic.h"

bool Ui_ChainMoveSettling(void) { return false; }
void Ui_StompRefreshBoxes(void) {}
void Ui_StompRefreshMarks(void) {}
void Ui_ForgetMomentarySwitch(void) {}
void Ui_ActivateProgramLabel(int32_t) {}
void Ui_StopProgramLabelScroll(void) {}
void Ui_StopRigNameScroll(void) {}

// The shared UI layer's press stamp, pending view and blank overlay.
#include "native_vars.h"
#include "panelfw/Core/UI/home/home_actions.h"
bool Ui_IsRecentPress(void) { return false; }
void Ui_StampPress(void) {}
void Ui_SetPendingView(int32_t, int32_t) {}
void Ui_KeepPendingView(void) {}
int32_t Ui_TakePendingView(void) { return -1; }
void Ui_EndMarkedPress(int32_t position)
{
    if (position >= 0)
        set_var_cursor_pos(position);
}
void Ui_BlankBegin(uint32_t, uint32_t) {}
void Ui_BlankEnd(uint32_t) {}
void Ui_HookProgramLabels(int32_t) {}
void Ui_HookRigNameLabel(void) {}
void Ui_ResetRigMenuEdit(void) {}
void Ui_ClearPendingEditSlot(void) {}

// The popup layer's toasts: the kind per display is kept so that callers
// can ask it; nothing is drawn.
#include "panelfw/Core/UI/home/overlays.h"
namespace {
uint32_t s_toastKind[2];
}
void Ui_ShowToastLocked(uint32_t d, const char*, const char*, uint32_t, void (*)(void), uint32_t)
{
    if (d < 2)
        s_toastKind[d] = 0;
}
void Ui_SetToastKind(uint32_t d, uint32_t kind)
{
    if (d < 2)
        s_toastKind[d] = kind;
}
uint32_t Ui_ToastKind(uint32_t d) { return d < 2 ? s_toastKind[d] : 0; }
void Ui_SetToastText(uint32_t, const char*) {}
void Ui_CloseToast(uint32_t d, uint32_t)
{
    if (d < 2)
        s_toastKind[d] = 0;
}
