// Key injection: the Main task's codes become KEY events at the focused
// object of keypad_group.
#include "panelfw/ui/gui/ui_keypad.h"

#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/Core/os.h"

UiKeypadState g_UiKeypad;

lv_indev_t* Ui_CreateKeypad(void)
{
    lv_indev_t* d = lv_indev_create();
    lv_indev_set_type(d, LV_INDEV_TYPE_KEYPAD);
    lv_indev_set_read_cb(d, Ui_KeypadRead);
    // Event mode stops LVGL's own polling, so reads come from explicit lv_indev_read calls such as
    // the two in Ui_InjectKey.
    lv_indev_set_mode(d, LV_INDEV_MODE_EVENT);
    return d;
}

void Ui_KeypadRead(lv_indev_t*, lv_indev_data_t* data)
{
    if (g_UiKeypad.releasePending) {
        data->state = LV_INDEV_STATE_RELEASED;
        g_UiKeypad.releasePending = 0;
    } else if (g_UiKeypad.pendingKey) {
        data->key = g_UiKeypad.pendingKey;
        data->state = LV_INDEV_STATE_PRESSED;
        g_UiKeypad.pendingKey = 0;
    }
}

void Ui_InjectKey(uint32_t key)
{
    OS_SemTake(GuiMutex, uint32_t(-1));
    g_UiKeypad.pendingKey = key;
    lv_indev_read(g_UiKeypad.keypad);
    // Set only after the first read. Ui_KeypadRead tests releasePending before pendingKey, so
    // setting both up front would report the release first and leave the key pressed.
    g_UiKeypad.releasePending = 1;
    lv_indev_read(g_UiKeypad.keypad);
    Ui_FlowTick();
    OS_SemGive(GuiMutex);
}
