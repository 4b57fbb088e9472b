#pragma once
// Screen tests without the GUI task: GuiMutex and the two displays.
#include "panelfw/ui/gui/gui.h"

inline void GuiStandin_Init(lv_display_t* left, lv_display_t* right) { Gui_UseDisplays(left, right); }
