// GuiMutex and the displays until the GUI port lands.
#include "panelfw/Core/UI/GUI/gui_standin.h"

#include "panelfw/Core/os.h"

SemaphoreHandle_t GuiMutex;

namespace {
lv_display_t* s_display[2];
}

void GuiStandin_Init(lv_display_t* left, lv_display_t* right)
{
    if (!GuiMutex)
        OS_SemCreate(&GuiMutex, 1);
    s_display[0] = left;
    s_display[1] = right;
}

lv_display_t* Gui_Display(int32_t panel) { return panel == 0 || panel == 1 ? s_display[panel] : nullptr; }
