#pragma once
// Inner record of a button matrix (the keyboard builds on it).
#include <string>
#include <vector>

#include "platform/lvgl/widgets/lv_widgets.h"

struct LvButtonMatrix {
    std::vector<std::string> texts;
    std::vector<int32_t> row;
    std::vector<uint32_t> ctrl;
    int32_t rows;
    uint32_t selected;
    bool one_checked;
    bool pressing;
    // Keyboard.
    lv_obj_t* textarea;
    lv_keyboard_mode_t mode;
    const char* const* maps[8];
    const lv_buttonmatrix_ctrl_t* ctrl_maps[8];
};

void LvButtonMatrix_Register();
