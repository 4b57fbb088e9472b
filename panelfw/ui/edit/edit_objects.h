#pragma once
// The objects of the edit screens by name, from the screen set in use (null
// when the set has no such object or it is not created).
#include <cstdint>

#include "platform/lvgl/lvgl.h"

lv_obj_t* Ui_ObjectNamed(const char* name);
// Row i (0..11) of Edit_Parameter_R: its container, panel frame and slider.
lv_obj_t* Ui_EditParamRow(uint32_t i);
lv_obj_t* Ui_EditParamFrame(uint32_t i);
lv_obj_t* Ui_EditParamSlider(uint32_t i);
// The lit box of option 0 or 1 of a two-option row.
lv_obj_t* Ui_EditParamToggle(uint32_t i, uint32_t option);
