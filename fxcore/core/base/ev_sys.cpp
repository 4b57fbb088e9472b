// System events: power-off, factory reset, cloud confirm, looper notifications.
#include "fxcore/core/base/ev_sys.h"

#include "fxcore/core/base/event_hooks.h"

#include <cstdio>

// Ids mean something only within their category, so the category is chosen first, and a pair
// without a branch is dropped silently.
void EvSys_Dispatch(const AppEvent* e)
{
    const EventLoopHooks* h = EventHooks_Get();
    switch (e->category) {
    case 0:
        if (e->id == 4) {
            std::printf("Ev_Sys_Power_PwrSwShutDown\n");
            if (h->power_off)
                h->power_off();
        }
        break;
    case 4:
        if (e->id == 16) {
            std::printf("Ev_Sys_Ui_Commu_Error\n");
        } else if (e->id == 17) {
            std::printf("Ev_Sys_UiEv_FactoryReset\n");
            if (h->factory_reset)
                h->factory_reset();
        } else if (e->id == 18) {
            std::printf("Ev_Sys_UiEv_CloudConfirm\n");
            EventHooks_Notify(kEvNtfCloudConnectConfirm, nullptr, 0);
        }
        break;
    case 6:
        // Ids 19 to 22 line up with notifications 217 to 220, so id 21 sends 217 + 2 = 219; the
        // range check keeps other ids from becoming unrelated commands.
        if (e->id >= 19 && e->id <= 22)
            EventHooks_NotifyWord(static_cast<uint16_t>(kEvNtfLooperStateChanged + (e->id - 19)), e->flag);
        break;
    default:
        break;
    }
}
