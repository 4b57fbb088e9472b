/*
 * Keeps the signal strength of each Wi-Fi list row and hands the virtual list its objects, layout
 * and row count. The names are not kept here: they come from the reply side through
 * ApiReply_WifiRowName. A strength is stored as it arrives and turned into a level when someone
 * asks for it.
 */
#include "panelfw/Core/UI/wifi/wifi_list.h"

#include <cstring>

#include "native_vars.h"
#include "panelfw/Core/UI/GUI/ui_screens.h"
#include "panelfw/Core/UI/edit/edit_objects.h"
#include "panelfw/Core/api_reply.h"

namespace {

constexpr int32_t kRowHeight = 47;
int8_t s_rssi[kWifiListRows];

int32_t Count() { return get_var_wifi_list_count(); }

// The list object, its slot looked up once per screen set (the rows' variables
// ask for it on every tick).
lv_obj_t* ListObject()
{
    static const UiScreenSet* set = nullptr;
    static int32_t slot = -1;
    const UiScreenSet* now = Ui_ScreenSet();
    if (!now || !now->names)
        return nullptr;
    // Another screen set can place the object elsewhere, so the name is searched again; slot -1
    // remembers that it was not found.
    if (now != set) {
        set = now;
        slot = -1;
        for (uint32_t k = 0; k < now->count; ++k)
            if (now->names[k] && std::strcmp(now->names[k], "list_wifi") == 0)
                slot = static_cast<int32_t>(k);
    }
    return slot >= 0 ? now->objects[slot] : nullptr;
}

}  // namespace

uint32_t Ui_WifiRssiToLevel(int32_t rssi)
{
    const int8_t dbm = static_cast<int8_t>(rssi);
    // 0 is what a cleared row holds, so it gives the lowest level, as do -128 and positive values.
    // Otherwise -60 gives 4, -75 gives 3 and -76 gives 2.
    if (dbm >= 0 || dbm == -128)
        return 1;
    if (dbm >= -60)
        return 4;
    return dbm >= -75 ? 3 : 2;
}

const char* WifiList_Name(int32_t row)
{
    return row >= 0 && row < kWifiListRows ? ApiReply_WifiRowName(static_cast<uint32_t>(row)) : "";
}

int32_t WifiList_Bars(int32_t row)
{
    return row >= 0 && row < kWifiListRows ? static_cast<int32_t>(Ui_WifiRssiToLevel(s_rssi[row])) : 1;
}

void WifiList_SetRssi(uint32_t row, int32_t dbm)
{
    if (row < kWifiListRows)
        s_rssi[row] = static_cast<int8_t>(dbm);
}

void Ui_WifiListClearRow(uint32_t row)
{
    if (row < kWifiListRows)
        s_rssi[row] = 0;
}

VirtualList WifiList_VList(void)
{
    return VirtualList{ListObject(), Ui_ObjectNamed("scroll_anchor_wifi"),
                       Ui_ObjectNamed("item_pool_container_wifi"), kRowHeight, 8, 1, Count};
}

int32_t WifiList_FirstRow(void)
{
    const VirtualList v{ListObject(), nullptr, nullptr, kRowHeight, 8, 1, Count};
    return UiVList_FirstVisible(&v);
}
