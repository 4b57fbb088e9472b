#pragma once
// UI calls from the firmware's tasks under GuiMutex; before the GUI exists
// (no mutex yet) the calls go without it.
#include "panelfw/Core/ui_calls.h"

template <typename F>
void GuiLock_Call(F f)
{
    SemaphoreHandle_t m = Gui_Mutex();
    if (m)
        xSemaphoreTake(m, portMAX_DELAY);
    f();
    if (m)
        xSemaphoreGive(m);
}
