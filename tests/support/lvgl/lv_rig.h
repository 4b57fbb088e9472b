/*
 * Runs LVGL for a test on a clock that moves only when the test calls Advance. Rig starts the
 * library, makes a display and shuts everything down afterwards. Watch ties an object to Record,
 * which turns its events into lines of g_log for the test to compare. Clock, log and pointer state
 * are globals: SetUp resets the first two, while g_ptr stays as the test left it.
 */
#pragma once
// A GUI layer on a virtual millisecond tick, with one 320×240 display whose
// flushes complete at once, and an event log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lvgl/lvgl.h"

namespace lvtest {

inline uint32_t g_now;
inline uint32_t Tick() { return g_now; }
inline std::vector<std::string> g_log;

inline const char* CodeName(lv_event_code_t c)
{
    switch (c) {
    case LV_EVENT_PRESSED: return "PRESSED";
    case LV_EVENT_PRESSING: return "PRESSING";
    case LV_EVENT_PRESS_LOST: return "PRESS_LOST";
    case LV_EVENT_SHORT_CLICKED: return "SHORT_CLICKED";
    case LV_EVENT_LONG_PRESSED: return "LONG_PRESSED";
    case LV_EVENT_LONG_PRESSED_REPEAT: return "LONG_PRESSED_REPEAT";
    case LV_EVENT_CLICKED: return "CLICKED";
    case LV_EVENT_RELEASED: return "RELEASED";
    case LV_EVENT_SCROLL_BEGIN: return "SCROLL_BEGIN";
    case LV_EVENT_SCROLL_END: return "SCROLL_END";
    case LV_EVENT_SCROLL: return "SCROLL";
    case LV_EVENT_GESTURE: return "GESTURE";
    case LV_EVENT_KEY: return "KEY";
    case LV_EVENT_FOCUSED: return "FOCUSED";
    case LV_EVENT_DEFOCUSED: return "DEFOCUSED";
    case LV_EVENT_VALUE_CHANGED: return "VALUE_CHANGED";
    case LV_EVENT_SCREEN_UNLOAD_START: return "SCREEN_UNLOAD_START";
    case LV_EVENT_SCREEN_LOAD_START: return "SCREEN_LOAD_START";
    case LV_EVENT_SCREEN_LOADED: return "SCREEN_LOADED";
    case LV_EVENT_SCREEN_UNLOADED: return "SCREEN_UNLOADED";
    case LV_EVENT_DELETE: return "DELETE";
    // Record skips a code that yields nullptr, so an event needs a case above to reach the log.
    default: return nullptr;
    }
}

// Logs "name:CODE" (user data: the name); draw, style and layout events are left out.
inline void Record(lv_event_t* e)
{
    const char* n = CodeName(lv_event_get_code(e));
    // PRESSING repeats for as long as the pointer is held, so it would swamp the log.
    if (!n || lv_event_get_code(e) == LV_EVENT_PRESSING)
        return;
    std::string s = std::string(static_cast<const char*>(lv_event_get_user_data(e))) + ":" + n;
    // The key goes in as a decimal number: LV_KEY_ENTER on an object watched as "btn" gives
    // "btn:KEY(10)".
    if (lv_event_get_code(e) == LV_EVENT_KEY)
        s += "(" + std::to_string(lv_event_get_key(e)) + ")";
    g_log.push_back(s);
}

// LVGL keeps the pointer, not a copy, so name must outlive the object; a string literal does. The
// cast is harmless because Record only reads it.
inline void Watch(lv_obj_t* obj, const char* name) { lv_obj_add_event_cb(obj, Record, LV_EVENT_ALL, const_cast<char*>(name)); }

// A pointer whose state the test sets.
struct PointerState {
    bool pressed;
    int32_t x, y;
};
inline PointerState g_ptr;
inline void ReadPointer(lv_indev_t*, lv_indev_data_t* d)
{
    d->state = g_ptr.pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
    // The position is handed over only while pressed, so changing x or y after release has no
    // effect.
    if (g_ptr.pressed)
        d->point = {g_ptr.x, g_ptr.y};
}

// Until a flush is reported ready, LVGL treats the buffer as busy and the next rendering would
// wait for it.
inline void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

class Rig : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 0;
        g_log.clear();
        lv_init();
        lv_tick_set_cb(Tick);
        disp = MakeDisplay();
        lv_theme_default_init(disp, lv_palette_main(LV_PALETTE_BLUE), lv_palette_main(LV_PALETTE_RED), false, nullptr);
    }
    void TearDown() override { lv_deinit(); }

    lv_display_t* MakeDisplay()
    {
        lv_display_t* d = lv_display_create(320, 240);
        lv_display_set_color_format(d, LV_COLOR_FORMAT_RGB565_SWAPPED);
        // A whole screen at 2 bytes a pixel, 153600 bytes. When a further display makes the outer
        // vector grow, the inner vectors are moved and keep their storage, so the addresses given
        // to earlier displays stay valid.
        buffers.emplace_back(320 * 240 * 2);
        lv_display_set_buffers(d, buffers.back().data(), nullptr, 320 * 240 * 2, LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(d, FlushAtOnce);
        return d;
    }

    // Moves the virtual time on, running the timers every millisecond.
    void Advance(uint32_t ms)
    {
        // Single steps let each timer run in the millisecond it falls due. Advance(30) calls the
        // handler 30 times; one jump of 30 would run a 10 ms timer once instead of three times.
        for (uint32_t i = 0; i < ms; ++i) {
            ++g_now;
            lv_timer_handler();
        }
    }

    lv_display_t* disp = nullptr;
    std::vector<std::vector<uint8_t>> buffers;
};

}  // namespace lvtest
