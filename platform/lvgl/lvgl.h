#pragma once
// The panel's GUI layer: objects, styles, events, timers, displays, drawing
// and input, behind the names the screens and UI logic call.
#include "platform/lvgl/lv_anim.h"
#include "platform/lvgl/lv_color.h"
#include "platform/lvgl/lv_display.h"
#include "platform/lvgl/lv_draw.h"
#include "platform/lvgl/lv_event.h"
#include "platform/lvgl/lv_indev.h"
#include "platform/lvgl/lv_layout.h"
#include "platform/lvgl/lv_obj.h"
#include "platform/lvgl/lv_style.h"
#include "platform/lvgl/lv_theme.h"
#include "platform/lvgl/lv_timer.h"
#include "platform/lvgl/lv_types.h"
#include "platform/lvgl/lv_font.h"
#include "platform/lvgl/widgets/lv_widgets.h"
