// The BPM and All Bypass overlays.
#include "panelfw/ui/home/overlays.h"

#include "native_vars.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/freertos/freertos.h"

#include <cstring>

namespace {

// Runs fn under GuiMutex unless the caller holds it; nothing before it exists.
template <typename F> void Locked(uint32_t locked, F fn)
{
    if (locked) {
        fn();
        return;
    }
    SemaphoreHandle_t m = Gui_Mutex();
    if (!m)
        return;
    xSemaphoreTake(m, portMAX_DELAY);
    fn();
    xSemaphoreGive(m);
}

void AllBypassClosed(uint32_t) { Ui_AllBypassOff(); }

}  // namespace

uint32_t Ui_RightDisplayShows(const char* screen)
{
    return std::strcmp(get_var_right_screen_name(), screen) == 0 ? 1u : 0u;
}

bool Ui_OverlaysAllowed(void) { return Ui_RightDisplayShows("Ota_Update_R") == 0; }

// Takes no lock itself. The tap tempo hold is requested before the screen check, so it happens
// even while Ota_Update_R keeps the toast away.
void Ui_ShowBpmOverlay(uint32_t d)
{
    if (d > 1)
        return;
    Ui_TapTempoHold(1);
    if (!Ui_OverlaysAllowed())
        return;
    Ui_ShowToastLocked(d, "BPM", get_var_bpm_text(), 3000, nullptr, 1);
    // The kind is how Ui_RefreshBpmOverlays finds this toast later, so it has to be set after the
    // toast is shown.
    Ui_SetToastKind(d, 2);
}

void Ui_RefreshBpmOverlays(void)
{
    // Passing 0 makes Locked take GuiMutex, so call this without holding it.
    Locked(0, [] {
        for (uint32_t d = 0; d < 2; ++d)
            if (Ui_GetToastKind(d) == 2)
                Ui_SetToastText(d, get_var_bpm_text(), 1);
    });
}

void Ui_AllBypassOff(void) { IpcReq_AllBypassSet(0); }

void Ui_ShowAllBypassOverlay(uint32_t locked)
{
    Locked(locked, [] {
        if (!Ui_OverlaysAllowed())
            return;
        Ui_ShowToastLocked(1, nullptr, "All Bypass", -1, AllBypassClosed, 1);
        Ui_SetToastKind(1, 3);
    });
}

void Ui_CloseAllBypassOverlay(uint32_t locked)
{
    Locked(locked, [] {
        // The kind check keeps a different toast on display 1 from being closed.
        if (Ui_GetToastKind(1) == 3)
            Ui_CloseToast(1, 1);
    });
}

void Ui_CloseOverlays(uint32_t locked)
{
    Locked(locked, [] {
        // The kinds are read while the toasts are still up; closing first would lose the sign that
        // a bypass has to be switched off.
        for (uint32_t d = 0; d < 2; ++d)
            if (Ui_GetToastKind(d) == 3)
                IpcReq_AllBypassSet(0);
        Ui_CloseToast(0, 1);
        Ui_CloseToast(1, 1);
        Ui_TapTempoCancel(1);
    });
}
