#pragma once
// The system menu: its settings table, page loading, value rows and their
// rules, Bluetooth, the factory reset and the firmware page.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"

// One settings row: raw value = shown value + offset; id 41 = no listener.
struct SettingsRow {
    const char* label;
    int32_t min, max, def;
    int32_t (*get)(void);
    int32_t (*set)(uint32_t raw);
    int32_t offset;
    int32_t id;
    void (*change)(uint32_t raw);
    void (*press)(void);
    const char* const* texts;  // value texts from min, or null
    const char* format;        // without texts ("%d" when null)
};
struct SettingsPage {
    const char* title;
    int32_t count;
    SettingsRow rows[4];
};
constexpr int32_t kSettingsPages = 10;
constexpr int32_t kNoListener = 41;
// Page 0..9, else null.
const SettingsPage* SystemMenu_Page(int32_t page);

// The row's value text (into buf).
const char* SystemMenu_ValueText(int32_t page, int32_t row, int32_t value, char* buf, uint32_t size);

// Listener (any task; takes GuiMutex).
void SystemMenu_OnSetting(uint32_t id, uint32_t raw);
void SystemMenu_OnChange(uint32_t id, uint32_t raw);

// The values' part of the page set-up (GuiMutex held).
void SystemMenu_LoadPage(int32_t page);
// No page loading or loaded (a view that reuses the rows took them).
void SystemMenu_ForgetPage(void);
void SystemMenu_SetRow(int32_t page, int32_t row, int32_t value);
void SystemMenu_SetRowFromUi(int32_t row, int32_t value);
void SystemMenu_StepRow(int32_t row, int32_t start, int32_t delta);
bool SystemMenu_DefaultRow(int32_t row, int32_t* value);
void SystemMenu_SelectRow(int32_t row);
void SystemMenu_RowPressed(int32_t row);
// Row 0..3 of System_Menu_R: enabled, or disabled (no touch, drawn at
// opacity 100); a dimmed row stays enabled but is drawn at opacity 100.
void SystemMenu_RowLook(int32_t row, bool enabled, bool dimmed);

// The Bluetooth replies Bt_On* (ui_calls.h) run with GuiMutex held, except
// Bt_OnLocalName; the status's three values:
void Bt_OnStatusValues(int32_t state, int32_t audio, int32_t control);

// The encoder turn and press of ui_mode 7.
void SystemMenu_Encoder(int32_t sum);
void SystemMenu_Press(void);
void action_menu_encoder(void);
void action_menu_press(void);
void action_system_menu_enter(void);
void action_bt_pairing_confirm(void);
void action_bt_name_apply(void);
void action_wifi_setup_hint(void);
void action_factory_reset_confirm(void);
void action_firmware_menu_enter(void);
void action_help_menu_enter(void);
void action_reset_menu_enter(void);
void action_ota_check(void);
// Ui_SetDefaultDisplays (ui_calls.h): the update screens on both displays
// (an update started).
void Ui_RegisterSystemMenuActions(void);

// Inspection (tests).
struct SystemMenuView {
    int32_t loadingPage, loadedPage;
    uint32_t pendingRows;
    int32_t audioLevel[3];
    uint8_t btActive;
    int32_t btLinkState;
    const char* btName;
    const char* btStatusText;
};
SystemMenuView SystemMenu_View(void);
void SystemMenu_ResetForTest(void);
// The Bluetooth name keyboard's text (the keyboard's field once it exists).
void SystemMenu_SetKeyboardTextForTest(const char* text);

// Of the Wi-Fi, tuner and looper views.
void Wifi_SetState(uint32_t on);
void Wifi_ChooseNetwork(void);
void Wifi_RefreshMenu(void);
void Tuner_OnSetting(uint32_t id, uint32_t value);
void Tuner_ClearEditMarks(void);
void Tuner_Encoder(int32_t sum);
void Tuner_Press(void);
void Looper_RegisterCallbacks(void);
void Looper_ResetCache(void);
