#pragma once
// The keypad input device that carries the physical controls into the screens.
#include <cstdint>

#include "platform/lvgl/lvgl.h"
#include "panelfw/Core/ui_calls.h"

// Key codes of the controls.
enum UiKey : uint32_t {
    kUiKeyFsw1On = 33, kUiKeyFsw1Off = 34, kUiKeyFsw1Long = 35,
    kUiKeyFsw2On = 36, kUiKeyFsw2Off = 37, kUiKeyFsw2Long = 38,
    kUiKeyFsw3On = 39, kUiKeyFsw3Off = 40, kUiKeyFsw3Long = 41,
    kUiKeyFsw4On = 42, kUiKeyFsw4Off = 43, kUiKeyFsw4Long = 44,
    kUiKeyFsw12 = 45, kUiKeyFsw23 = 46, kUiKeyFsw34 = 47,
    kUiKeyEncoder = 48,
    kUiKeyButtonOn = 49, kUiKeyButtonOff = 50, kUiKeyButtonLong = 51,
};

struct UiKeypadState {
    uint8_t releasePending;
    uint32_t pendingKey;
    lv_indev_t* keypad;
};
extern UiKeypadState g_UiKeypad;

lv_indev_t* Ui_CreateKeypad(void);
// Ui_InjectKey (ui_calls.h): one press and one release of `key`, then a
// flow tick; takes GuiMutex.
void Ui_KeypadRead(lv_indev_t* device, lv_indev_data_t* data);
