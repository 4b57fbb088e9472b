#pragma once
// The Wi-Fi view: switching Wi-Fi on and off, fetching the saved networks,
// connecting (from the list or with a typed pass phrase), the step timers and
// the outcome popups, the status poll while connected and the menu's rows.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"

// WifiStep: the panel's own dialogue.
enum : uint8_t { kWifiIdle = 0, kWifiSwitchingOn = 1, kWifiFetching = 2, kWifiListed = 3, kWifiConnecting = 5 };
constexpr uint32_t kWifiGuardMs = 90000, kWifiListMs = 30000, kWifiConnectMs = 60000, kWifiPollMs = 10000;

// The "State" row's set function and the "Network" row's press.
void Wifi_SetState(uint32_t on);
void Wifi_ChooseNetwork(void);
// 1 while a connection runs or Wi-Fi is switching on.
uint32_t Wifi_IsBusy(void);
// The Wi-Fi page's rows (when the system menu shows it; GuiMutex held).
void Wifi_RefreshMenu(void);
// Ui_WifiMenuRefresh (ui_calls.h), the status poll: runs while Wi-Fi is on
// and connected (GuiMutex held).

// 1 when the right display shows Wifi_List_R.
uint32_t Wifi_ListShown(void);

// Replies and notifications of the link, Wifi_On* (ui_calls.h). Under GuiMutex already:
// power result (on: the state now), connect result (0 connected),
// status. Taking it themselves: the list (rows stored before), the
// connection attempt, the cloud credentials.

void action_wifi_list_enter(void);
void action_wifi_list_encoder(void);
void action_wifi_list_press(void);
void action_wifi_connect_row(void);
void action_wifi_password_connect(void);
void action_wifi_keyboard_cancel(void);
void action_wifi_menu_refresh(void);
// Fills the action table's entries of the Wi-Fi screens.
void Ui_RegisterWifiActions(void);

// Inspection (tests).
struct WifiView {
    uint8_t step, connecting, connectRequested;
    bool guardTimer, stepTimer, statusTimer;
    int32_t markedRow;
};
WifiView Wifi_View(void);
// Tests: every timer forgotten (after lv_deinit) and the state cleared.
void Wifi_ResetForTest(void);
