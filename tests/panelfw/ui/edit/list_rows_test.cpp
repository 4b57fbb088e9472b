// The list and menu row widgets on their screens, driven through the flow
// with the list data the views would give: pooled rows, number texts, the
// joined network's tick and signal images, the effect-type rows' two looks
// and how a click leaves the list, the Wi-Fi menu icon, the looper boxes;
// and the parameter view's rows, presets and on/off text.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "native_vars.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/vars/native_var_flow.h"
#include "support/lvgl/lv_rig.h"
#include "ui_gen_screens.h"

namespace {

// Calls of each native action.
int g_calls[160];
// Each lambda has its index N as a template constant, so it captures nothing and converts to
// FlowAction. A call of entry 54 adds one to g_calls[54], which is how a test sees which action
// the flow called.
template <size_t... N> constexpr auto CountingTable(std::index_sequence<N...>)
{
    return std::array<FlowAction, sizeof...(N)>{[]() { ++g_calls[N]; }...};
}
// The length must not exceed that of g_calls: with 161 entries the last lambda would write past
// the array.
const auto kActions = CountingTable(std::make_index_sequence<160>());
constexpr int kEditEnter = 22, kTypePick = 26, kSystemMenuEnter = 28, kRigListSelect = 54, kWifiConnectRow = 3,
              kLooperOp0 = 83, kLooperOp1 = 84, kLooperOp3 = 85, kLooperClear = 86, kWifiSetupHint = 140;

// The list views' answers (their variables are computed from the lists).
std::map<int32_t, FlowValue> g_lists;
// The flow's read function. An id present in g_lists hides the native variable of the same id, and
// other ids come from the native table. The flow's writes go to NativeVar_FlowSet, so a write to
// an id held in g_lists would not change what is read back here.
void Get(int32_t id, FlowValue* out)
{
    const auto it = g_lists.find(id);
    if (it != g_lists.end())
        *out = it->second;
    else
        NativeVar_FlowGet(id, out);
}

// A test creates its screen, sets variables, runs Flow_Tick and then the screen's own tick, and
// reads the widgets back through the slot table.
class ListRows : public lvtest::Rig {
protected:
    void SetUp() override
    {
        lvtest::Rig::SetUp();
        Ui_ScreensForget();
        Ui_CreateGroups();
        NativeVar_ResetAll();
        g_lists.clear();
        std::memset(g_calls, 0, sizeof g_calls);
        Flow_Init(&UiGenAssets, UiGenObjects, kUiGenObjectCount, UiGenImages, kUiGenImageCount, kActions.data(),
                  kActions.size(), [] {});
        Flow_SetNativeVars(Get, NativeVar_FlowSet);
    }
    void TearDown() override
    {
        // An empty screen becomes the active one first, so none of the flow's screens is still
        // loaded on the default display while the flow and then the rig are taken down.
        lv_screen_load(lv_obj_create(nullptr));
        Flow_Deinit();
        lvtest::Rig::TearDown();
    }
    static void Int(int32_t id, int32_t v) { g_lists[id] = Flow_Int(v); }
    static void Str(int32_t id, const char* v) { g_lists[id] = Flow_String(v); }
    static void Bool(int32_t id, bool v) { g_lists[id] = Flow_Bool(v); }
    // Looks at the object's own flag: a part inside a hidden row still counts as shown.
    static bool Hidden(int32_t slot) { return lv_obj_has_flag(UiGenObjects[slot], LV_OBJ_FLAG_HIDDEN); }
    static std::string Text(int32_t slot) { return lv_label_get_text(UiGenObjects[slot]); }
    // The flow tick after the event lets the flow finish what the click started before the test
    // reads variables and counts.
    static void Send(int32_t slot, lv_event_code_t code)
    {
        lv_obj_send_event(UiGenObjects[slot], code, nullptr);
        Flow_Tick();
    }
};

// Pooled row k holds list index first + k - 1, prints that index plus one and is shown while the
// index is below the count. With first row 8 and count 10, row 2 is index 9 and reads 010, while
// row 3 would be index 10 and is hidden. A hidden row still gets its text, as 101 shows.
TEST_F(ListRows, RigRowsNumberThreeDigitsAndHideFromTheCount)
{
    Rig_List_L_Create();
    struct Case {
        int32_t first, count;
        const char* row1;
        const char* row2;
        bool row2Shown, row3Shown;
    } cases[] = {
        {0, 8, "001", "002", true, true},
        {8, 10, "009", "010", true, false},  // the last shown row has index count - 1
        {98, 100, "099", "100", true, false},
        {99, 100, "100", "101", false, false},
        {0, 0, "001", "002", false, false},
    };
    for (const Case& c : cases) {
        Int(kVar_rig_list_first_row, c.first);
        set_var_rig_count(c.count);
        Flow_Tick();
        Rig_List_L_Tick();
        EXPECT_EQ(Text(kUiSlot_patch_row_1__label_patch_num), c.row1) << c.first;
        EXPECT_EQ(Text(kUiSlot_patch_row_2__label_patch_num), c.row2) << c.first;
        EXPECT_EQ(!Hidden(kUiSlot_patch_row_2), c.row2Shown) << c.first << "/" << c.count;
        EXPECT_EQ(!Hidden(kUiSlot_patch_row_3), c.row3Shown) << c.first << "/" << c.count;
    }
    // Row 2 is still hidden from the last case, but an event sent straight to an object arrives
    // regardless of that flag. The chosen index is 98 + 1 = 99, from the values in force now.
    Int(kVar_rig_list_first_row, 98);
    set_var_rig_count(100);
    Send(kUiSlot_patch_row_2__label_patch, LV_EVENT_CLICKED);
    EXPECT_EQ(get_var_rig_list_row(), 99);
    EXPECT_EQ(g_calls[kRigListSelect], 1);
    Rig_List_L_Delete();
}

// The tick needs an exact match with the joined name, so Home2 and home stay without it. Levels 1
// to 4 pick one image each; 0, 5 and -1 show none of the four.
TEST_F(ListRows, NetworkRowsTickOnlyTheJoinedNameAndShowOneSignalImage)
{
    Wifi_List_R_Create();
    set_var_wifi_list_count(8);
    set_var_wifi_ssid("");
    struct Row {
        const char* name;
        int32_t level;
        bool ticked;
        int32_t image;  // 0 none, else the level shown
    } rows[8] = {{"", 4, false, 4},       {"Home", 3, true, 3},  {"Shop", 2, false, 2}, {"Home2", 1, false, 1},
                 {"home", 0, false, 0},   {"Cafe", 5, false, 0}, {"", 0, false, 0},     {"Barn", -1, false, 0}};
    for (int k = 0; k < 8; ++k) {
        Str(kVar_wifi_row_ssid_1 + k, rows[k].name);
        Int(kVar_wifi_row_level_1 + k, rows[k].level);
    }
    // first with no network joined: an empty name is never ticked
    Flow_Tick();
    Wifi_List_R_Tick();
    // Rows 1 and 7 have empty names, equal to the empty joined name, so a bare comparison of
    // strings would tick both.
    EXPECT_TRUE(Hidden(kUiSlot_wifi_row_1__check_wifi_item));
    EXPECT_TRUE(Hidden(kUiSlot_wifi_row_7__check_wifi_item));
    set_var_wifi_ssid("Home");
    Flow_Tick();
    Wifi_List_R_Tick();
    // The rows' objects follow one another in the slot table in the same order, so a part of row k
    // + 1 is that part of row 1 plus k strides.
    const int32_t stride = kUiSlot_wifi_row_2 - kUiSlot_wifi_row_1;
    for (int k = 0; k < 8; ++k) {
        const int32_t o = k * stride;
        EXPECT_EQ(Text(kUiSlot_wifi_row_1__label_wifi_item + o), rows[k].name);
        EXPECT_EQ(!Hidden(kUiSlot_wifi_row_1__check_wifi_item + o), rows[k].ticked) << k;
        EXPECT_EQ(!Hidden(kUiSlot_wifi_row_1__signal_strong_wifi_item + o), rows[k].image == 4) << k;
        EXPECT_EQ(!Hidden(kUiSlot_wifi_row_1__signal_medium_wifi_item + o), rows[k].image == 3) << k;
        EXPECT_EQ(!Hidden(kUiSlot_wifi_row_1__signal_weak_wifi_item + o), rows[k].image == 2) << k;
        EXPECT_EQ(!Hidden(kUiSlot_wifi_row_1__signal_none_wifi_item + o), rows[k].image == 1) << k;
    }
    set_var_wifi_list_count(3);
    Flow_Tick();
    Wifi_List_R_Tick();
    EXPECT_FALSE(Hidden(kUiSlot_wifi_row_3));
    EXPECT_TRUE(Hidden(kUiSlot_wifi_row_4));
    Send(kUiSlot_wifi_row_3__wifi_item, LV_EVENT_CLICKED);
    EXPECT_EQ(get_var_wifi_selected_row(), 2);
    EXPECT_EQ(g_calls[kWifiConnectRow], 1);
    Wifi_List_R_Delete();
}

TEST_F(ListRows, TypeRowsTheTwoLooksAndLeavingByTheCurrentType)
{
    Type_Change_R_Create();
    Int(kVar_type_first_row, 0);
    set_var_type_count(3);
    set_var_type_current_index(1);
    for (int k = 0; k < 3; ++k) {
        Str(kVar_type_row_name_1 + k, ("Type " + std::to_string(k)).c_str());
        Bool(kVar_type_row_available_1 + k, k != 2);
    }
    struct Look {
        int32_t chips;
        bool dot;
    } looks[] = {{2, true}, {0, false}};
    // With 2 chips the current row shows the dot, label_type_1 and panel_selected; with 0 it shows
    // label_type_2 and panel_selected_noicon instead. The case with 0 comes last, so the checks
    // and clicks after the loop meet the look without the dot.
    for (const Look& l : looks) {
        Int(kVar_type_chip_count, l.chips);
        Flow_Tick();
        Type_Change_R_Tick();
        EXPECT_EQ(!Hidden(kUiSlot_type_2__tag_dot), l.dot) << l.chips;
        EXPECT_EQ(!Hidden(kUiSlot_type_2__label_type_1), l.dot);
        EXPECT_EQ(!Hidden(kUiSlot_type_2__label_type_2), !l.dot);
        EXPECT_EQ(!Hidden(kUiSlot_type_2__panel_selected), l.dot) << "the current type's panel";
        EXPECT_EQ(!Hidden(kUiSlot_type_2__panel_selected_noicon), !l.dot);
        EXPECT_TRUE(Hidden(kUiSlot_type_1__panel_selected));
        EXPECT_TRUE(Hidden(kUiSlot_type_1__panel_selected_noicon));
    }
    EXPECT_TRUE(Hidden(kUiSlot_type_4)) << "past the count";
    EXPECT_TRUE(Hidden(kUiSlot_type_1__panel_dummy));
    EXPECT_FALSE(Hidden(kUiSlot_type_3__panel_dummy)) << "an unavailable row is covered";
    EXPECT_TRUE(lv_obj_has_state(UiGenObjects[kUiSlot_type_3__label_type_2], LV_STATE_DISABLED));

    // the current type leaves the list without a change, by where it was opened from
    struct Leave {
        int32_t prev;
        const char* right;
        int edits;
    } leaves[] = {{0, "Home_R", 0}, {1, "Edit_Parameter_R", 1}, {2, "", 0}};
    for (const Leave& l : leaves) {
        // Cleared before the click, so the empty name expected for previous mode 2 shows that no
        // right screen was chosen.
        set_var_right_screen_name("");
        set_var_prev_ui_mode(l.prev);
        std::memset(g_calls, 0, sizeof g_calls);
        Send(kUiSlot_type_2__type, LV_EVENT_CLICKED);
        EXPECT_STREQ(get_var_right_screen_name(), l.right) << l.prev;
        EXPECT_EQ(g_calls[kEditEnter], l.edits) << l.prev;
        EXPECT_EQ(g_calls[kTypePick], 0) << l.prev;
    }
    // another type, and the cover of an unavailable one, pick it
    std::memset(g_calls, 0, sizeof g_calls);
    Send(kUiSlot_type_1__label_type_2, LV_EVENT_CLICKED);
    EXPECT_EQ(get_var_type_chosen(), 0);
    Send(kUiSlot_type_3__panel_dummy, LV_EVENT_CLICKED);
    EXPECT_EQ(get_var_type_chosen(), 2);
    EXPECT_EQ(g_calls[kTypePick], 2);
    Type_Change_R_Delete();
}

// The Wi-Fi icon is the ninth, 8 strides after the first. Page 3 is a marker: without credentials
// the click leaves it alone and calls the hint action, with them the page becomes 8, the icon's
// index.
TEST_F(ListRows, WifiMenuIconWithoutCloudCredentialsOnlyHints)
{
    System_Menu_L_Create();
    const int32_t stride = kUiSlot_system_menu_icon_2 - kUiSlot_system_menu_icon_1;
    const int32_t wifiBox = kUiSlot_system_menu_icon_1__system_menubox_dummy + 8 * stride;
    const int32_t wifiTile = kUiSlot_system_menu_icon_1__panel_bg + 8 * stride;
    set_var_system_menu_page(3);
    set_var_cloud_credentials(false);
    Flow_Tick();
    System_Menu_L_Tick();
    EXPECT_TRUE(lv_obj_has_state(UiGenObjects[wifiTile], LV_STATE_DISABLED));
    // The click goes to the box while the disabled state sits on the tile, a different object, so
    // that state alone does not stop the click.
    Send(wifiBox, LV_EVENT_CLICKED);
    EXPECT_EQ(get_var_system_menu_page(), 3);
    EXPECT_EQ(g_calls[kWifiSetupHint], 1);
    EXPECT_EQ(g_calls[kSystemMenuEnter], 0);
    set_var_cloud_credentials(true);
    Flow_Tick();
    System_Menu_L_Tick();
    EXPECT_FALSE(lv_obj_has_state(UiGenObjects[wifiTile], LV_STATE_DISABLED));
    Send(wifiBox, LV_EVENT_CLICKED);
    EXPECT_EQ(get_var_system_menu_page(), 8);
    EXPECT_EQ(g_calls[kSystemMenuEnter], 1);
    EXPECT_STREQ(get_var_right_screen_name(), "System_Menu_R");
    System_Menu_L_Delete();
}

TEST_F(ListRows, LooperBoxesClickByIndexOnlyTheSecondTakesALongPress)
{
    Looper_L_Create();
    Looper_R_Create();
    Flow_Tick();
    // Box 3 calls kLooperOp3, not an operation 2. The -1 stands for box 4, which calls none of the
    // three actions and names Home_R as the right screen; no action index equals -1, so the inner
    // loop expects zero counts there.
    const struct {
        int32_t bg;
        int action;
        bool clears;
    } boxes[] = {{kUiSlot_looper_func1__bg_1, kLooperOp0, false},
                 {kUiSlot_looper_func2__bg_1, kLooperOp1, true},
                 {kUiSlot_looper_func3__bg_1, kLooperOp3, false},
                 {kUiSlot_looper_func4__bg_1, -1, false}};
    for (const auto& b : boxes) {
        std::memset(g_calls, 0, sizeof g_calls);
        set_var_right_screen_name("");
        Send(b.bg, LV_EVENT_LONG_PRESSED);
        EXPECT_EQ(g_calls[kLooperClear], b.clears ? 1 : 0) << b.bg;
        Send(b.bg, LV_EVENT_CLICKED);
        for (int a : {kLooperOp0, kLooperOp1, kLooperOp3})
            EXPECT_EQ(g_calls[a], a == b.action ? 1 : 0) << b.bg;
        EXPECT_STREQ(get_var_right_screen_name(), b.action < 0 ? "Home_R" : "") << b.bg;
    }
    Looper_L_Delete();
    Looper_R_Delete();
}

TEST_F(ListRows, ParameterViewRowCountPresetsInStompModeAndRoutingUnits)
{
    Edit_Parameter_L_Create();
    Edit_Parameter_R_Create();
    const int32_t stride = kUiSlot_param2 - kUiSlot_param1;
    // Row n is shown while n is at most the count. The screen has 12 rows, so a count of 13 shows
    // the same 12.
    for (const int32_t count : {0, 1, 12, 13}) {
        set_var_param_count(count);
        Flow_Tick();
        Edit_Parameter_R_Tick();
        for (int32_t n = 1; n <= 12; ++n)
            EXPECT_EQ(!Hidden(kUiSlot_param1 + (n - 1) * stride), n <= count) << count << " row " << n;
    }
    set_var_cursor_visible(1);
    // Cursor positions 3, 4 and 5 belong to these frames in order, so 3 + p pairs with frames[p].
    // In stomp mode the frames stay hidden even though the cursor is visible and stands on them.
    const int32_t frames[] = {kUiSlot_edit_param_select_4, kUiSlot_edit_param_select_5, kUiSlot_edit_param_select_6};
    for (const int32_t stomp : {0, 1})
        for (int32_t p = 0; p < 3; ++p) {
            set_var_stomp_mode(stomp);
            set_var_cursor_pos(3 + p);
            Flow_Tick();
            Edit_Parameter_L_Tick();
            EXPECT_EQ(Hidden(kUiSlot_buttons_preset_num), stomp == 1);
            EXPECT_EQ(Hidden(kUiSlot_label_parameter_settings), stomp == 1);
            EXPECT_EQ(!Hidden(frames[p]), stomp == 0) << "preset frame " << p;
        }
    // The on/off text depends on the icon's name: the splitter and the mixer lose it, the drive
    // and the line selector keep it.
    const struct {
        const char* icon;
        bool text;
    } units[] = {{"icon_drive", true}, {"icon_splitter", false}, {"icon_mixer", false}, {"icon_line_selector_on", true}};
    for (const auto& u : units) {
        set_var_edit_icon_name(u.icon);
        Flow_Tick();
        Edit_Parameter_L_Tick();
        EXPECT_EQ(!Hidden(kUiSlot_label_on_off), u.text) << u.icon;
    }
    Edit_Parameter_L_Delete();
    Edit_Parameter_R_Delete();
}

}  // namespace
