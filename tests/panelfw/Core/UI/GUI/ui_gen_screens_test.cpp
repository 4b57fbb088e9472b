// A screen made from its description: objects in their slots, the binding
// table, the picture it draws and a delete that empties every slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "platform/lvgl/host/lv_host.h"
#include "support/lvgl/lv_rig.h"
#include "native_vars.h"
#include "panelfw/ui/wifi/wifi.h"
#include "panelfw/ui/vars/native_var_flow.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/vars/ui_later.h"
#include "panelfw/ui/list/kbd.h"
#include "ui_gen_screens.h"
#include "support/snapshot.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/Core/ipc.h"

// The link: the commands the screens' actions send are recorded.
std::vector<uint32_t> g_SentCmds;
// Builds generated screens on a host LVGL display, sets native variables, runs the ticks and
// checks the resulting texts, flags, states and images, saving pictures on the way. The GenScreen
// fixture gives each of its tests a new LVGL, an emptied object table and a flow engine that reads
// the native variables. Objects are reached by slot number in UiGenObjects, which a screen's
// create fills and its delete clears. A variable changed after creation shows only once the tick
// that reads it has run, so checks follow a tick. This function records commands on the UI channel
// in a global list, which a test clears before it checks an action.
int32_t Ipc_Send(uint32_t ch, const IpcMsgRef* msg)
{
    if (ch == IPC_CH_UI && msg)
        g_SentCmds.push_back(msg->cmd);
    return 0;
}

namespace {

// The described screens over their own flow program and the native variables.
class GenScreen : public lvtest::Rig {
protected:
    void SetUp() override
    {
        lvtest::Rig::SetUp();
        // The object table and the screens' bookkeeping are global and outlive a test's LVGL, so
        // they are emptied before anything new is created.
        Ui_ScreensForget();
        // Input groups are LVGL objects, so they can only be made after the base SetUp has started
        // the library.
        Ui_CreateGroups();
        NativeVar_ResetAll();
        Flow_Init(&UiGenAssets, UiGenObjects, kUiGenObjectCount, UiGenImages, kUiGenImageCount, nullptr, 0, [] {});
        // From here on the expressions in bindings and watches read and write the native variables
        // through these two functions.
        Flow_SetNativeVars(NativeVar_FlowGet, NativeVar_FlowSet);
    }
    void TearDown() override
    {
        // The flow works on LVGL objects, so it is ended while they still exist.
        Flow_Deinit();
        lvtest::Rig::TearDown();
    }
};

// Looks at the object's own flag only: a child of a hidden container still counts as shown here.
// The slot must be filled, since a null object is not handled.
bool Hidden(int32_t slot) { return lv_obj_has_flag(UiGenObjects[slot], LV_OBJ_FLAG_HIDDEN); }

// A linear search that returns the first match, or -1 for an unknown name. Checks on neighbouring
// slots rely on names being unique, which InstancesTakeTheirSlotsInOrder proves.
int Slot(const char* name)
{
    for (int i = 0; i < kUiGenObjectCount; ++i)
        if (std::strcmp(UiGenObjectNames[i], name) == 0)
            return i;
    return -1;
}

TEST_F(GenScreen, FirmwarePageFromItsDescription)
{
    // Creation fills the page's slots and runs its first tick, so bound texts and flags are valid
    // before any explicit tick.
    Menu_Firmware_R_Create();
    lv_obj_t* scr = UiGenObjects[kUiSlot_menu_firmware_r];
    ASSERT_NE(scr, nullptr);
    // the 42 screens first in screen order, then the widget instances, then
    // each screen's other named objects in creation order
    EXPECT_EQ(Slot("home_l"), 0);
    EXPECT_EQ(Slot("menu_reset_all_r"), 16);
    EXPECT_EQ(Slot("menu_firmware_r"), 17);
    EXPECT_EQ(Slot("menu_help_r"), 18);
    EXPECT_EQ(Slot("nam_capture_r"), 41);
    // Screens numbered 0 to 41 come before this, which makes 42 the first slot of a widget
    // instance.
    EXPECT_EQ(Slot("fx01_1"), 42);
    // the instances fill 42..1840 as in the screen set's table; the other objects start with Home's key object
    EXPECT_EQ(Slot("back_black_home_l"), 1841);
    EXPECT_STREQ(UiGenObjectNames[kUiGenObjectCount - 1], "nam_capture_progress_r");
    // the other named objects start after the last instance's slots
    const int others = Slot("back_black_home_l");
    // An instance's parts are named container, two underscores, part. The last slot before the
    // other objects must have that form, and none from there on may.
    EXPECT_NE(std::strstr(UiGenObjectNames[others - 1], "__"), nullptr);
    for (int i = others; i < kUiGenObjectCount; ++i)
        EXPECT_EQ(std::strstr(UiGenObjectNames[i], "__"), nullptr) << UiGenObjectNames[i];
    EXPECT_GT(Slot("back_black_reset_r"), Slot("back_black_home_r"));
    // The screens' blocks touch: the first named object of the firmware page follows directly on
    // the last one of the reset page.
    EXPECT_EQ(Slot("back_black_firmware_r"), Slot("cursor_reset_arrow") + 1);
    EXPECT_EQ(Slot("back_black_help_r"), Slot("cursor_firmware_arrow") + 1);
    EXPECT_EQ(lv_obj_get_child(scr, 0), UiGenObjects[kUiSlot_back_black_firmware_r]);
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_menu_title_firmware]), "Firmware");
    EXPECT_EQ(lv_obj_get_parent(UiGenObjects[kUiSlot_obj45]), UiGenObjects[kUiSlot_firmware_update_button]);
    EXPECT_EQ(lv_obj_get_x(UiGenObjects[kUiSlot_system_version]), 152);
    EXPECT_EQ(lv_obj_get_width(UiGenObjects[kUiSlot_cursor_firmware_button]), 228);
    // A mark that is not clickable is passed over by LVGL's touch search, so it does not take
    // presses from what lies under it.
    EXPECT_FALSE(lv_obj_has_flag(UiGenObjects[kUiSlot_cursor_firmware_arrow], LV_OBJ_FLAG_CLICKABLE));

    // The bindings, in the description's order, for the flow to evaluate.
    ASSERT_EQ(kMenu_Firmware_R_BindingCount, 8);
    EXPECT_EQ(Menu_Firmware_R_Bindings[0].slot, kUiSlot_system_version);
    EXPECT_STREQ(Menu_Firmware_R_Bindings[0].kind, "text");
    EXPECT_STREQ(Menu_Firmware_R_Bindings[0].expression, "system_version_text");
    EXPECT_EQ(Menu_Firmware_R_Bindings[5].slot, kUiSlot_cursor_firmware_button);
    // The expression says when to hide: with cursor 16 and menu_cursor_hidden 0 the bracket is
    // true, its negation false, and the frame is shown.
    EXPECT_STREQ(Menu_Firmware_R_Bindings[5].expression, "!(system_menu_cursor == 16 && menu_cursor_hidden == 0)");

    // The first tick ran at creation: empty texts, cursor 0 hides every mark.
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_system_version]), "");
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_button));
    EXPECT_TRUE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_arrow));

    // The versions arrive and the cursor moves on the button, then the arrow.
    set_var_system_version_text("1.2.0");
    set_var_boot1_version_text("0.9.1");
    set_var_boot2_version_text("0.9.4");
    set_var_contents_version_text("2026.12");
    set_var_str_352("A1B2C3");
    // Cursor 17 makes the button frame's bracket false, so that frame stays hidden while the arrow
    // and its mark appear.
    set_var_system_menu_cursor(17);
    Menu_Firmware_R_Tick();
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_checksum_value]), "A1B2C3");
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_button));
    EXPECT_FALSE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_FALSE(Hidden(kUiSlot_cursor_firmware_arrow));
    // The cursor stays at 17, so only menu_cursor_hidden can be what hides the two marks.
    set_var_menu_cursor_hidden(1);
    Menu_Firmware_R_Tick();
    EXPECT_TRUE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_arrow));
    set_var_menu_cursor_hidden(0);
    // At 16 the left list arrow remains, but the mark moves from the arrow to the button.
    set_var_system_menu_cursor(16);
    Menu_Firmware_R_Tick();
    EXPECT_FALSE(Hidden(kUiSlot_cursor_firmware_button));
    EXPECT_FALSE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_arrow));
    // Puts a foreign object into the keypad group first, so that a count of 1 after the load
    // proves it was removed.
    lv_group_add_obj(keypad_group, lv_obj_create(lv_screen_active()));
    lv_screen_load(scr);
    // its load makes the key object the keypad group's only member
    ASSERT_EQ(lv_group_get_obj_count(keypad_group), 1u);
    EXPECT_EQ(lv_group_get_focused(keypad_group), UiGenObjects[kUiSlot_back_black_firmware_r]);
    const std::string png = std::string(FX_PNG_DIR) + "/menu_firmware_r.png";
    ASSERT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));

    // The list is global and may hold commands from earlier actions.
    g_SentCmds.clear();
    // The event runs its handlers before the call returns, so the command can be checked at once.
    lv_obj_send_event(UiGenObjects[kUiSlot_firmware_update_button], LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(g_SentCmds, std::vector<uint32_t>{211});  // OtaCheck
    Menu_Firmware_R_Delete();
    // The whole table is checked, not only this page's slots, so a forgotten slot of any kind
    // shows up by name.
    for (int i = 0; i < kUiGenObjectCount; ++i)
        EXPECT_EQ(UiGenObjects[i], nullptr) << UiGenObjectNames[i];
    Menu_Firmware_R_Create();  // made anew
    EXPECT_NE(UiGenObjects[kUiSlot_obj45], nullptr);
    Menu_Firmware_R_Delete();
}

// The other pages beside the system menu, drawn as their first tick leaves them (cursor on the reset button).
TEST_F(GenScreen, ResetAndHelpPages)
{
    struct Page {
        void (*create)();
        void (*remove)();
        int32_t slot;
        const char* png;
    };
    const Page pages[] = {{Menu_ResetAll_R_Create, Menu_ResetAll_R_Delete, kUiSlot_menu_reset_all_r, "menu_reset_all_r"},
                          {Menu_Help_R_Create, Menu_Help_R_Delete, kUiSlot_menu_help_r, "menu_help_r"}};
    // Set before the create, because the checks right after it rely on the tick that runs during
    // creation.
    set_var_system_menu_cursor(16);
    Menu_ResetAll_R_Create();
    EXPECT_FALSE(Hidden(kUiSlot_cursor_reset_button));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_reset_arrow));
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_obj44]), "Reset");
    // the button's click calls its native action directly
    // (the reset question opens on the right display: both are this one here)
    Gui_UseDisplays(disp, disp);
    g_SentCmds.clear();
    // A press alone must not open the question; only the completed click below may.
    lv_obj_send_event(UiGenObjects[kUiSlot_reset_exec_button], LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    lv_obj_send_event(UiGenObjects[kUiSlot_reset_exec_button], LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    EXPECT_TRUE(g_SentCmds.empty());  // FactoryReset only after "Execute"
    // The popup is gone only after both calls: one asks for the close, the other carries it out.
    Ui_ClosePopup(1);
    Ui_PopupApplyPending();
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    Menu_ResetAll_R_Delete();
    Menu_Help_R_Create();
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_menu_help_url]), "https://example.invalid/r382/help");
    // With no bindings the page's text comes from creation alone, so no tick is needed before
    // checking it.
    EXPECT_EQ(kMenu_Help_R_BindingCount, 0);
    Menu_Help_R_Delete();
    for (const Page& p : pages) {
        p.create();
        lv_screen_load(UiGenObjects[p.slot]);
        const std::string png = std::string(FX_PNG_DIR) + "/" + p.png + ".png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
        // The page must not be the active screen when it is removed.
        lv_screen_load(lv_obj_create(nullptr));
        p.remove();
        EXPECT_EQ(UiGenObjects[p.slot], nullptr);
    }
}

// Home from its descriptions: the slot rule of the instances, the widgets'
// bindings and watches on the flow's step, and the two panels as pictures.
class GenHome : public GenScreen {
protected:
    // One full update: the flow's step first, so that changes made by its watches are in the
    // variables when the two screens' ticks evaluate their bindings.
    void Step()
    {
        Flow_Tick();
        Home_L_Tick();
        Home_R_Tick();
    }
    // Returns the label's own buffer, which a later text change may replace, so the result is used
    // at once and not kept.
    const char* Text(int32_t slot) { return lv_label_get_text(UiGenObjects[slot]); }
    // CHECKED is the state these widgets use for selected and for switched on.
    bool Checked(int32_t slot) { return lv_obj_has_state(UiGenObjects[slot], LV_STATE_CHECKED); }
};

TEST_F(GenHome, InstancesTakeTheirSlotsInOrder)
{
    Home_L_Create();
    Home_R_Create();
    // an instance: its container, then the widget's named objects; a nested
    // instance adds its own name
    EXPECT_EQ(Slot("fx01_1__panel_bg_black"), Slot("fx01_1") + 1);
    // An instance takes one slot for its container plus one for each named part, so the next
    // instance begins at 1 + the widget's slot count.
    EXPECT_EQ(Slot("fx02_1"), Slot("fx01_1") + 1 + kFxSlotHome_SlotCount);
    EXPECT_EQ(Slot("stageview_l__stage_view_item_1"), Slot("stageview_l__back_black_stage_view_l") + 1);
    EXPECT_EQ(Slot("stageview_l__stage_view_item_1__bg_black"), Slot("stageview_l__stage_view_item_1") + 1);
    EXPECT_EQ(Slot("stageview_r__battery_stage_view__charge_3"), Slot("stageview_r__battery_stage_view") + 1);
    EXPECT_EQ(Slot("home_scene3"), Slot("fsw2_popup") + 1 + kFswPopup_SlotCount);  // Home_R's after Home_L's
    // Compares each pair of names once. With more than 1841 names that is over 1.6 million
    // comparisons, and the first duplicate ends the test.
    for (int i = 0; i < kUiGenObjectCount; ++i)
        for (int j = i + 1; j < kUiGenObjectCount; ++j)
            ASSERT_STRNE(UiGenObjectNames[i], UiGenObjectNames[j]);
    // the widget's objects are made in their slots inside the container
    lv_obj_t* cont = UiGenObjects[kUiSlot_fx01_1];
    EXPECT_EQ(lv_obj_get_x(cont), 16);
    EXPECT_EQ(lv_obj_get_width(cont), 74);
    EXPECT_EQ(lv_obj_get_parent(UiGenObjects[kUiSlot_fx01_1__fx_img_l]), cont);
    EXPECT_EQ(lv_obj_get_parent(UiGenObjects[kUiSlot_stageview_l__stage_view_item_2__label]),
              UiGenObjects[kUiSlot_stageview_l__stage_view_item_2__bg_2]);
    // The panel is 240 pixels high, so at y 240 the stage view waits just below the visible area.
    EXPECT_EQ(lv_obj_get_y(UiGenObjects[kUiSlot_stageview_l]), 240);
    Home_L_Delete();
    Home_R_Delete();
    // Both Home screens own instances, so the table is only empty if each delete also clears its
    // nested parts.
    for (int i = 0; i < kUiGenObjectCount; ++i)
        EXPECT_EQ(UiGenObjects[i], nullptr) << UiGenObjectNames[i];
}

TEST_F(GenHome, BindingsAndWatches)
{
    Home_L_Create();
    Home_R_Create();
    Step();
    // rig number as three digits
    const struct {
        int32_t rig;
        const char* text;
    } rigs[] = {{0, "001"}, {8, "009"}, {9, "010"}, {98, "099"}, {99, "100"}, {199, "200"}};
    for (const auto& r : rigs) {
        set_var_rig_number(r.rig);
        Step();
        EXPECT_STREQ(Text(kUiSlot_label_rig_num_1), r.text);
        EXPECT_STREQ(Text(kUiSlot_stageview_l__label_rig_num_2), r.text);
    }
    // the routing art follows its variables
    lv_obj_t* base = UiGenObjects[kUiSlot_image_routing_base_l];
    // Compares image pointers, so the source has to be the very descriptor the name lookup
    // returns, not an equal copy.
    EXPECT_EQ(lv_image_get_src(base), UiGen_Image("serial_l"));
    set_var_routing_base_l("blank");
    Step();
    EXPECT_EQ(lv_image_get_src(base), UiGen_Image("blank"));
    // footswitch boxes: the program's box is selected; a looper box names its function
    set_var_program_number(1);
    // Function 3 on the third switch replaces the scene label of that box with the function's
    // name.
    set_var_footswitch_function_3(3);
    Step();
    EXPECT_FALSE(Checked(kUiSlot_home_scene1__label_scene));
    EXPECT_TRUE(Checked(kUiSlot_home_scene2__label_scene));
    EXPECT_TRUE(Hidden(kUiSlot_home_scene1__bottom_line));
    EXPECT_FALSE(Hidden(kUiSlot_home_scene2__bottom_line));
    EXPECT_TRUE(Hidden(kUiSlot_home_scene3__label_scene));
    EXPECT_STREQ(Text(kUiSlot_home_scene3__label_func), "Looper");
    // With int_242 at 1 the selected box's bottom line also takes the CHECKED state.
    set_var_int_242(1);
    Step();
    EXPECT_TRUE(Checked(kUiSlot_home_scene2__bottom_line));
    // slot boxes: the unit's picture, its on state, the preset bar; stomp mode hides the bars
    set_var_slot_icon_index_1(3);
    set_var_slot_icon_name_1("icon_drive");
    set_var_slot_on_1(true);
    // Presets count from 0: value 2 lights the third bar, while the first stays visible but unlit.
    set_var_slot_preset_1(2);
    Step();
    EXPECT_EQ(lv_image_get_src(UiGenObjects[kUiSlot_fx01_1__fx_img_l]), UiGen_Image("icon_drive"));
    EXPECT_TRUE(Checked(kUiSlot_fx01_1__fx_img_l));
    EXPECT_TRUE(Checked(kUiSlot_fx01_1__preset_bar_3));
    EXPECT_FALSE(Checked(kUiSlot_fx01_1__preset_bar_1));
    EXPECT_FALSE(Hidden(kUiSlot_fx01_1__preset_bar_1));
    // An empty slot's add icon is 32 pixels wide, and the black background shrinks to the same
    // width.
    set_var_slot_icon_name_1("icon_add");
    Step();
    EXPECT_EQ(lv_obj_get_width(UiGenObjects[kUiSlot_fx01_1__panel_bg_black]), 32);
    set_var_stomp_mode(1);
    Step();
    EXPECT_TRUE(Hidden(kUiSlot_fx01_1__preset_bar_1));
    set_var_stomp_mode(0);
    // battery by power_status: 4 the green bar and the flash, 0 only the red sliver
    const int32_t marks[] = {kUiSlot_battery_home_r__low_battery, kUiSlot_battery_home_r__battery_1,
                             kUiSlot_battery_home_r__battery_2, kUiSlot_battery_home_r__battery_3,
                             kUiSlot_battery_home_r__charge_3};
    // For each status exactly one of the five marks may be visible. The charging flash is checked
    // apart, because it joins the green bar only at status 4.
    for (int32_t status = 0; status <= 4; ++status) {
        set_var_power_status(status);
        Step();
        for (int32_t m = 0; m <= 4; ++m)
            EXPECT_EQ(Hidden(marks[m]), m != status) << status << " " << m;
        EXPECT_EQ(Hidden(kUiSlot_battery_home_r__charging_mark), status != 4);
    }
    // the cursor frames and the popup catcher
    set_var_cursor_visible(1);
    // Position 19 frames the third scene box. The frame on the menu must stay off, as only one
    // place can hold the cursor.
    set_var_cursor_pos(19);
    Step();
    EXPECT_FALSE(Hidden(kUiSlot_cursor_frame_scene3));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_frame_menu));
    EXPECT_TRUE(Hidden(kUiSlot_fsw_popup_catcher_l));
    // Index 2 means the third switch, so its popup opens together with the catcher on the right
    // panel, where that box lives.
    set_var_fsw_popup_index(2);
    Step();
    EXPECT_FALSE(Hidden(kUiSlot_fsw_popup_catcher_r));
    EXPECT_FALSE(Hidden(kUiSlot_fsw3_popup));
    EXPECT_TRUE(Hidden(kUiSlot_fsw4_popup));
    Home_L_Delete();
    Home_R_Delete();
}

// The two panels as a player sees them, then with the stage view slid in.
TEST_F(GenHome, Pictures)
{
    // The variables are set before the screens exist, so the creation already draws the full
    // state. Rig number 11 appears as 012.
    set_var_rig_number(11);
    set_var_rig_name("Crunch Lead");
    set_var_program_name_1("Verse");
    set_var_program_name_2("Chorus");
    set_var_program_name_3("Solo");
    set_var_footswitch_function_4(1);
    set_var_stage_caption_1("Verse");
    set_var_stage_caption_2("Chorus");
    set_var_stage_caption_3("Solo");
    set_var_program_number(0);
    set_var_power_status(3);
    set_var_wifi_state(4);
    set_var_bt_connected(1);
    set_var_slot_icon_index_1(1);
    set_var_slot_icon_name_1("icon_dynamics");
    set_var_slot_on_1(true);
    set_var_slot_icon_index_2(3);
    set_var_slot_icon_name_2("icon_drive");
    set_var_slot_on_2(true);
    set_var_slot_preset_2(1);
    set_var_slot_icon_index_5(4);
    set_var_slot_icon_name_5("icon_amp");
    set_var_slot_on_5(true);
    set_var_slot_icon_index_6(5);
    set_var_slot_icon_name_6("icon_cabinet");
    set_var_slot_on_6(true);
    // Slot 8 gets an icon but is not switched on, so the picture also shows a unit in its off
    // state.
    set_var_slot_icon_index_8(8);
    set_var_slot_icon_name_8("icon_delay");
    set_var_slot_icon_index_11(9);
    set_var_slot_icon_name_11("icon_reverb");
    set_var_slot_on_11(true);
    // The slots without a unit get the add icon, which shows them as narrow empty boxes.
    set_var_slot_icon_name_3("icon_add");
    set_var_slot_icon_name_4("icon_add");
    set_var_slot_icon_name_7("icon_add");
    set_var_slot_icon_name_9("icon_add");
    set_var_slot_icon_name_10("icon_add");
    set_var_slot_icon_name_12("icon_add");
    set_var_slot_icon_name_13("icon_add");
    set_var_slot_icon_name_14("icon_add");
    Home_L_Create();
    Home_R_Create();
    Step();
    Step();
    const struct {
        int32_t screen;
        const char* png;
    } shots[] = {{kUiSlot_home_l, "home_l"}, {kUiSlot_home_r, "home_r"}};
    // Both screens exist at the same time; loading only chooses which of them the display shows
    // when the picture is saved.
    for (const auto& s : shots) {
        lv_screen_load(UiGenObjects[s.screen]);
        const std::string png = std::string(FX_PNG_DIR) + "/" + s.png + ".png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
    }
    // where the swipe's animations leave them
    for (int32_t slot : {kUiSlot_stageview_l, kUiSlot_stageview_r, kUiSlot_menu_bar_l, kUiSlot_menu_bar_r})
        lv_obj_set_y(UiGenObjects[slot], 0);
    for (const auto& s : shots) {
        lv_screen_load(UiGenObjects[s.screen]);
        const std::string png = std::string(FX_PNG_DIR) + "/" + s.png + "_stage.png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
    }
    // a split chain: splitter at unit 6, mixer at unit 3
    for (int32_t slot : {kUiSlot_stageview_l, kUiSlot_stageview_r})
        lv_obj_set_y(UiGenObjects[slot], 240);
    // Stage view and menu bar are moved back by hand, since nothing in this test runs the
    // animation that would return them.
    for (int32_t slot : {kUiSlot_menu_bar_l, kUiSlot_menu_bar_r})
        lv_obj_set_y(UiGenObjects[slot], 196);
    // The base art is 320 pixels wide on each side; the narrower mixer and splitter pictures, 124
    // and 127 pixels, are laid over it.
    set_var_routing_base_l("spritter_567_l");
    set_var_routing_mixer_l("mixer_3_l");
    set_var_routing_base_r("mixer_234_r");
    set_var_routing_splitter_r("spritter_6_r");
    // The routing images are bound to variables, so they change only with this step.
    Step();
    for (const auto& s : shots) {
        lv_screen_load(UiGenObjects[s.screen]);
        const std::string png = std::string(FX_PNG_DIR) + "/" + s.png + "_split.png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
    }
    // Neither Home screen may still be on the display when both are deleted.
    lv_screen_load(lv_obj_create(nullptr));
    Home_L_Delete();
    Home_R_Delete();
}

// The update's right panel: only the two end texts count as ended, compared exactly.
TEST_F(GenScreen, UpdateScreensShowProgressThenTheResult)
{
    Ota_Update_R_Create();
    // Complete without the exclamation mark and the empty text are near misses: both must still
    // count as running.
    const struct {
        const char* status;
        bool ended;
    } cases[] = {{"Downloading", false}, {"Verifying", false}, {"Applying", false}, {"Complete", false},
                 {"Complete!", true}, {"Update failed.", true}, {"", false}};
    set_var_ota_progress(42);
    set_var_ota_message_text("42%");
    for (const auto& k : cases) {
        set_var_ota_status_text(k.status);
        Ota_Update_R_Tick();
        // The four objects form two pairs that swap: percentage and warning while running, result
        // and detail once ended.
        EXPECT_EQ(Hidden(kUiSlot_ota_percent_r), k.ended) << k.status;
        EXPECT_EQ(Hidden(kUiSlot_ota_warning_r), k.ended) << k.status;
        EXPECT_EQ(Hidden(kUiSlot_ota_result_r), !k.ended) << k.status;
        EXPECT_EQ(Hidden(kUiSlot_ota_result_detail_r), !k.ended) << k.status;
    }
    // The progress was set before the loop and not touched in it, so the status texts must have
    // left the bar alone.
    EXPECT_EQ(lv_bar_get_value(UiGenObjects[kUiSlot_ota_progress_bar_r]), 42);
    set_var_ota_status_text("Applying");
    Ota_Update_R_Tick();
    lv_screen_load(UiGenObjects[kUiSlot_ota_update_r]);
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/ota_update_r.png").c_str()));
    set_var_ota_status_text("Complete!");
    // The same message variable now feeds the detail line in place of the percentage.
    set_var_ota_message_text("Please restart. Next startup takes longer than usual.");
    set_var_ota_progress(100);
    Ota_Update_R_Tick();
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_ota_result_r]), "Complete!");
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/ota_update_r_done.png").c_str()));
    // Unlike the pictures that are only saved, this one is also compared with a stored snapshot.
    EXPECT_TRUE(SnapshotMatches("ota_update_r_done", FX_GUI_SNAPSHOTS));
    // no key object: its load empties the keypad group
    lv_group_add_obj(keypad_group, lv_obj_create(UiGenObjects[kUiSlot_ota_update_r]));
    // The update screen is already active, so another one is loaded in between to make the next
    // load a real one.
    lv_screen_load(lv_obj_create(nullptr));
    lv_screen_load(UiGenObjects[kUiSlot_ota_update_r]);
    EXPECT_EQ(lv_group_get_obj_count(keypad_group), 0u);
    lv_screen_load(lv_obj_create(nullptr));
    Ota_Update_R_Delete();
}

TEST_F(GenScreen, CapturePanels)
{
    set_var_capture_status_text("Recording");
    // The value lies beyond the bar's range of 100, and the bar is expected to stop there.
    set_var_capture_progress(130);  // drawn clamped
    set_var_cursor_visible(1);
    Nam_Capture_L_Create();
    Nam_Capture_R_Create();
    EXPECT_FALSE(Hidden(kUiSlot_cursor_nam_capture_close));
    EXPECT_EQ(lv_bar_get_value(UiGenObjects[kUiSlot_nam_capture_progress_r]), 100);
    // the close control runs the cancel entry of the action table
    static int cancels;
    cancels = 0;
    // Taken by reference, so the assignment below replaces the action in the live table.
    FlowAction& entry = Ui_ActionTable()[141];
    const FlowAction before = entry;
    entry = [] { ++cancels; };
    lv_obj_send_event(UiGenObjects[kUiSlot_nam_capture_close], LV_EVENT_CLICKED, nullptr);
    // Put back before the check, so that later tests find the real action even when the count is
    // wrong.
    entry = before;
    EXPECT_EQ(cancels, 1);
    for (int32_t slot : {kUiSlot_nam_capture_l, kUiSlot_nam_capture_r}) {
        lv_screen_load(UiGenObjects[slot]);
        // A screen's slot name serves as the file name, so pictures follow the names in the object
        // table.
        const std::string png = std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
    }
    lv_screen_load(lv_obj_create(nullptr));
    Nam_Capture_L_Delete();
    Nam_Capture_R_Delete();
}

TEST_F(GenScreen, TunerNoteArrowsAndLevelColour)
{
    Tuner_L_Create();
    Flow_Tick();
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_label_tuner_note_name]), "-");  // 12 at start
    const struct {
        int32_t arrows;
        bool left, right;
    } arrows[] = {{0, false, false}, {1, true, true}, {2, true, false}, {3, false, true}};
    // The two arrows are not a simple bit mask: 1 shows both, 2 only the left and 3 only the
    // right.
    for (const auto& a : arrows) {
        set_var_tuner_arrows(a.arrows);
        Tuner_L_Tick();
        EXPECT_EQ(!Hidden(kUiSlot_image_arrow_left_tuner), a.left) << a.arrows;
        EXPECT_EQ(!Hidden(kUiSlot_image_arrow_right_tuner), a.right) << a.arrows;
    }
    lv_obj_t* note = UiGenObjects[kUiSlot_label_tuner_note_name];
    // LVGL puts an opaque alpha into the top byte, which is masked off so that plain RGB values
    // can be compared.
    auto colour = [&] { return lv_color_to_u32(lv_obj_get_style_text_color(note, LV_PART_MAIN)) & 0xFFFFFF; };
    const struct {
        int32_t state;
        uint32_t rgb;
    } levels[] = {{5, 0x34C759}, {7, 0x34C759}, {3, 0x85DD9B}, {0, 0xFFFFFF}, {1, 0xD6F4DE}};
    for (const auto& l : levels) {
        set_var_tuner_state(l.state);
        // The note's colour follows the flow's step, not the screen's tick; the arrows above
        // needed the screen's tick.
        Flow_Tick();
        EXPECT_EQ(colour(), l.rgb) << l.state;  // other levels leave the colour
    }
    // The note and its green are set together with arrows off, so the picture shows a string in
    // tune.
    set_var_tuner_note(3);
    set_var_tuner_state(5);
    set_var_tuner_arrows(0);
    // Both ticks are needed here, because the colour comes from one and the bound texts and arrows
    // from the other.
    Flow_Tick();
    Tuner_L_Tick();
    EXPECT_STREQ(lv_label_get_text(note), "C");
    lv_screen_load(UiGenObjects[kUiSlot_tuner_l]);
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/tuner_l.png").c_str()));
    lv_screen_load(lv_obj_create(nullptr));
    Tuner_L_Delete();
}

// The image table: every picture in the table's order at its size, in the
// colour format the screens expect; all drawn side by side as one picture.
TEST(GenImages, TableOrderSizesAndOneSheet)
{
    const struct {
        const char* name;
        int32_t w, h;
    } table[] = {
        {"mixer_234_r", 320, 77},
        {"mixer_2_l", 200, 40},
        {"mixer_3_l", 124, 40},
        {"mixer_4_l", 45, 40},
        {"mixer_5_r", 320, 77},
        {"mixer_6_r", 320, 77},
        {"mixer_7_r", 320, 77},
        {"mixer_only_l", 320, 77},
        {"serial_l", 320, 77},
        {"serial_r", 320, 77},
        {"spritter_1_l", 320, 77},
        {"spritter_2_l", 320, 77},
        {"spritter_3_l", 320, 77},
        {"spritter_4_l", 320, 77},
        {"spritter_567_l", 320, 77},
        {"spritter_5_r", 52, 39},
        {"spritter_6_r", 127, 39},
        {"spritter_7_r", 202, 39},
        {"spritter_only_r", 320, 85},
        {"blank", 1, 1},
        {"icon_filter", 58, 58},
        {"icon_dynamics", 58, 58},
        {"icon_drive", 58, 58},
        {"icon_modulation", 58, 58},
        {"icon_delay", 58, 58},
        {"icon_reverb", 58, 58},
        {"icon_pedal", 58, 58},
        {"icon_amp", 58, 58},
        {"icon_cabinet", 58, 58},
        {"icon_add", 32, 32},
        {"icon_sfx", 58, 58},
        {"icon_send", 58, 58},
        {"icon_return", 58, 58},
        {"bluetooth", 10, 17},
        {"wifi_3", 24, 24},
        {"close", 22, 22},
        {"power", 24, 24},
        {"edit_check", 32, 32},
        {"delete", 32, 36},
        {"tuner_scale", 273, 125},
        {"battery_frame", 34, 16},
        {"wifi_disconnected", 24, 24},
        {"wifi_2", 24, 24},
        {"wifi_1", 24, 24},
        {"list_move", 18, 27},
        {"list_copy", 23, 23},
        {"list_rename", 25, 25},
        {"list_delete", 20, 23},
        {"list_program", 18, 18},
        {"rig_menu", 24, 24},
        {"battery_charging", 9, 12},
        {"icon_fxloop", 58, 58},
        {"icon_mixer", 58, 58},
        {"icon_splitter", 58, 58},
        {"icon_line_selector_on", 58, 58},
        {"icon_line_selector_off", 58, 58},
        {"icon_tool", 58, 58},
        {"icon_volume", 58, 58},
        {"icon_drive_daz", 58, 58},
        {"icon_drive_nam", 58, 58},
        {"icon_amp_daz", 58, 58},
        {"icon_amp_nam", 58, 58},
        {"icon_amp_cab_daz", 58, 58},
        {"icon_amp_cab_nam", 58, 58},
        {"icon_cabinet_ir", 58, 58},
        {"icon_amp_cabinet", 58, 58},
        {"icon_missing", 58, 53},
        {"menu_looper", 33, 34},
        {"menu_audio_level", 28, 40},
        {"menu_display", 39, 26},
        {"menu_eco", 42, 42},
        {"menu_eq", 30, 29},
        {"menu_fsw", 32, 37},
        {"menu_help", 42, 42},
        {"menu_info", 41, 41},
        {"menu_midi", 34, 34},
        {"menu_pedal", 42, 21},
        {"menu_reset_all_settings", 45, 45},
        {"menu_save", 44, 44},
        {"menu_usb", 39, 28},
        {"menu_wifi", 36, 36},
        {"menu_bluetooth", 36, 36},
        {"menu_bpm", 29, 34},
        {"menu_volume", 44, 44},
        {"list_arrow_left", 20, 18},
        {"velk_logo", 180, 26},
        {"menu_ext_switch", 28, 37},
        {"arrow_left_tuner", 34, 39},
        {"arrow_right_tuner", 34, 39},
        {"list_arrow_forward", 12, 20},
        {"sort", 20, 21},
        {"arrow_downward", 32, 32},
        {"move_arrow_left", 8, 17},
        {"move_arrow_right", 8, 17},
        {"type_change_arrow_back", 13, 22},
        {"menu_led", 35, 34},
        {"menu_mode", 36, 23},
        {"help_qr_marvit", 116, 116},
        {"skip_previous", 38, 35},
        {"chevron_backward", 25, 40},
        {"play_pause", 76, 35},
        {"chevron_forward", 25, 40},
        {"icon_amp_cab_nam_t3k", 58, 58},
        {"icon_amp_nam_t3k", 58, 58},
        {"icon_drive_nam_t3k", 58, 58}
    };
    // Fatal, because the loop reads the local table with the generated count and would run past
    // its end if they differed.
    ASSERT_EQ(kUiGenImageCount, sizeof table / sizeof table[0]);
    for (uint32_t i = 0; i < kUiGenImageCount; ++i) {
        EXPECT_STREQ(UiGenImages[i].name, table[i].name);
        const lv_image_dsc_t* d = UiGenImages[i].image;
        EXPECT_EQ(int32_t(d->header.w), table[i].w) << table[i].name;
        EXPECT_EQ(int32_t(d->header.h), table[i].h) << table[i].name;
        EXPECT_EQ(d->header.cf, LV_COLOR_FORMAT_ARGB8888) << table[i].name;
        // ARGB8888 takes 4 bytes a pixel and the rows have no padding: 320 pixels make 1280 bytes.
        // The sheet drawing below relies on this when it indexes pixels by r * w + c.
        EXPECT_EQ(d->header.stride, 4u * d->header.w) << table[i].name;
        // The lookup must return this entry's own descriptor, so a second picture under the same
        // name would also fail here.
        EXPECT_EQ(UiGen_Image(table[i].name), d);
    }
    // Callers can tell a missing picture by the null result.
    EXPECT_EQ(UiGen_Image("no_such_picture"), nullptr);
    // the small pictures on a grey sheet (the big routing art is seen on Home)
    std::vector<uint32_t> sheet(640 * 400, 0xFF3A3A3C);
    // x and y are the corner of the next picture; row is the tallest height so far in the current
    // line, which decides where the next line starts.
    int32_t x = 4, y = 4, row = 0;
    for (uint32_t i = 0; i < kUiGenImageCount; ++i) {
        const lv_image_dsc_t* d = UiGenImages[i].image;
        const int32_t w = int32_t(d->header.w), h = int32_t(d->header.h);
        // Sorts out the 320-pixel routing art, and also the tuner scale at 273 and the logo at 180
        // pixels.
        if (w > 140 || h > 130)
            continue;
        // Keeps a margin of 4 pixels: a 58-pixel icon at x 580 would reach 638, beyond 636, and so
        // starts a new line.
        if (x + w > 636) {
            x = 4;
            y += row + 6;
            row = 0;
        }
        // The sheet has 400 rows. The first picture that would pass 396 ends the drawing
        // altogether, which also keeps the writes inside the buffer.
        if (y + h > 396)
            break;
        // Read as little-endian 32-bit words, the pixels have alpha in the top byte, then red,
        // green and blue.
        const uint32_t* px = reinterpret_cast<const uint32_t*>(d->data);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                const uint32_t p = px[r * w + c];
                const uint32_t a = p >> 24;
                uint32_t& out = sheet[(y + r) * 640 + x + c];
                // Blends one channel over what the sheet holds: white at alpha 128 over 0x3A is
                // (255 * 128 + 58 * 127) / 255 = 156. Alpha 0 leaves the sheet's value, 255
                // replaces it.
                auto mix = [&](int sh) {
                    return ((((p >> sh) & 0xFF) * a + ((out >> sh) & 0xFF) * (255 - a)) / 255) << sh;
                };
                // All three channels are computed from the old pixel before it is overwritten, and
                // the result is made opaque.
                out = 0xFF000000 | mix(16) | mix(8) | mix(0);
            }
        x += w + 6;
        row = std::max(row, h);
    }
    std::vector<uint8_t> rgba;
    // The PNG writer gets bytes in the order red, green, blue, alpha, so the grey word 0xFF3A3A3C
    // becomes 3A, 3A, 3C, FF.
    for (uint32_t v : sheet)
        rgba.insert(rgba.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0xFF});
    EXPECT_TRUE(LvHost_WritePng((std::string(FX_PNG_DIR) + "/image_sheet.png").c_str(), rgba.data(), 640, 400));
}

TEST_F(GenScreen, OnOffControlPictures)
{
    set_var_slot_icon_index_1(3);
    set_var_slot_icon_name_1("icon_drive");
    set_var_slot_on_1(true);
    set_var_slot_flag_1(true);
    // Slot 6 has the flag but is not switched on, slot 1 has both, so the two cases can be told
    // apart in the picture.
    set_var_slot_icon_index_6(9);
    set_var_slot_icon_name_6("icon_reverb");
    set_var_slot_flag_6(true);
    set_var_program_name_1("Verse");
    set_var_program_name_3("Solo");
    set_var_cursor_visible(1);
    set_var_cursor_pos(1);
    OnOff_Control_L_Create();
    OnOff_Control_R_Create();
    Flow_Tick();
    OnOff_Control_L_Tick();
    OnOff_Control_R_Tick();
    EXPECT_FALSE(Hidden(kUiSlot_fx01_3__cursor_frame));  // cursor 1 frames slot 0
    // The dot follows the slot's flag and not its icon or on state: slot 6 has the flag, slot 5
    // does not.
    EXPECT_FALSE(Hidden(kUiSlot_fx06_3__on_off_ctrl_dot));
    EXPECT_TRUE(Hidden(kUiSlot_fx05_3__on_off_ctrl_dot));
    for (int32_t slot : {kUiSlot_on_off_control_l, kUiSlot_on_off_control_r}) {
        lv_screen_load(UiGenObjects[slot]);
        const std::string png = std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
    }
    lv_screen_load(lv_obj_create(nullptr));
    OnOff_Control_L_Delete();
    OnOff_Control_R_Delete();
}

TEST_F(GenScreen, MenuPictures)
{
    // Tab, page and cursor are set before creation, so the four menu screens start out in the same
    // state.
    set_var_rig_menu_tab(1);
    set_var_system_menu_page(2);
    set_var_system_menu_cursor(5);
    Rig_Menu_L_Create();
    Rig_Menu_R_Create();
    System_Menu_L_Create();
    System_Menu_R_Create();
    Flow_Tick();
    for (int32_t slot : {kUiSlot_rig_menu_l, kUiSlot_rig_menu_r, kUiSlot_system_menu_l, kUiSlot_system_menu_r}) {
        Rig_Menu_L_Tick();
        Rig_Menu_R_Tick();
        System_Menu_L_Tick();
        System_Menu_R_Tick();
        lv_screen_load(UiGenObjects[slot]);
        const std::string png = std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
    }
    // Checks that the page and cursor chosen above lead to the MIDI title.
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_menu_title_2]), "MIDI");
    lv_screen_load(lv_obj_create(nullptr));
    Rig_Menu_L_Delete();
    Rig_Menu_R_Delete();
    System_Menu_L_Delete();
    System_Menu_R_Delete();
}

// The value row by kind: options or slider, chevrons, the narrow name; the
// rows beyond the count hidden; the selected and edited rows by the cursor.
TEST_F(GenScreen, ValueRowKinds)
{
    set_var_ui_mode(7);
    // Three rows are in use, so the fourth must be hidden whatever its variables hold.
    set_var_system_menu_rows_shown(3);
    set_var_menu_row_name_1("Input");
    set_var_menu_row_text_1("-6 dB");
    // Row 1 has a wide range, 0 to 100, and one value text, which gives the slider form.
    set_var_menu_row_min_1(0);
    set_var_menu_row_max_1(100);
    set_var_menu_row_value_1(40);
    set_var_menu_row_name_2("Mode");
    set_var_menu_row_low_text_2("Mono");
    set_var_menu_row_high_text_2("Stereo");
    // Row 2 has only the values 0 and 1 and a text for each end, which gives the two-option form.
    set_var_menu_row_min_2(0);
    set_var_menu_row_max_2(1);
    set_var_menu_row_value_2(1);
    set_var_menu_row_name_3("Device");
    set_var_menu_row_text_3("R382");
    // Kind 3 gives the row the chevron form, in which the value stands in its own label beside the
    // arrow.
    set_var_menu_row_kind_3(3);
    System_Menu_R_Create();
    Flow_Tick();
    System_Menu_R_Tick();
    // row 1: slider with its value text
    EXPECT_FALSE(Hidden(kUiSlot_menu_param1__slider));
    EXPECT_FALSE(Hidden(kUiSlot_menu_param1__label_value));
    EXPECT_TRUE(Hidden(kUiSlot_menu_param1__toggle_bg));
    EXPECT_EQ(lv_slider_get_value(UiGenObjects[kUiSlot_menu_param1__slider]), 40);
    // The slider takes its range from the row's variables, so 40 stands for 40 of 100.
    EXPECT_EQ(lv_slider_get_max_value(UiGenObjects[kUiSlot_menu_param1__slider]), 100);
    // row 2: two options, the maximum lit, no slider
    EXPECT_TRUE(Hidden(kUiSlot_menu_param2__slider));
    EXPECT_FALSE(Hidden(kUiSlot_menu_param2__toggle_bg));
    // The value 1 is the row's maximum, so the second option is lit and the first is not.
    EXPECT_TRUE(Hidden(kUiSlot_menu_param2__toggle_opt1));
    EXPECT_FALSE(Hidden(kUiSlot_menu_param2__toggle_opt2));
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_menu_param2__label_opt2]), "Stereo");
    // row 3: value with a chevron; row 4 beyond the count
    EXPECT_FALSE(Hidden(kUiSlot_menu_param3__img_chevron));
    EXPECT_FALSE(Hidden(kUiSlot_menu_param3__label_value_chevron));
    // Only one of the two value labels may show, or the text would appear twice.
    EXPECT_TRUE(Hidden(kUiSlot_menu_param3__label_value));
    EXPECT_TRUE(Hidden(kUiSlot_menu_param4));
    // the cursor on row 2, then editing it
    set_var_menu_cursor_hidden(0);
    // Rows count from 0, so 1 is the second row.
    set_var_system_menu_row(1);
    Flow_Tick();
    System_Menu_R_Tick();
    EXPECT_TRUE(lv_obj_has_state(UiGenObjects[kUiSlot_menu_param2__panel_frame], LV_STATE_CHECKED));
    EXPECT_FALSE(lv_obj_has_state(UiGenObjects[kUiSlot_menu_param1__panel_frame], LV_STATE_CHECKED));
    lv_screen_load(UiGenObjects[kUiSlot_system_menu_r]);
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/system_menu_r.png").c_str()));
    // Editing moves the marking from the row to its value: the name takes the DISABLED state and
    // the cursor sits on the option now chosen.
    set_var_menu_value_edit(1);
    Flow_Tick();
    System_Menu_R_Tick();
    EXPECT_TRUE(lv_obj_has_state(UiGenObjects[kUiSlot_menu_param2__label_name], LV_STATE_DISABLED));
    EXPECT_FALSE(Hidden(kUiSlot_menu_param2__cursor_toggle_opt2));
    EXPECT_TRUE(Hidden(kUiSlot_menu_param2__cursor_toggle_opt1));
    lv_screen_load(lv_obj_create(nullptr));
    System_Menu_R_Delete();
}

TEST_F(GenScreen, LooperPictures)
{
    // The arc takes the position as it is, so 30 must read back as 30.
    set_var_looper_display_state(2);
    set_var_looper_position(30);
    set_var_looper_rows_ready(1);
    set_var_looper_time_text("8.0 s");
    set_var_looper_time_max(100);
    set_var_looper_time_value(40);
    set_var_looper_volume_text("100");
    set_var_looper_volume_max(100);
    set_var_looper_volume_value(100);
    set_var_looper_stop_mode_text("Fade");
    Looper_L_Create();
    Looper_R_Create();
    Flow_Tick();
    Looper_L_Tick();
    Looper_R_Tick();
    EXPECT_EQ(lv_arc_get_value(UiGenObjects[kUiSlot_looper_status_bar]), 30);
    EXPECT_FALSE(Hidden(kUiSlot_looper_param3));
    for (int32_t slot : {kUiSlot_looper_l, kUiSlot_looper_r}) {
        lv_screen_load(UiGenObjects[slot]);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png").c_str()));
    }
    // The rows depend on this flag alone here, since the texts and values set before are still in
    // place. The screen's own tick is enough to hide them.
    set_var_looper_rows_ready(0);
    Looper_R_Tick();
    EXPECT_TRUE(Hidden(kUiSlot_looper_param1));
    lv_screen_load(lv_obj_create(nullptr));
    Looper_L_Delete();
    Looper_R_Delete();
}

TEST_F(GenScreen, ListPictures)
{
    set_var_rig_count(12);  // the names come with the list logic
    set_var_cursor_visible(1);
    // The lists are only drawn here, with the cursor at position 9 of 12 rigs; nothing about their
    // contents is checked.
    set_var_cursor_pos(9);
    Rig_List_L_Create();
    Rig_List_R_Create();
    Flow_Tick();
    Rig_List_L_Tick();
    Rig_List_R_Tick();
    for (int32_t slot : {kUiSlot_rig_list_l, kUiSlot_rig_list_r}) {
        lv_screen_load(UiGenObjects[slot]);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png").c_str()));
    }
    lv_screen_load(lv_obj_create(nullptr));
    Rig_List_L_Delete();
    Rig_List_R_Delete();
}

// The network list: rows by the count, the joined network's mark (never on
// an empty name), the signal images by level; its load calls the list's set-up.
TEST_F(GenScreen, NetworkList)
{
    set_var_wifi_list_count(0);
    Wifi_List_R_Create();
    Flow_Tick();
    Wifi_List_R_Tick();
    // The first and the last of the eight rows stand for the whole list when the count is 0.
    for (int32_t row : {kUiSlot_wifi_row_1, kUiSlot_wifi_row_8})
        EXPECT_TRUE(Hidden(row));
    EXPECT_EQ(lv_obj_get_y(UiGenObjects[kUiSlot_scroll_anchor_wifi]), 0);
    set_var_wifi_list_count(2);
    set_var_wifi_ssid("");
    Flow_Tick();
    Wifi_List_R_Tick();
    // With a count of 2, row 2 is the last one shown and row 3 the first one hidden.
    EXPECT_FALSE(Hidden(kUiSlot_wifi_row_2));
    EXPECT_TRUE(Hidden(kUiSlot_wifi_row_3));
    EXPECT_TRUE(Hidden(kUiSlot_wifi_row_1__check_wifi_item));  // empty name, empty ssid: no mark
    const int32_t marks[] = {kUiSlot_wifi_row_1__signal_none_wifi_item, kUiSlot_wifi_row_1__signal_weak_wifi_item,
                             kUiSlot_wifi_row_1__signal_medium_wifi_item, kUiSlot_wifi_row_1__signal_strong_wifi_item};
    // The list logic keeps its state in its own module, so it is reset before the load below
    // starts it.
    Wifi_ResetForTest();
    // A value the set-up would not choose, so finding 1 after the load proves that the set-up ran.
    set_var_cursor_pos(7);
    lv_screen_load(UiGenObjects[kUiSlot_wifi_list_r]);
    EXPECT_EQ(get_var_cursor_pos(), 1);  // the list's set-up: the cursor on the first network
    EXPECT_EQ(Wifi_View().step, kWifiListed);
    EXPECT_EQ(lv_group_get_focused(keypad_group), UiGenObjects[kUiSlot_back_black_wifi_list]);
    // the rows' names and levels come from the list logic: no signal known shows the "none" image
    Wifi_List_R_Tick();
    // Exactly one of the four signal images may be visible, and without a known level it is the
    // none image.
    for (int32_t m : marks)
        EXPECT_EQ(Hidden(m), m != kUiSlot_wifi_row_1__signal_none_wifi_item) << m;
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/wifi_list_r.png").c_str()));
    lv_screen_load(lv_obj_create(nullptr));
    Wifi_List_R_Delete();
}

TEST_F(GenScreen, ParameterViewRowsAndPictures)
{
    set_var_unit_type_name("Tube Screamer");
    set_var_edit_icon_index(3);
    set_var_edit_icon_name("icon_drive");
    // Three parameters are given names, texts and values; the count decides how many rows appear.
    set_var_param_count(3);
    set_var_param_name_1("Drive");
    set_var_param_text_1("6.5");
    set_var_param_max_1(100);
    set_var_param_value_1(65);
    set_var_param_name_2("Tone");
    set_var_param_text_2("5.0");
    set_var_param_max_2(100);
    set_var_param_value_2(50);
    set_var_param_name_3("Level");
    set_var_param_text_3("7.2");
    set_var_param_max_3(100);
    set_var_param_value_3(72);
    Edit_Parameter_L_Create();
    Edit_Parameter_R_Create();
    Flow_Tick();
    Edit_Parameter_L_Tick();
    Edit_Parameter_R_Tick();
    EXPECT_FALSE(Hidden(kUiSlot_param3));
    EXPECT_TRUE(Hidden(kUiSlot_param4));
    // The icon is looked up by the name variable and must be the shared descriptor from the image
    // table.
    EXPECT_EQ(lv_image_get_src(UiGenObjects[kUiSlot_fx_icon_param__fx_img_l_2]), UiGen_Image("icon_drive"));
    for (int32_t slot : {kUiSlot_edit_parameter_l, kUiSlot_edit_parameter_r}) {
        lv_screen_load(UiGenObjects[slot]);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png").c_str()));
    }
    // With a count of 13 even row 12 is in use. Only the right screen holds the rows, so only its
    // tick is run.
    set_var_param_count(13);
    Edit_Parameter_R_Tick();
    EXPECT_FALSE(Hidden(kUiSlot_param12));
    // Stomp mode takes the preset buttons away on the left screen.
    set_var_stomp_mode(1);
    Edit_Parameter_L_Tick();
    EXPECT_TRUE(Hidden(kUiSlot_buttons_preset_num));
    lv_screen_load(lv_obj_create(nullptr));
    Edit_Parameter_L_Delete();
    Edit_Parameter_R_Delete();
}

TEST_F(GenScreen, EffectListPictures)
{
    set_var_type_category(3);
    set_var_cursor_visible(1);
    set_var_cursor_pos(4);
    // Six types fill rows 1 to 6, so row 7 must be hidden.
    set_var_type_count(6);
    Type_Change_L_Create();
    Type_Change_R_Create();
    Flow_Tick();
    Type_Change_L_Tick();
    Type_Change_R_Tick();
    // Category 3 selects the drive entry and leaves the filter entry unselected.
    EXPECT_FALSE(Hidden(kUiSlot_category_drive__panel_selected));
    EXPECT_TRUE(Hidden(kUiSlot_category_filter__panel_selected));
    EXPECT_EQ(lv_image_get_src(UiGenObjects[kUiSlot_category_drive__category_icon__image_category]), UiGen_Image("icon_drive"));
    EXPECT_TRUE(Hidden(kUiSlot_type_7));
    // no chips from the list logic's stand-in: none shown, the sort menu closed; their clicks call directly
    EXPECT_TRUE(Hidden(kUiSlot_chip_1));
    EXPECT_TRUE(Hidden(kUiSlot_panel_sort_item_bg));
    // Clears the call records, so that the counts of 1 below come from these three clicks.
    UiLater_Reset();
    // Sending the event straight to the object skips LVGL's touch search, so the handler runs even
    // though the chip is hidden.
    lv_obj_send_event(UiGenObjects[kUiSlot_chip_2], LV_EVENT_CLICKED, nullptr);
    lv_obj_send_event(UiGenObjects[kUiSlot_panel_dummy_sort], LV_EVENT_CLICKED, nullptr);
    lv_obj_send_event(UiGenObjects[kUiSlot_panel_sort_item2_gray], LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(UiLater_Record(kUiLaterTypeChip2).calls, 1);
    EXPECT_EQ(UiLater_Record(kUiLaterTypeSortMenu).calls, 1);
    EXPECT_EQ(UiLater_Record(kUiLaterTypeSortAz).calls, 1);
    for (int32_t slot : {kUiSlot_type_change_l, kUiSlot_type_change_r}) {
        lv_screen_load(UiGenObjects[slot]);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png").c_str()));
    }
    lv_screen_load(lv_obj_create(nullptr));
    Type_Change_L_Delete();
    Type_Change_R_Delete();
}

// The keyboard pages: the keyboard types into its field, the field's limit,
// the load's direct set-up call, the typed password written back.
TEST_F(GenScreen, KeyboardPages)
{
    Wifi_Keyboard_R_Create();
    lv_obj_t* ta = UiGenObjects[kUiSlot_wifi_password_ta];
    // The keyboard is tied to its field at creation, before any load has run.
    EXPECT_EQ(lv_keyboard_get_textarea(UiGenObjects[kUiSlot_wifi_keyboard]), ta);
    EXPECT_TRUE(lv_textarea_get_password_mode(ta));
    // A WPA passphrase has at most 63 characters.
    EXPECT_EQ(lv_textarea_get_max_length(ta), 63u);
    // Chosen before the first load and set back to null at the end, so that later tests do not
    // inherit it.
    Ui_UseScreenSet(&UiGenScreenSet);
    lv_screen_load(UiGenObjects[kUiSlot_wifi_keyboard_r]);
    // the load's set-up gave the keyboard our pages, with the symbol page's key
    EXPECT_EQ(Kbd_FindKey(UiGenObjects[kUiSlot_wifi_keyboard], ".!123"), 27);
    // One character more than the field takes.
    const std::string sixty_four(64, 'k');
    lv_textarea_set_text(ta, sixty_four.c_str());
    // The variable is written from the value-changed event, so the event is sent after the text is
    // set.
    lv_obj_send_event(ta, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(std::string(get_var_wifi_password()), std::string(63, 'k'));  // a 64th character is not taken
    lv_textarea_set_text(ta, "secret");
    lv_obj_send_event(ta, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_STREQ(get_var_wifi_password(), "secret");
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/wifi_keyboard_r.png").c_str()));
    lv_screen_load(lv_obj_create(nullptr));
    Wifi_Keyboard_R_Delete();
    Rig_List_Keyboard_R_Create();
    EXPECT_EQ(lv_textarea_get_max_length(UiGenObjects[kUiSlot_rig_name_ta_r]), 28u);
    // The text has to be handed over before the load, because the load's set-up is what places it
    // in the field.
    Kbd_SetInitialText("Clean Lead");
    lv_screen_load(UiGenObjects[kUiSlot_rig_list_keyboard_r]);
    // The keyboard module must now point at the field of the loaded page and no longer at the
    // password field.
    EXPECT_EQ(Kbd_Field(), UiGenObjects[kUiSlot_rig_name_ta_r]);
    EXPECT_STREQ(lv_textarea_get_text(UiGenObjects[kUiSlot_rig_name_ta_r]), "Clean Lead");
    lv_screen_load(lv_obj_create(nullptr));
    Rig_List_Keyboard_R_Delete();
    Menu_Bt_Name_R_Create();
    EXPECT_EQ(lv_textarea_get_max_length(UiGenObjects[kUiSlot_bt_name_ta]), 31u);
    lv_screen_load(UiGenObjects[kUiSlot_menu_bt_name_r]);
    EXPECT_EQ(Kbd_Field(), UiGenObjects[kUiSlot_bt_name_ta]);
    EXPECT_EQ(lv_keyboard_get_textarea(UiGenObjects[kUiSlot_bt_name_keyboard]), UiGenObjects[kUiSlot_bt_name_ta]);
    lv_screen_load(lv_obj_create(nullptr));
    Menu_Bt_Name_R_Delete();
    Ui_UseScreenSet(nullptr);
    // The module still remembers a field of a page that has been deleted, so that reference is
    // dropped.
    Kbd_Forget();
}

// Moving and copying: the numbers of rigs; Execute and Cancel call their actions directly.
TEST_F(GenScreen, MoveAndCopyPages)
{
    List_Copy_R_Create();
    List_Move_R_Create();
    EXPECT_FALSE(Hidden(kUiSlot_label_copy_src_num));  // the kind comes from the list logic's stand-in: a rig
    // Execute with no move or copy started runs nothing
    set_var_right_screen_name("List_Copy_R");
    lv_obj_send_event(UiGenObjects[kUiSlot_button_copy_execute], LV_EVENT_CLICKED, nullptr);
    EXPECT_STREQ(get_var_right_screen_name(), "List_Copy_R");
    lv_screen_load(UiGenObjects[kUiSlot_list_copy_r]);
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/list_copy_r.png").c_str()));
    lv_screen_load(lv_obj_create(nullptr));
    List_Copy_R_Delete();
    List_Move_R_Delete();
}

TEST_F(GenScreen, PlayStudioPictures)
{
    set_var_bt_connected(1);
    set_var_wifi_state(3);
    set_var_power_status(4);
    Play_Studio_L_Create();
    Play_Studio_R_Create();
    // Nothing presses the pad in this test, so its lit look is set by hand for the picture.
    lv_obj_add_state(UiGenObjects[kUiSlot_play_studio_panel3_bg], LV_STATE_CHECKED);  // as the pressed pad
    // No tick has been called yet: the icon's state comes from the one that runs at creation.
    EXPECT_FALSE(Hidden(kUiSlot_play_studio_bluetooth));
    set_var_bt_connected(0);
    Play_Studio_R_Tick();
    EXPECT_TRUE(Hidden(kUiSlot_play_studio_bluetooth));
    // Switched on again so that the saved picture includes the icon.
    set_var_bt_connected(1);
    Play_Studio_R_Tick();
    for (int32_t slot : {kUiSlot_play_studio_l, kUiSlot_play_studio_r}) {
        lv_screen_load(UiGenObjects[slot]);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, (std::string(FX_PNG_DIR) + "/" + UiGenObjectNames[slot] + ".png").c_str()));
    }
    lv_screen_load(lv_obj_create(nullptr));
    Play_Studio_L_Delete();
    Play_Studio_R_Delete();
}

}  // namespace
