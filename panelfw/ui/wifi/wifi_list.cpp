/*
 * Keeps network names and signal bytes in fixed per-row arrays and supplies the virtual list with
 * its objects, row height and row count. WifiList_UseScreenSet comes first: it stores the screen
 * set and looks up the list's slot, and until then the list object is null. The setters fill both
 * arrays, the getters read them, and the row count comes from a native variable, not from the
 * arrays.
 */
#include "panelfw/ui/wifi/wifi_list.h"

#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/ui_screens.h"

namespace {

constexpr int32_t kRowHeight = 47;
constexpr uint32_t kNameBytes = 33;
char s_names[kWifiListRows][kNameBytes];
int8_t s_rssi[kWifiListRows];
const UiScreenSet* s_set = nullptr;
int32_t s_listSlot = -1;

int32_t Count() { return get_var_wifi_list_count(); }

int32_t SlotNamed(const char* name)
{
    if (!s_set || !s_set->names)
        return -1;
    for (uint32_t k = 0; k < s_set->count; ++k)
        if (s_set->names[k] && std::strcmp(s_set->names[k], name) == 0)
            return static_cast<int32_t>(k);
    return -1;
}

lv_obj_t* Named(const char* name)
{
    const int32_t k = SlotNamed(name);
    return k >= 0 ? s_set->objects[k] : nullptr;
}

// The list object (its slot looked up once: the rows' variables ask on every tick).
lv_obj_t* ListObject() { return s_listSlot >= 0 ? s_set->objects[s_listSlot] : nullptr; }

}  // namespace

void WifiList_UseScreenSet(const UiScreenSet* set)
{
    s_set = set;
    s_listSlot = SlotNamed("list_wifi");
}

uint32_t Ui_WifiRssiToLevel(int32_t rssi)
{
    // The value wraps to a signed byte first, so 200 counts as -56 and gives 4 bars.
    const int8_t dbm = static_cast<int8_t>(rssi);
    if (dbm >= 0 || dbm == -128)
        return 1;
    if (dbm >= -60)
        return 4;
    return dbm >= -75 ? 3 : 2;
}

const char* WifiList_Name(int32_t row)
{
    return row >= 0 && row < kWifiListRows ? s_names[row] : "";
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

void Ui_WifiListClearRow(uint32_t row, const char* name)
{
    if (row >= kWifiListRows)
        return;
    // strncpy writes no terminator when the name has 33 or more characters, so the next line
    // forces one.
    std::strncpy(s_names[row], name ? name : "", kNameBytes);
    s_names[row][kNameBytes - 1] = 0;
    s_rssi[row] = 0;
}

VirtualList WifiList_VList(void)
{
    return VirtualList{ListObject(), Named("scroll_anchor_wifi"), Named("item_pool_container_wifi"), kRowHeight, 8, 1,
                       Count};
}

int32_t WifiList_FirstRow(void)
{
    // Uses only the cached list slot, which spares the name searches for the anchor and the pool.
    const VirtualList v{ListObject(), nullptr, nullptr, kRowHeight, 8, 1, Count};
    return UiVList_FirstVisible(&v);
}
