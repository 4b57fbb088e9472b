// Both panels as LVGL displays of 320x240 with partial buffers of 20 rows
// that flush at once, the first one the default, the generated screen set in
// use and its groups made.
#pragma once

#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "ui_gen_screens.h"

#include <cstdint>
#include <vector>

inline void TwoPanels_Open(lv_display_t* disp[2], std::vector<uint8_t> buf[2])
{
    for (int i = 0; i < 2; ++i) {
        disp[i] = lv_display_create(320, 240);
        buf[i].assign(320 * 20 * 2, 0);
        lv_display_set_buffers(disp[i], buf[i].data(), nullptr, buf[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(disp[i], [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
    }
    lv_display_set_default(disp[0]);
    GuiStandin_Init(disp[0], disp[1]);
    Ui_UseScreenSet(&UiGenScreenSet);
    Ui_CreateGroups();
}
