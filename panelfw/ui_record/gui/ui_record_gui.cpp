// Weak stand-ins of the popup, Home-screen, keyboard, effect-list and tuner
// calls of the GUI port: they log the call and answer 0 (or -1); tests
// define their own.
#include <cstdio>

#include "panelfw/Core/UI/GUI/gui_later.h"
#include "panelfw/Core/log.h"

#define WEAK __attribute__((weak))

namespace {
void Note(const char* name, long a = 0, long b = 0)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s(%ld, %ld)", name, a, b);
    Log_Print(0, "[UI] %s", line);
}
}  // namespace

WEAK uint32_t Ui_IsPopupShown(void) { return 0; }
WEAK uint32_t Ui_RouteOverlayInput(uint32_t kind, uint32_t state, int32_t value)
{
    Note("Ui_RouteOverlayInput", long(kind) * 10 + state, value);
    return 0;
}
WEAK void Ui_ShowLowBatteryPopupLocked(uint32_t locked) { Note("Ui_ShowLowBatteryPopup", locked); }
WEAK void Ui_PopupApplyPending(void) {}
WEAK void Ui_OverlaysOnScreenLoad(void) {}
WEAK void Ui_HookHomeSlots(void) { Note("Ui_HookHomeSlots"); }
WEAK void Ui_HookProgramLabels(uint32_t which) { Note("Ui_HookProgramLabels", which); }
WEAK int32_t Ui_FootswitchOfObject(lv_obj_t*) { return -1; }
WEAK void Ui_TypeListCloseSortOnTouch(uint32_t, int32_t, int32_t) {}
WEAK void Ui_ApplyStageLetterSpace(void) {}
WEAK void Kbd_Refresh(void) { Note("Kbd_Refresh"); }
WEAK void Ui_TunerPlaceNeedle(int32_t cents) { Note("Ui_TunerPlaceNeedle", cents); }
