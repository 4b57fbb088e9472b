// The Wi-Fi view against the link's real reply handlers: switching, the
// saved-network list, connecting, the step timers and their popups, the
// status poll, the two screens and the typed pass phrase.
#include <string>

#include "support/panel/edit_fixture.h"
#include "support/panel/popup_text.h"

#include "common/formats/ipc_message.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/menus/system_menu.h"
#include "panelfw/ui/wifi/wifi.h"
#include "panelfw/ui/wifi/wifi_list.h"
#include "platform/lvgl/host/lv_host.h"
#include "tests/support/snapshot.h"

namespace {

using Bytes = std::vector<uint8_t>;
using CmdList = std::vector<uint32_t>;

void Put32(Bytes* p, uint32_t v)
{
    uint8_t b[4];
    IpcMessage_WriteU32(b, v);
    p->insert(p->end(), b, b + 4);
}
void PutText(Bytes* p, const std::string& t, size_t size)
{
    Bytes f(size, 0);
    std::memcpy(f.data(), t.data(), std::min(t.size(), size - 1));
    p->insert(p->end(), f.begin(), f.end());
}

void Deliver(uint32_t cmd, uint32_t kind, const Bytes& p, uint32_t status = 0)
{
    const IpcMsgRef r = {cmd, kind, status, static_cast<uint32_t>(p.size()), p.data()};
    IpcCellHandler h = g_IpcCh2Table[cmd * kIpcKindCount + kind];
    ASSERT_TRUE(h != nullptr) << cmd;
    h(&r);
}

struct Network {
    const char* name;
    int8_t rssi;
};

class WifiTest : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        ApiReply_Init();
        SystemMenu_ResetForTest();
        Wifi_ResetForTest();
        Battery(false);
        for (int32_t k : {kSystem_Menu_L, kSystem_Menu_R}) {
            lv_display_set_default(disp[k == kSystem_Menu_L ? 0 : 1]);
            if (!Ui_Object(static_cast<uint32_t>(k)))
                Ui_ScreenSet()->tables->create[k]();
            lv_screen_load(Ui_Object(static_cast<uint32_t>(k)));
        }
        lv_display_set_default(disp[0]);
        set_var_ui_mode(7);
        set_var_system_menu_page(8);
        action_system_menu_enter();
        g_Sent.clear();
    }
    void TearDown() override
    {
        Wifi_ResetForTest();  // its timers went with LVGL
        EditFixture::TearDown();
        Ui_PopupForget();
        UiFootswitch_Reset();
    }
    static void Battery(bool low)
    {
        Power_SetSupplyDetect(1);
        Power_SetBluetoothActive(0);
        Power_SetWifiActive(0);
        Power_BatteryStart(low ? 0 : 0xFFFF);
        ASSERT_EQ(Power_BatteryLimitReached(), low ? 1u : 0u);
    }
    // Virtual time passes in steps and the timers run.
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 500) {
            Advance(std::min<uint32_t>(500, ms - t));
            lv_timer_handler();
        }
    }
    void Power(uint32_t on)
    {
        Bytes p;
        Put32(&p, on);
        Deliver(50, RES, p);
    }
    void History(const std::vector<Network>& rows)
    {
        Bytes p;
        Put32(&p, 0);
        Put32(&p, static_cast<uint32_t>(rows.size()));
        Put32(&p, static_cast<uint32_t>(rows.size()));
        for (const Network& n : rows) {
            PutText(&p, n.name, 33);
            p.push_back(static_cast<uint8_t>(n.rssi));
            p.push_back(0);
        }
        Deliver(239, RES, p);
    }
    void ConnectResult(uint32_t result, const char* name)
    {
        Bytes p;
        Put32(&p, result);
        PutText(&p, name, 33);
        Deliver(54, NTF, p);
    }
    void Status(uint32_t on, const char* name, int8_t rssi)
    {
        Bytes p;
        Put32(&p, on);
        PutText(&p, name, 33);
        p.push_back(static_cast<uint8_t>(rssi));
        Deliver(55, RES, p);
    }
    void Connecting(uint32_t active)
    {
        Bytes p;
        Put32(&p, active);
        Deliver(238, NTF, p);
    }
    // Wi-Fi on, the list fetched with these networks, Wifi_List_R shown.
    void ListShown(const std::vector<Network>& rows)
    {
        Wifi_SetState(1);
        Power(1);
        Wifi_ChooseNetwork();
        History(rows);
        Settle();
        g_Sent.clear();
    }
    void Settle()
    {
        for (int k = 0; k < 3; ++k) {
            Ui_FlowTick();
            if (Ui_Object(kWifi_List_R))
                Ui_TickScreen(kWifi_List_R);
            Advance(10);
            lv_timer_handler();
        }
    }
    // The last request cmd sent since the last look (null: none).
    const SentRequest* Sent(uint32_t cmd)
    {
        seen = Take();
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->cmd == cmd)
                return &*it;
        return nullptr;
    }
    std::vector<SentRequest> seen;
    lv_obj_t* RightScreen() { return lv_display_get_screen_active(disp[1]); }
    bool Says(const char* text) { return PopupSays(Ui_PopupBox(), text); }
    void Key(uint32_t key, int32_t delta = 0)
    {
        set_var_encoder_delta(delta);
        if (key == 48)
            action_wifi_list_encoder();
        else
            action_wifi_list_press();
        Advance(40);
    }
};

TEST_F(WifiTest, SignalBarsByStrength)
{
    const struct {
        int32_t dbm;
        uint32_t bars;
    } kCases[] = {{-60, 4}, {-1, 4}, {-61, 3}, {-75, 3}, {-76, 2}, {-127, 2}, {0, 1}, {-128, 1}, {20, 1}, {127, 1}};
    for (const auto& c : kCases)
        EXPECT_EQ(Ui_WifiRssiToLevel(c.dbm), c.bars) << c.dbm;
    // through the list reply: the rows' bars, and 1 past the thirty rows
    Wifi_SetState(1);
    Power(1);
    Wifi_ChooseNetwork();
    History({{"A", -60}, {"B", -61}, {"C", -76}, {"D", 0}});
    EXPECT_EQ(WifiList_Bars(0), 4);
    EXPECT_EQ(WifiList_Bars(1), 3);
    EXPECT_EQ(WifiList_Bars(2), 2);
    EXPECT_EQ(WifiList_Bars(3), 1);
    EXPECT_EQ(WifiList_Bars(30), 1);
    EXPECT_STREQ(WifiList_Name(2), "C");
    EXPECT_STREQ(WifiList_Name(30), "");
    // switched off: the rows' signals go
    Wifi_SetState(0);
    Power(0);
    EXPECT_EQ(WifiList_Bars(0), 1);
}

TEST_F(WifiTest, SwitchingOnGuardsAndLowBatteryRefuses)
{
    Battery(true);
    Wifi_SetState(1);
    EXPECT_TRUE(Cmds().empty());
    EXPECT_EQ(get_var_wifi_on(), 0);
    EXPECT_FALSE(Ui_IsPopupShown());
    Battery(false);
    Wifi_SetState(1);
    EXPECT_EQ(Cmds(), (CmdList{50}));
    EXPECT_EQ(Wifi_View().step, kWifiSwitchingOn);
    EXPECT_TRUE(Wifi_IsBusy());
    Wifi_ChooseNetwork();  // not while switching on
    EXPECT_TRUE(Cmds().empty());
    // no answer: the guard ends the switching after 90 s
    Run(kWifiGuardMs - 500);
    EXPECT_EQ(Wifi_View().step, kWifiSwitchingOn);
    Run(1000);
    EXPECT_EQ(Wifi_View().step, kWifiIdle);
    EXPECT_FALSE(Wifi_View().guardTimer);
    // an answer that it stayed off says so
    Wifi_SetState(1);
    Power(0);
    EXPECT_TRUE(Says("Couldn't turn on Wi-Fi."));
    EXPECT_EQ(Wifi_View().step, kWifiIdle);
    EXPECT_FALSE(Wifi_View().guardTimer);
    Ui_ClosePopup(0);
    // an error answer, with or without its word, ends the switching at once
    for (const Bytes& payload : {Bytes{}, Bytes{1, 0, 0, 0}}) {
        Wifi_SetState(1);
        Deliver(50, RES, payload, 5);
        EXPECT_TRUE(Says("Couldn't turn on Wi-Fi.")) << payload.size();
        EXPECT_EQ(Wifi_View().step, kWifiIdle);
        EXPECT_FALSE(Wifi_View().guardTimer);
        EXPECT_EQ(get_var_wifi_on(), 0);
        EXPECT_STREQ(get_var_menu_row_text_1(), "Off");
        Ui_ClosePopup(0);
    }
    // on: the menu's rows follow; off sends WifiOff
    Wifi_SetState(1);
    Power(1);
    EXPECT_FALSE(Ui_IsPopupShown());
    EXPECT_STREQ(get_var_menu_row_text_1(), "On");
    EXPECT_STREQ(get_var_menu_row_text_2(), "Not Connected");
    g_Sent.clear();
    Wifi_SetState(0);
    EXPECT_EQ(Cmds(), (CmdList{51}));
    EXPECT_STREQ(get_var_menu_row_text_1(), "Off");
    // a connection attempt running: switching is ignored, the rows say so
    Connecting(1);
    EXPECT_TRUE(Wifi_View().guardTimer);
    EXPECT_STREQ(get_var_menu_row_text_2(), "Connecting..");
    Wifi_SetState(1);
    EXPECT_TRUE(Cmds().empty());
    Connecting(0);
    EXPECT_FALSE(Wifi_View().guardTimer);
}

TEST_F(WifiTest, FetchingTheListEndsInItsPopupOrTheListScreen)
{
    Wifi_SetState(1);
    Power(1);
    g_Sent.clear();
    // an empty saved list
    Wifi_ChooseNetwork();
    const std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 239u);
    EXPECT_EQ(s[0].words, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(Ui_IsBusyOverlayShown());
    History({});
    EXPECT_FALSE(Ui_IsBusyOverlayShown());
    EXPECT_TRUE(Says("Select a network from the control app."));
    EXPECT_EQ(Wifi_View().step, kWifiIdle);
    Ui_ClosePopup(0);
    // no list within 30 s
    Wifi_ChooseNetwork();
    Run(kWifiListMs - 500);
    EXPECT_FALSE(Ui_IsPopupShown());
    Run(1000);
    EXPECT_TRUE(Says("No networks found."));
    EXPECT_FALSE(Ui_IsBusyOverlayShown());
    EXPECT_EQ(Wifi_View().step, kWifiIdle);
    Ui_ClosePopup(0);
    // a list: Wifi_List_R beside the menu
    Wifi_ChooseNetwork();
    History({{"Home", -50}, {"Studio", -70}});
    Settle();
    EXPECT_EQ(RightScreen(), Ui_Object(kWifi_List_R));
    EXPECT_STREQ(get_var_right_screen_name(), "Wifi_List_R");
    EXPECT_EQ(Wifi_View().step, kWifiListed);
    EXPECT_FALSE(Ui_IsBusyOverlayShown());
    EXPECT_FALSE(Wifi_View().stepTimer);
    // a late list after the page was left changes no screen
    set_var_ui_mode(0);
    Wifi_ChooseNetwork();
    History({{"Home", -50}});
    EXPECT_EQ(Wifi_View().step, kWifiIdle);
}

TEST_F(WifiTest, ConnectingToAListedNetwork)
{
    ListShown({{"Home", -50}, {"Studio", -70}, {"", -40}});
    // not connected: a row without a name shows no tick either
    ASSERT_STREQ(get_var_wifi_ssid(), "");
    EXPECT_FALSE(lv_obj_has_flag(Ui_ObjectNamed("wifi_row_3"), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(Ui_ObjectNamed("wifi_row_3__check_wifi_item"), LV_OBJ_FLAG_HIDDEN));
    set_var_wifi_selected_row(1);
    action_wifi_connect_row();
    std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 240u);
    ASSERT_EQ(s[0].bytes.size(), 33u);
    EXPECT_STREQ(reinterpret_cast<const char*>(s[0].bytes.data()), "Studio");
    EXPECT_STREQ(get_var_wifi_selected_ssid(), "Studio");
    EXPECT_TRUE(Says("Connecting..."));
    EXPECT_TRUE(Ui_IsPopupSticky());
    EXPECT_EQ(get_var_cursor_pos(), 2);
    // success
    ConnectResult(0, "Studio");
    EXPECT_TRUE(Says("Connected!"));
    EXPECT_EQ(Ui_GetPopupButtonCount(), 0);
    EXPECT_EQ(Wifi_View().step, kWifiListed);
    EXPECT_STREQ(get_var_wifi_ssid(), "Studio");
    Ui_ClosePopup(0);
    // a failure
    action_wifi_connect_row();
    ConnectResult(1, "Studio");
    EXPECT_TRUE(Says("Couldn't connect."));
    EXPECT_EQ(Ui_GetPopupButtonCount(), 1);
    Ui_ClosePopup(0);
    // no result within 60 s; the late result then changes nothing
    action_wifi_connect_row();
    Run(kWifiConnectMs - 500);
    EXPECT_TRUE(Says("Connecting..."));
    Run(1000);
    EXPECT_TRUE(Says("Couldn't connect."));
    EXPECT_EQ(Wifi_View().step, kWifiListed);
    Ui_ClosePopup(0);
    ConnectResult(0, "Studio");
    EXPECT_FALSE(Ui_IsPopupShown());
    // a result of a connection not started here changes nothing either
    ConnectResult(1, "Other");
    EXPECT_FALSE(Ui_IsPopupShown());
    // rows past the names and empty names send nothing
    g_Sent.clear();
    for (int32_t row : {2, 3, 30, -1}) {
        set_var_wifi_selected_row(row);
        action_wifi_connect_row();
    }
    EXPECT_TRUE(Cmds().empty());
}

// The WifiConnect frame: name in bytes 0..32, pass phrase in 33..96, each
// cut to leave its last byte zero.
TEST_F(WifiTest, PassPhraseFrameAndItsMend)
{
    const struct {
        std::string name, pass;
        size_t nameLen, passLen;
    } kCases[] = {
        {"Home", "secret", 4, 6},
        {std::string(32, 'n'), std::string(63, 'p'), 32, 63},
        {std::string(40, 'n'), std::string(70, 'p'), 32, 63},
    };
    for (const auto& c : kCases) {
        set_var_wifi_selected_ssid(c.name.c_str());
        set_var_wifi_password(c.pass.c_str());
        action_wifi_password_connect();
        const std::vector<SentRequest> s = Take();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].cmd, 53u);
        ASSERT_EQ(s[0].bytes.size(), 97u);
        const Bytes& b = s[0].bytes;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), c.nameLen), c.name.substr(0, c.nameLen));
        for (size_t i = c.nameLen; i < 33; ++i)
            EXPECT_EQ(b[i], 0) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 33), c.passLen), c.pass.substr(0, c.passLen));
        for (size_t i = 33 + c.passLen; i < 97; ++i)
            EXPECT_EQ(b[i], 0) << i;
        // sent: the pass phrase is gone from the variable
        EXPECT_STREQ(get_var_wifi_password(), "");
        EXPECT_EQ(Wifi_View().step, kWifiConnecting);
        ConnectResult(0, c.name.c_str());  // its result is shown here
        EXPECT_TRUE(Says("Connected!"));
        Ui_ClosePopup(0);
    }
    // no network name: nothing sent, and the phrase still goes
    set_var_wifi_selected_ssid("");
    set_var_wifi_password("secret");
    action_wifi_password_connect();
    EXPECT_TRUE(Cmds().empty());
    EXPECT_EQ(Wifi_View().step, kWifiListed);
    EXPECT_STREQ(get_var_wifi_password(), "");
    // cancel
    set_var_wifi_password("secret");
    action_wifi_keyboard_cancel();
    EXPECT_STREQ(get_var_wifi_password(), "");
    EXPECT_EQ(Wifi_View().step, kWifiListed);
}

TEST_F(WifiTest, StatusPollRunsWhileConnected)
{
    Wifi_SetState(1);
    Power(1);
    g_Sent.clear();
    Run(kWifiPollMs * 2);
    EXPECT_TRUE(Cmds().empty());  // on, not connected: no poll
    Status(1, "Home", -55);
    EXPECT_EQ(Cmds(), (CmdList{55}));  // at once
    EXPECT_EQ(get_var_wifi_state(), 4);
    Status(1, "Home", -55);  // the answer starts no second poll
    EXPECT_TRUE(Cmds().empty());
    Run(kWifiPollMs);
    EXPECT_EQ(Cmds(), (CmdList{55}));
    Run(kWifiPollMs);
    EXPECT_EQ(Cmds(), (CmdList{55}));
    Status(1, "", -128);  // disconnected
    EXPECT_FALSE(Wifi_View().statusTimer);
    Run(kWifiPollMs * 3);
    EXPECT_TRUE(Cmds().empty());
    // switching off stops it too
    Status(1, "Home", -55);
    g_Sent.clear();
    Wifi_SetState(0);
    Power(0);
    EXPECT_FALSE(Wifi_View().statusTimer);
    Run(kWifiPollMs * 2);
    EXPECT_EQ(Cmds(), (CmdList{51}));
}

TEST_F(WifiTest, ListScreenRowsCursorAndClose)
{
    // no networks: no rows and nothing to scroll
    set_var_wifi_list_count(0);
    lv_display_set_default(disp[1]);
    if (!Ui_Object(kWifi_List_R))
        Ui_ScreenSet()->tables->create[kWifi_List_R]();
    lv_screen_load(Ui_Object(kWifi_List_R));
    lv_display_set_default(disp[0]);
    Settle();
    for (int k = 1; k <= 8; ++k) {
        const std::string row = "wifi_row_" + std::to_string(k);
        EXPECT_TRUE(lv_obj_has_flag(Ui_ObjectNamed(row.c_str()), LV_OBJ_FLAG_HIDDEN)) << k;
    }
    lv_obj_t* list = Ui_ObjectNamed("list_wifi");
    lv_obj_update_layout(list);
    EXPECT_EQ(lv_obj_get_scroll_bottom(list), 0);
    // five networks, the cursor ring is the close button and the five rows
    ListShown({{"Home", -50}, {"Studio", -70}, {"Cafe", -80}, {"Van", -60}, {"Hall", -90}});
    EXPECT_EQ(RightScreen(), Ui_Object(kWifi_List_R));
    EXPECT_EQ(get_var_cursor_pos(), 1);
    Key(48, 1);  // the first turn shows the cursor only
    EXPECT_EQ(get_var_cursor_visible(), 1);
    EXPECT_EQ(get_var_cursor_pos(), 1);
    // larger turns stop at the ring's ends (single ones are rate limited)
    Key(48, 2);
    EXPECT_EQ(get_var_cursor_pos(), 3);
    EXPECT_EQ(Wifi_View().markedRow, 2);
    Key(48, 10);
    EXPECT_EQ(get_var_cursor_pos(), 5);
    Key(49);  // the last row connects
    EXPECT_EQ(Cmds(), (CmdList{240}));
    EXPECT_STREQ(get_var_wifi_selected_ssid(), "Hall");
    ConnectResult(1, "Hall");
    Ui_ClosePopup(0);
    Ui_PopupApplyPending();
    // the close button: back to the system menu
    Key(48, -10);
    EXPECT_EQ(get_var_cursor_pos(), 0);
    Key(49);
    Settle();
    EXPECT_EQ(RightScreen(), Ui_Object(kSystem_Menu_R));
    EXPECT_EQ(Wifi_View().step, kWifiIdle);
}

TEST_F(WifiTest, KeyboardScreenTakesSixtyThreeCharactersAndReturnsToTheList)
{
    set_var_wifi_selected_ssid("Studio");
    action_default_display_right();
    Flow_LoadScreen(kWifi_Keyboard_R + 1);
    action_default_display_left();
    Settle();
    ASSERT_EQ(RightScreen(), Ui_Object(kWifi_Keyboard_R));
    lv_obj_t* field = Ui_ObjectNamed("wifi_password_ta");
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < 64; ++i)
        lv_textarea_add_char(field, 'a' + i % 26);
    EXPECT_EQ(std::strlen(lv_textarea_get_text(field)), 63u);
    Settle();
    EXPECT_EQ(std::strlen(get_var_wifi_password()), 63u);
    // cancel: the list again, the field and the variable empty
    lv_obj_send_event(Ui_ObjectNamed("close_dummy_9"), LV_EVENT_CLICKED, nullptr);
    Settle();
    EXPECT_EQ(RightScreen(), Ui_Object(kWifi_List_R));
    EXPECT_STREQ(get_var_wifi_password(), "");
    EXPECT_STREQ(lv_textarea_get_text(field), "");
    EXPECT_EQ(Sent(53), nullptr);
    // OK sends and empties it the same way
    action_default_display_right();
    Flow_LoadScreen(kWifi_Keyboard_R + 1);
    action_default_display_left();
    Settle();
    lv_textarea_set_text(field, "pass phrase");
    Settle();
    lv_obj_send_event(Ui_ObjectNamed("wifi_connect_btn"), LV_EVENT_CLICKED, nullptr);
    Settle();
    const SentRequest* connect = Sent(53);
    ASSERT_NE(connect, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(connect->bytes.data()), "Studio");
    EXPECT_STREQ(reinterpret_cast<const char*>(connect->bytes.data() + 33), "pass phrase");
    EXPECT_EQ(RightScreen(), Ui_Object(kWifi_List_R));
    EXPECT_STREQ(get_var_wifi_password(), "");
    EXPECT_STREQ(lv_textarea_get_text(field), "");
}

// Wifi_List_R with five networks, one connected, and Wifi_Keyboard_R with a
// typed pass phrase (build/snapshots/Wifi_List_R.png, Wifi_Keyboard_R.png).
TEST_F(WifiTest, Pictures)
{
    Status(1, "Studio", -70);
    ListShown({{"Home", -50}, {"Studio", -70}, {"Cafe Corner Free WiFi", -80}, {"Van", -60}, {"Hall", -90}});
    Settle();
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[1], SnapshotOutPath("Wifi_List_R").c_str()));
    set_var_wifi_selected_ssid("Studio");
    action_default_display_right();
    Flow_LoadScreen(kWifi_Keyboard_R + 1);
    action_default_display_left();
    Settle();
    lv_textarea_set_text(Ui_ObjectNamed("wifi_password_ta"), "secret");
    Settle();
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[1], SnapshotOutPath("Wifi_Keyboard_R").c_str()));
}

}  // namespace
