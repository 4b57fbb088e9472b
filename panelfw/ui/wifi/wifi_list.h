#pragma once
// The saved-network list of Wifi_List_R: signal bars by row and the virtual
// list over the screen's row objects, filled by the link's list replies.
#include <cstdint>

#include "panelfw/ui/list/ui_vlist.h"
#include "panelfw/Core/ui_calls.h"

constexpr int32_t kWifiListRows = 30;

// In ui_calls.h: Ui_WifiRssiToLevel, bars 1..4 of a signal in dBm held as a
// signed byte: 1 (no signal) for 0, positive values and -128; 4 from -60; 3 for
// -75..-61; 2 below -75. Ui_WifiListClearRow: row i (< 30) holds name (cut to
// 32 characters) and no signal yet. WifiList_SetRssi: its signal.

// Row i's name ("" past the list) and bars (1 past the list).
const char* WifiList_Name(int32_t row);
int32_t WifiList_Bars(int32_t row);
// The first row the list shows.
int32_t WifiList_FirstRow(void);
// The list over the objects of this screen set.
struct UiScreenSet;
void WifiList_UseScreenSet(const UiScreenSet* set);
VirtualList WifiList_VList(void);
