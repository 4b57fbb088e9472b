#pragma once
// The value rows of the menus and the parameter editor: one touch handler for
// every row slider, dispatching by ui_mode to the menu's row operations.
#include <cstdint>

#include "platform/lvgl/lvgl.h"

// A menu's row operations. A null default means the menu has none.
struct MenuSliderOps {
    lv_obj_t* (*slider)(int32_t row);
    void (*range)(int32_t row, int32_t* min, int32_t* max);
    int32_t (*shown)(int32_t row);
    void (*select)(int32_t row);
    void (*set)(int32_t row, int32_t value);
    void (*step)(int32_t row, int32_t start, int32_t delta);
    bool (*defaultValue)(int32_t row, int32_t* value);
};
// The operations of ui_mode `mode` (1 the parameter editor is built in).
void MenuSlider_SetOps(int32_t mode, const MenuSliderOps* ops);

void MenuRow_ApplyStyle(int32_t row, int32_t mode);
void MenuRow_Hook(lv_obj_t* label, lv_obj_t* slider, int32_t row, int32_t mode);
void MenuRow_SetFromUi(int32_t row, int32_t value);
bool MenuSlider_IsDragging(int32_t row);
void MenuRow_OnPressed(lv_event_t* event);
void MenuSlider_OnEvent(lv_event_t* event);
void MenuSlider_DrawTicks(lv_event_t* event);

void action_slider_value(void);
void action_031(void);
void action_slider_value_alt(void);
void action_home_encoder(void);
// Hooks the twelve parameter rows (the parameter editor's row set-up).
void Ui_EditHookRows(void);
void Ui_RegisterSliderActions(void);

// The mappings, pure (tests).
int32_t MenuSlider_DiscreteIndex(int32_t positions, int32_t x, int32_t inner_left, int32_t inner_width);
int32_t MenuSlider_AbsoluteValue(int32_t min, int32_t max, int32_t x, int32_t left, int32_t width);
int32_t MenuSlider_StepOfRange(int64_t range);
int32_t MenuSlider_PixelsPerStep(int32_t range);
void MenuSlider_ResetForTest(void);
