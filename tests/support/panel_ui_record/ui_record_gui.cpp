// Weak stand-ins of the popup, Home-screen, keyboard and effect-list
// calls of the GUI port: they log the call and answer 0 (or -1); tests
// define their own.
#include <cstdio>

#include "panelfw/ui/gui/gui_later.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/ui_calls.h"

#define WEAK __attribute__((weak))

namespace {
void Note(const char* name, long a = 0, long b = 0)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s(%ld, %ld)", name, a, b);
    Log_Print(0, "[UI] %s", line);
}
}  // namespace

// The core's two calls of the screens' footswitch logic (the core's own
// recorder defines them strongly where it is linked).
WEAK void Ui_SetRequestedScene(int32_t scene) { Note("Ui_SetRequestedScene", scene); }
WEAK uint32_t Ui_FootswitchTargetMissing(uint32_t) { return 0; }
WEAK void Bpm_Step(int32_t delta) { Note("Bpm_Step", delta); }
WEAK void Ui_HookHomeSlots(void) { Note("Ui_HookHomeSlots"); }
WEAK void Ui_HookProgramLabels(uint32_t which) { Note("Ui_HookProgramLabels", which); }
WEAK int32_t Ui_FootswitchOfObject(lv_obj_t*) { return -1; }
WEAK void Ui_TypeListCloseSortOnTouch(uint32_t, int32_t, int32_t) {}
WEAK void Ui_ApplyStageLetterSpace(void) {}
WEAK void Kbd_Refresh(void) { Note("Kbd_Refresh"); }

// The Wi-Fi page, the looper's settings and the keyboard, which
// the system and rig menus call (their own views replace these).
WEAK void Wifi_SetState(uint32_t on) { Note("Wifi_SetState", on); }
WEAK void Wifi_ChooseNetwork(void) { Note("Wifi_ChooseNetwork"); }
WEAK void Wifi_RefreshMenu(void) { Note("Wifi_RefreshMenu"); }
WEAK void Looper_RegisterCallbacks(void) { Note("Looper_RegisterCallbacks"); }
WEAK void Looper_ResetCache(void) {}
WEAK void Kbd_SetInitialText(const char*) {}
WEAK void Ui_PrepareSaveView(void) { Note("Ui_PrepareSaveView"); }
