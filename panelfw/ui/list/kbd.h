#pragma once
// The on-screen text keyboard of the rename, Bluetooth-name and Wi-Fi
// password screens: its pages, keys, encoder cursor (220 close, 221 OK,
// 222 the keys, 223 the text field) and the OK button's enabled state.
#include <cstdint>

#include "platform/lvgl/lvgl.h"

enum : int32_t { kKbdClose = 220, kKbdOk = 221, kKbdKeys = 222, kKbdField = 223 };

void Kbd_SetInitialText(const char* text);
// 1 when the attached field's text differs from the initial text.
uint32_t Kbd_TextChanged(void);
const char* Kbd_InitialText(void);
void Kbd_Prepare(lv_obj_t* keyboard, uint32_t restricted);
void Kbd_HookField(lv_obj_t* field);
void Kbd_OnKey(lv_event_t* e);
uint32_t Kbd_IsCursorOnKeyboard(int32_t pos);
void Kbd_Refresh(void);
void Kbd_Step(int32_t delta);
void Kbd_Press(int32_t fallback);
int32_t Kbd_FindKey(lv_obj_t* keyboard, const char* text);
// The encoder key went up (ends the key repeat).
void Kbd_KeyReleased(void);
// The attached field (null when none) and its text ("" when none).
lv_obj_t* Kbd_Field(void);
const char* Kbd_Text(void);
// 1 while the encoder moves the text cursor.
uint32_t Kbd_TextEditing(void);

void action_rig_kbd_open_right(void);
void action_rig_kbd_open_left(void);
void action_bt_name_kbd_open(void);
void action_wifi_kbd_open(void);

// Tests: forget every object (after lv_deinit).
void Kbd_Forget(void);
