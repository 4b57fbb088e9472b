// The rig and system menus against a link peer that keeps every setting and
// answers Set and Get with the Changed notification, as fxcore does.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/panel/edit_fixture.h"

#include "common/formats/ipc_message.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/lcd_id.h"
#include "panelfw/Core/port_scan.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/ui_calls.h"
#include "panelfw/ui/edit/menu_rows.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/list/kbd.h"
#include "panelfw/ui/menus/rig_menu.h"
#include "panelfw/ui/menus/system_menu.h"
#include "platform/flow/flow.h"
#include "platform/lvgl/host/lv_host.h"
#include "tests/support/snapshot.h"

namespace {

// The battery reading the power layer evaluates: empty or full.
void Battery(bool low)
{
    Power_SetSupplyDetect(1);  // as at start (a test may have switched it)
    Power_SetBluetoothActive(0);
    Power_SetWifiActive(0);
    Power_BatteryStart(low ? 0 : 0xFFFF);
    ASSERT_EQ(Power_BatteryLimitReached(), low ? 1u : 0u);
    ASSERT_EQ(Power_BatteryLimitReachedForLevel(), low ? 1u : 0u);
}

// A setting as the peer knows it: set and get commands, listener id.
struct PeerSetting {
    uint32_t set, get, id;
};
const PeerSetting kPeerSettings[] = {
    {72, 73, 1},   {78, 79, 2},   {81, 82, 3},   {84, 85, 4},   {180, 181, 12}, {183, 184, 13},
    {186, 187, 14}, {165, 166, 22}, {168, 169, 23}, {171, 172, 24}, {174, 175, 25}, {147, 148, 15},
    {123, 124, 11}, {150, 151, 16}, {144, 145, 17}, {120, 121, 10}, {117, 118, 7},  {114, 115, 6},
    {244, 245, 9},  {247, 248, 8},  {75, 76, 39},   {111, 112, 5},
};

class MenusTest : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        SystemMenu_ResetForTest();
        RigMenu_ResetForTest();
        static bool registered = false;  // the link keeps its listeners for the run
        if (!registered) {
            SystemMenu_RegisterChangeRows();
            SystemMenu_RegisterListeners();
            registered = true;
        }
        Battery(false);
        store.clear();
        // the peer's values: every table default
        for (int32_t p = 0; p < kSettingsPages; ++p) {
            const SettingsPage* page = SystemMenu_Page(p);
            for (int32_t r = 0; r < page->count; ++r)
                if (page->rows[r].id != kNoListener)
                    store[page->rows[r].id] = static_cast<uint32_t>(page->rows[r].def + page->rows[r].offset);
        }
        set_var_ui_mode(7);
    }
    void TearDown() override
    {
        EditFixture::TearDown();
        Ui_PopupForget();      // overlays left up by a test went with LVGL
        UiFootswitch_Reset();  // and the tap-tempo timer
    }
    // Answers the settings requests sent so far; returns what was sent.
    std::vector<SentRequest> Answer(bool reply = true)
    {
        std::vector<SentRequest> sent = Take();
        for (const SentRequest& m : sent) {
            for (const PeerSetting& s : kPeerSettings) {
                if (m.cmd == s.set && !m.words.empty())
                    store[s.id] = m.words[0];
                if (reply && (m.cmd == s.set || m.cmd == s.get))
                    Api_NotifyListeners(s.id, store[s.id]);
            }
            if (reply && (m.cmd == 132 || m.cmd == 133) && Api_BpmCallback()) {
                if (m.cmd == 132)
                    bpm = m.words[0];
                Api_BpmCallback()(bpm);
            }
        }
        return sent;
    }
    void OpenPage(int32_t page)
    {
        set_var_system_menu_page(page);
        action_system_menu_enter();
    }
    std::map<uint32_t, uint32_t> store;
    uint32_t bpm = 120;
};

std::vector<uint32_t> CmdsOf(const std::vector<SentRequest>& s)
{
    std::vector<uint32_t> c;
    for (const SentRequest& r : s)
        c.push_back(r.cmd);
    return c;
}

// The texts of the popup's labels, and a click on the button of that label.
void Collect(lv_obj_t* o, std::vector<std::pair<std::string, lv_obj_t*>>* out)
{
    if (!o)
        return;
    if (lv_obj_check_type(o, &lv_label_class))
        out->push_back({lv_label_get_text(o), o});
    for (uint32_t i = 0; i < lv_obj_get_child_count(o); ++i)
        Collect(lv_obj_get_child(o, static_cast<int32_t>(i)), out);
}
std::string PopupText()
{
    std::vector<std::pair<std::string, lv_obj_t*>> l;
    Collect(Ui_PopupBox(), &l);
    std::string t;
    for (auto& p : l)
        t += p.first + "|";
    return t;
}
void ClickPopup(const char* label)
{
    std::vector<std::pair<std::string, lv_obj_t*>> l;
    Collect(Ui_PopupBox(), &l);
    for (auto& p : l)
        if (p.first == label) {
            lv_obj_send_event(lv_obj_get_parent(p.second), LV_EVENT_CLICKED, nullptr);
            Ui_PopupApplyPending();
            return;
        }
    ADD_FAILURE() << "no button " << label << " in " << PopupText();
}
void ClosePopup()
{
    Ui_ClosePopup(1);
    Ui_PopupApplyPending();
}

}  // namespace


// Every settings row: its label, range, default, requests and listener id.
TEST_F(MenusTest, EachRowSendsItsRequestsAndShowsTheNotifiedValue)
{
    struct Case {
        int32_t page, row;
        const char* label;
        int32_t min, max, def;
        uint32_t set, get, id;
        int32_t shown;      // a value set from the panel
        uint32_t raw;       // what goes to fxcore
        const char* text;   // what the row then shows
    };
    const Case cases[] = {
        {0, 0, "Low", -50, 50, 0, 72, 73, 1, -50, 0, "-50"},
        {0, 1, "Low-Mid", -50, 50, 0, 78, 79, 2, 50, 100, "50"},
        {0, 2, "High-Mid", -50, 50, 0, 81, 82, 3, 7, 57, "7"},
        {0, 3, "High", -50, 50, 0, 84, 85, 4, -1, 49, "-1"},
        {2, 0, "MIDI Rx Ch", 0, 16, 0, 165, 166, 22, 16, 16, "16"},
        {2, 1, "MIDI In-Thru", 0, 3, 0, 168, 169, 23, 3, 3, "USB/MIDI"},
        {2, 2, "Program Change Mode", 0, 1, 0, 171, 172, 24, 1, 1, "Direct"},
        {2, 3, "Program Change Receive", 0, 1, 0, 174, 175, 25, 1, 1, "On"},
        {3, 1, "Power", 0, 1, 0, 123, 124, 11, 1, 1, "Battery"},
        {3, 2, "Monitor Balance", 0, 100, 50, 150, 151, 16, 0, 0, "0"},
        {3, 3, "Recording Gain", -15, 15, 0, 144, 145, 17, -15, 0, "-15 dB"},
        {5, 0, "Battery", 0, 2, 0, 117, 118, 7, 2, 2, "Bright"},
        {5, 1, "USB Power", 0, 2, 0, 114, 115, 6, 1, 1, "Medium"},
        {6, 0, "Battery", 0, 2, 0, 244, 245, 9, 2, 2, "Bright"},
        {6, 1, "USB Power", 0, 2, 0, 247, 248, 8, 1, 1, "Medium"},
        {9, 0, "Auto Save", 0, 1, 0, 111, 112, 5, 1, 1, "On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SystemMenu_Page(c.page)->title) + " / " + c.label);
        const SettingsRow& r = SystemMenu_Page(c.page)->rows[c.row];
        EXPECT_STREQ(r.label, c.label);
        EXPECT_EQ(r.min, c.min);
        EXPECT_EQ(r.max, c.max);
        EXPECT_EQ(r.def, c.def);
        EXPECT_EQ(r.id, static_cast<int32_t>(c.id));
        SystemMenu_ResetForTest();  // the page loads afresh
        OpenPage(c.page);
        std::vector<SentRequest> sent = Answer();
        bool asked = false;
        for (const SentRequest& m : sent)
            asked |= m.cmd == c.get;
        EXPECT_TRUE(asked);
        EXPECT_EQ(get_var_system_menu_rows_shown(), SystemMenu_Page(c.page)->count);
        SystemMenu_SetRowFromUi(c.row, c.shown);
        sent = Answer();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cmd, c.set);
        EXPECT_EQ(sent[0].words[0], c.raw);
        EXPECT_EQ(MenuRow_CachedValue(c.row), c.shown);
        const char* texts[4] = {get_var_menu_row_text_1(), get_var_menu_row_text_2(), get_var_menu_row_text_3(),
                                get_var_menu_row_text_4()};
        EXPECT_STREQ(texts[c.row], c.text);
        // the same value again sends nothing
        SystemMenu_SetRowFromUi(c.row, c.shown);
        EXPECT_TRUE(Take().empty());
        int32_t d = 99;
        EXPECT_TRUE(SystemMenu_DefaultRow(c.row, &d));
        EXPECT_EQ(d, c.def);
    }
}

TEST_F(MenusTest, MasterEqRowsWaitForAllFourValues)
{
    store[1] = 50;
    store[2] = 0;
    store[3] = 100;
    store[4] = 75;
    OpenPage(0);
    std::vector<SentRequest> sent = Take();
    EXPECT_EQ(CmdsOf(sent), (std::vector<uint32_t>{73, 79, 82, 85}));
    EXPECT_EQ(get_var_system_menu_rows_shown(), 0);
    // three answers: still hidden, and a change of a pending row is refused
    Api_NotifyListeners(1, store[1]);
    Api_NotifyListeners(2, store[2]);
    Api_NotifyListeners(3, store[3]);
    EXPECT_EQ(get_var_system_menu_rows_shown(), 0);
    SystemMenu_SetRow(0, 3, 10);
    EXPECT_TRUE(Take().empty());
    Api_NotifyListeners(4, store[4]);
    EXPECT_EQ(get_var_system_menu_rows_shown(), 4);
    EXPECT_EQ(get_var_menu_row_value_1(), 0);
    EXPECT_EQ(get_var_menu_row_value_2(), -50);
    EXPECT_STREQ(get_var_menu_row_text_2(), "-50");
    EXPECT_EQ(get_var_menu_row_value_3(), 50);
    EXPECT_EQ(get_var_menu_row_value_4(), 25);
    EXPECT_EQ(SystemMenu_View().loadedPage, 0);
    // a second visit with everything in asks nothing again
    OpenPage(0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(get_var_system_menu_rows_shown(), 4);
    // the sliders' operations of ui_mode 7: a double-tap default is the table's
    int32_t d = 5;
    EXPECT_TRUE(SystemMenu_DefaultRow(1, &d));
    EXPECT_EQ(d, 0);
}

TEST_F(MenusTest, OutputToLineAsksTheAudioQuestionFirst)
{
    OpenPage(1);
    Answer();
    ASSERT_EQ(get_var_system_menu_rows_shown(), 3);
    EXPECT_STREQ(get_var_menu_row_text_1(), "Inst");
    EXPECT_STREQ(get_var_menu_row_low_text_1(), "Inst");
    EXPECT_STREQ(get_var_menu_row_high_text_1(), "Line");
    SystemMenu_SetRowFromUi(0, 1);
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(Ui_IsPopupShown(), 1u);
    EXPECT_NE(PopupText().find("Audio Level|Unplug output devices first.\nA pop may be heard.|"), std::string::npos)
        << PopupText();
    ClickPopup("Cancel");
    EXPECT_TRUE(Take().empty());
    EXPECT_STREQ(get_var_menu_row_text_1(), "Inst");
    // Execute: the busy overlay, the request, the row from the notification
    SystemMenu_SetRowFromUi(0, 1);
    ClickPopup("Execute");
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    std::vector<SentRequest> sent = Answer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 180u);
    EXPECT_EQ(sent[0].words[0], 1u);
    EXPECT_STREQ(get_var_menu_row_text_1(), "Line");
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);
    EXPECT_EQ(SystemMenu_View().audioLevel[0], 1);
    // the confirmation held for that change only
    SystemMenu_SetRowFromUi(1, 1);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    ClosePopup();
}

TEST_F(MenusTest, LowBatteryRefusesBluetoothAndTheFirstAudioLevel)
{
    Battery(true);
    OpenPage(7);
    Answer();
    SystemMenu_SetRowFromUi(0, 1);
    EXPECT_TRUE(Take().empty());
    EXPECT_NE(PopupText().find("\xE2\x9A\xA0 Low battery|Please connect power.|"), std::string::npos) << PopupText();
    ClosePopup();
    OpenPage(1);
    Answer();
    SystemMenu_SetRowFromUi(2, 1);
    EXPECT_TRUE(Take().empty());
    EXPECT_NE(PopupText().find("Low battery"), std::string::npos) << PopupText();
    ClosePopup();
    // with power: Bluetooth on goes out under the busy overlay
    Battery(false);
    OpenPage(7);
    Answer();
    SystemMenu_SetRowFromUi(0, 1);
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    std::vector<SentRequest> sent = Answer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 75u);
    EXPECT_EQ(SystemMenu_View().btActive, 1);
    Bt_OnEnableResult(1);
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    Bt_OnEnableResult(0);
    EXPECT_NE(PopupText().find("Couldn't turn on Bluetooth."), std::string::npos);
    ClosePopup();
    // switching off waits for nothing: no overlay
    SystemMenu_SetRowFromUi(0, 0);
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{75}));
}

TEST_F(MenusTest, BluetoothNameStatusAndPairing)
{
    OpenPage(7);
    EXPECT_EQ(CmdsOf(Answer()), (std::vector<uint32_t>{225, 232, 236, 76}));
    Bt_OnLocalName("R382-Stage");
    EXPECT_STREQ(get_var_menu_row_text_2(), "R382-Stage");
    uint32_t st[3] = {3, 1, 0};
    Bt_OnStatus(reinterpret_cast<const uint8_t*>(st));
    EXPECT_EQ(get_var_bt_connected(), 1);
    EXPECT_STREQ(SystemMenu_View().btStatusText, "Audio \xE2\x97\x8F Control -");
    // off: pairing asks nothing; the name opens the keyboard
    SystemMenu_RowPressed(2);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    SystemMenu_RowPressed(1);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    EXPECT_STREQ(get_var_right_screen_name(), "Menu_Bt_Name_R");
    EXPECT_EQ(get_var_cursor_pos(), 220);
    EXPECT_TRUE(Take().empty());
    // on: the name explains, pairing asks and sends
    Api_NotifyListeners(39, 1);
    SystemMenu_RowPressed(1);
    EXPECT_NE(PopupText().find("Turn off Bluetooth to change the device name."), std::string::npos);
    ClosePopup();
    SystemMenu_RowPressed(2);
    EXPECT_NE(PopupText().find("Pairing|Start pairing?|"), std::string::npos) << PopupText();
    ClickPopup("Execute");
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{226}));
    // pairing in progress: no question
    uint32_t pairing[3] = {1, 0, 0};
    Bt_OnStatus(reinterpret_cast<const uint8_t*>(pairing));
    EXPECT_STREQ(SystemMenu_View().btStatusText, "Pairing..");
    SystemMenu_RowPressed(2);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    // the keyboard's text: at most 31 characters, unchanged or empty sends nothing
    Api_NotifyListeners(39, 0);
    const std::string longName(40, 'x');
    SystemMenu_SetKeyboardTextForTest(longName.c_str());
    action_bt_name_apply();
    std::vector<SentRequest> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 231u);
    EXPECT_EQ(std::string(SystemMenu_View().btName), std::string(31, 'x'));
    EXPECT_STREQ(get_var_menu_row_text_2(), std::string(31, 'x').c_str());
    action_bt_name_apply();
    SystemMenu_SetKeyboardTextForTest("");
    action_bt_name_apply();
    EXPECT_TRUE(Take().empty());
}

TEST_F(MenusTest, EcoOffWarnsAfterTheRequestAndUsbModeEndsItsOverlay)
{
    OpenPage(4);
    Answer();
    store[10] = 1;
    Api_NotifyListeners(10, 1);
    SystemMenu_SetRowFromUi(0, 0);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{120}));
    EXPECT_NE(PopupText().find("\xE2\x9A\xA0 Warning|The unit will not turn off automatically, increasing energy "
                               "consumption.|OK|"),
              std::string::npos)
        << PopupText();
    ClosePopup();
    OpenPage(3);
    Answer();
    SystemMenu_SetRowFromUi(0, 1);
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    Answer(false);
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    Api_NotifyListeners(15, 1);  // UsbModeChanged
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);
    EXPECT_STREQ(get_var_menu_row_text_1(), "Audio+MIDI");
}

TEST_F(MenusTest, FactoryResetAsksSendsAndReadsTheRowsAgain)
{
    action_factory_reset_confirm();
    EXPECT_NE(PopupText().find("\xE2\x9A\xA0 Reset All Settings|All settings and Rigs will be reset.\nUnplug output "
                               "devices first.\nA pop may be heard.|"),
              std::string::npos)
        << PopupText();
    ClickPopup("Cancel");
    EXPECT_TRUE(Take().empty());
    action_factory_reset_confirm();
    ClickPopup("Execute");
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{58}));
    FactoryReset_OnDone();
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);
    // the rows with change callbacks, the looper's settings, the names from rig 0
    const std::vector<SentRequest> sent = Take();
    EXPECT_EQ(CmdsOf(sent), (std::vector<uint32_t>{124, 121, 118, 115, 245, 248, 76, 97, 103, 100, 64}));
    EXPECT_EQ(sent.back().words.at(0), 0u);
}

TEST_F(MenusTest, FirmwarePageAsksTheVersionsAndTheButtonChecks)
{
    set_var_system_menu_page(11);
    action_firmware_menu_enter();
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(get_var_system_menu_rows_shown(), 1);
    action_ota_check();
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{211}));
    // an update starting shows its screens on both displays
    Ui_SetDefaultDisplays();
    EXPECT_STREQ(get_var_right_screen_name(), "Ota_Update_R");
    action_wifi_setup_hint();
    EXPECT_NE(PopupText().find("Wi-Fi|Set up Wi-Fi from the control app first.|OK|"), std::string::npos);
    EXPECT_TRUE(Take().empty());
    ClosePopup();
}

TEST_F(MenusTest, ChangeCallbacksReachThePowerAndLightLayers)
{
    // change rows are registered with their own listener too: the link holds both
    EXPECT_EQ(SystemMenu_View().btActive, 0);
    SystemMenu_OnChange(39, 1);
    EXPECT_EQ(SystemMenu_View().btActive, 1);
    SystemMenu_OnChange(39, 0);
    EXPECT_EQ(SystemMenu_View().btActive, 0);
}

// --- rig menu -------------------------------------------------------------

TEST_F(MenusTest, HeldTempoButtonSteps)
{
    set_var_ui_mode(6);
    bpm = 100;
    Api_BpmCallback()(100);
    std::vector<uint32_t> seen;
    for (int i = 1; i <= 40; ++i) {
        action_bpm_up_repeat();
        for (const SentRequest& m : Answer())
            if (m.cmd == 132)
                seen.push_back(m.words[0]);
    }
    ASSERT_EQ(seen.size(), 40u);
    EXPECT_EQ(seen[9], 110u);
    EXPECT_EQ(seen[24], 140u);
    EXPECT_EQ(seen[25], 145u);
    EXPECT_EQ(seen[26], 150u);
    EXPECT_EQ(seen.back(), 215u);
    for (int i = 0; i < 20; ++i) {
        action_bpm_up_repeat();
        const std::vector<SentRequest> top = Answer();
        ASSERT_EQ(top.size(), 1u);  // still sent at the top
        EXPECT_EQ(top[0].words[0], i < 7 ? 220u + 5u * i : 250u);
    }
    action_bpm_up_release();
    action_bpm_down_repeat();
    EXPECT_EQ(Answer().back().words[0], 249u);
    action_bpm_up();
    EXPECT_EQ(Answer().back().words[0], 250u);
    action_bpm_up();
    EXPECT_EQ(Answer().back().words[0], 250u);
    bpm = 40;
    Api_BpmCallback()(40);
    action_bpm_down();
    EXPECT_EQ(Answer().back().words[0], 40u);
    // the generic step only sends a change
    Bpm_Step(-3);
    EXPECT_TRUE(Take().empty());
    Bpm_Step(5);
    EXPECT_EQ(Answer().back().words[0], 45u);
}

TEST_F(MenusTest, EncoderEditOfBpmStopsAtTheTop)
{
    set_var_ui_mode(6);
    set_var_rig_menu_tab(kRigTabBpm);
    RigMenu_Refresh();
    bpm = 245;
    Answer();
    Api_BpmCallback()(245);
    EXPECT_EQ(get_var_rig_menu_row_value_1(), 245);
    RigMenu_SelectRow(0);
    set_var_encoder_delta(7);
    action_rig_menu_encoder();
    std::vector<SentRequest> sent = Answer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 132u);
    EXPECT_EQ(sent[0].words[0], 250u);
    EXPECT_EQ(get_var_rig_menu_row_value_1(), 250);
    set_var_encoder_delta(3);
    action_rig_menu_encoder();
    EXPECT_TRUE(Take().empty());
    int32_t d = 0;
    ASSERT_TRUE(RigMenu_DefaultValue(0, &d));
    EXPECT_EQ(d, 120);
}

TEST_F(MenusTest, VolumeDragSpreadsOneHundredSixtyPixels)
{
    set_var_ui_mode(6);
    RigMenu_OnRigVolume(60);
    RigMenu_SetDragXForTest(100);
    action_volume_drag_start();
    EXPECT_TRUE(get_var_volume_dragging());
    std::vector<uint32_t> sent;
    auto DragTo = [&](int32_t x) {
        RigMenu_SetDragXForTest(x);
        action_volume_drag();
        for (const SentRequest& m : Take()) {
            EXPECT_EQ(m.cmd, 190u);
            sent.push_back(m.words[0]);
        }
    };
    DragTo(101);  // 0.75 of a step: nothing
    EXPECT_TRUE(sent.empty());
    DragTo(180);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back(), 120u);
    DragTo(180);
    EXPECT_EQ(sent.size(), 1u);
    for (int32_t x = 170; x >= -100; x -= 10)
        DragTo(x);
    EXPECT_EQ(sent.back(), 0u);
    for (uint32_t v : sent)
        EXPECT_LE(v, 120u);
    action_volume_drag_end();
    EXPECT_FALSE(get_var_volume_dragging());
}

TEST_F(MenusTest, RequestOfEachTabAndRow)
{
    set_var_ui_mode(6);
    struct Case {
        int32_t tab;
        int32_t stomp;
        std::vector<uint32_t> refresh;  // what the tab asks
        int32_t row, value;
        std::vector<uint32_t> set;      // what a row's change sends
        std::vector<uint32_t> words;    // the first request's payload
    };
    const Case cases[] = {
        {kRigTabVolume, 0, {191, 242, 242, 242, 242}, 4, 90, {190}, {90}},
        {kRigTabVolume, 0, {191, 242, 242, 242, 242}, 2, 30, {241}, {2, 30}},
        {kRigTabVolume, 1, {191}, 0, 110, {190}, {110}},
        {kRigTabBpm, 0, {133}, 0, 90, {132}, {90}},
        {kRigTabFootSwitch, 0, {41, 41, 41, 41}, 1, 2, {40, 41, 41, 41, 41}, {1, 2}},
        {kRigTabPedal, 0, {196}, 0, 2, {195}, {2}},
        {kRigTabExtSwitch, 0, {200}, 0, 3, {199}, {3}},
        {kRigTabMode, 0, {251}, 0, 1, {250}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab * 10 + c.stomp);
        set_var_stomp_mode(c.stomp);
        set_var_rig_menu_tab(c.tab);
        RigMenu_Refresh();
        EXPECT_EQ(Cmds(), c.refresh);
        EXPECT_EQ(get_var_rig_menu_row_count(), c.tab == kRigTabVolume ? (c.stomp ? 1 : 5)
                                                : c.tab == kRigTabFootSwitch ? 4 : 1);
        EXPECT_EQ(RigMenu_SetValue(c.tab, c.row, c.value), 1u);
        const std::vector<SentRequest> sent = Take();
        EXPECT_EQ(CmdsOf(sent), c.set);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].words, c.words);
    }
    set_var_stomp_mode(0);
    RigMenu_OnRigMode(1);  // the pending reply shows the row
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Mode");
    EXPECT_STREQ(get_var_rig_menu_row_text_1(), "Stomp");
    EXPECT_STREQ(get_var_rig_menu_row_low_text_1(), "Program");
    EXPECT_STREQ(get_var_rig_menu_row_high_text_1(), "Stomp");
    // not handled: footswitch row 4, pedal range while unassigned
    EXPECT_EQ(RigMenu_SetValue(kRigTabFootSwitch, 4, 1), 0u);
    EXPECT_EQ(RigMenu_SetValue(kRigTabPedal, 1, 10), 0u);
    EXPECT_TRUE(Take().empty());
}

// The rig's program list answer as the link delivers it: first program, then
// 33-byte entries (32-byte name, a byte).
void ProgramList(int32_t rig, const std::vector<std::string>& names)
{
    std::vector<uint8_t> p(8 + 33 * names.size(), 0);
    IpcMessage_WriteU32(p.data(), static_cast<uint32_t>(rig));
    IpcMessage_WriteU32(p.data() + 4, static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(p.data() + 8 + 33 * i, names[i].data(), std::min<size_t>(names[i].size(), 32));
    const IpcMsgRef r = {65, RES, 0, static_cast<uint32_t>(p.size()), p.data()};
    IpcCellHandler h = g_IpcCh2Table[65 * kIpcKindCount + RES];
    ASSERT_TRUE(h != nullptr);
    h(&r);
}

// The firmware page's identification text: board id, hardware bits, the two
// panel ids, the two auxiliary ids, the last five taken on entering the page.
TEST_F(MenusTest, FirmwarePageIdentificationText)
{
    ApiReply_Init();
    Lcd_SetPanelId(0, 1);
    Lcd_SetPanelId(1, 2);
    set_var_system_menu_page(11);
    action_firmware_menu_enter();
    Take();
    EXPECT_EQ(get_var_int_232(), 1);
    EXPECT_EQ(get_var_int_233(), 2);
    EXPECT_EQ(get_var_int_234(), static_cast<int32_t>(Port_GetAuxId(0)));
    EXPECT_EQ(get_var_int_235(), static_cast<int32_t>(Port_GetAuxId(1)));
    EXPECT_EQ(get_var_int_236(), static_cast<int32_t>(Port_GetHwIdBits()));
    uint8_t board = 5;
    const IpcMsgRef r = {8, RES, 0, 1, &board};
    IpcCellHandler h = g_IpcCh2Table[8 * kIpcKindCount + RES];
    ASSERT_TRUE(h != nullptr);
    h(&r);
    char want[16];
    std::snprintf(want, sizeof want, "5%u12%u%u", Port_GetHwIdBits(), Port_GetAuxId(0), Port_GetAuxId(1));
    EXPECT_STREQ(get_var_str_352(), want);
    Lcd_SetPanelId(0, 0);
    Lcd_SetPanelId(1, 0);
}

TEST_F(MenusTest, ProgramNamesFromTheLinkRenameTheOpenVolumeRows)
{
    ApiReply_Init();
    set_var_ui_mode(6);
    set_var_rig_menu_tab(kRigTabVolume);
    RigMenu_Refresh();
    Take();
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Scene A");
    ProgramList(get_var_rig_number(), {"Crunch   ", "Lead"});
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Crunch");
    EXPECT_STREQ(get_var_rig_menu_row_name_2(), "Lead");
    EXPECT_STREQ(get_var_rig_menu_row_name_3(), "Scene C");
    EXPECT_STREQ(get_var_rig_menu_row_name_5(), "Rig Volume");
    // another rig's names come back empty: the rows say the scene letters again
    ProgramList(get_var_rig_number() + 1, {});
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Scene A");
    // in stomp mode the tab holds only the rig volume: its row stays
    set_var_stomp_mode(1);
    RigMenu_Refresh();
    Take();
    ProgramList(get_var_rig_number(), {"Crunch"});
    EXPECT_EQ(get_var_rig_menu_row_count(), 1);
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Rig Volume");
    // on another tab the names wait for the next refresh
    set_var_stomp_mode(0);
    set_var_rig_menu_tab(kRigTabBpm);
    RigMenu_Refresh();
    Take();
    const std::string bpmRow = get_var_rig_menu_row_name_1();
    ProgramList(get_var_rig_number(), {"Clean"});
    EXPECT_EQ(get_var_rig_menu_row_name_1(), bpmRow);
    set_var_rig_menu_tab(kRigTabVolume);
    RigMenu_Refresh();
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Clean");
    // outside the rig menu the rows wait for entering it
    set_var_ui_mode(0);
    ProgramList(get_var_rig_number(), {"Solo"});
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Clean");
}

TEST_F(MenusTest, VolumeTabRowsAndStompMode)
{
    set_var_ui_mode(6);
    set_var_program_name_1("Clean");
    set_var_program_name_2("");
    set_var_rig_menu_tab(kRigTabVolume);
    RigMenu_Refresh();
    Take();
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Clean");
    EXPECT_STREQ(get_var_rig_menu_row_name_2(), "Scene B");
    EXPECT_STREQ(get_var_rig_menu_row_name_5(), "Rig Volume");
    RigMenu_OnProgramVolume(1, 130);
    EXPECT_EQ(get_var_rig_menu_row_value_2(), 120);
    RigMenu_OnRigVolume(77);
    EXPECT_EQ(get_var_rig_menu_row_value_5(), 77);
    EXPECT_STREQ(get_var_rig_volume_text(), "77");
    int32_t d = 0;
    ASSERT_TRUE(RigMenu_DefaultValue(2, &d));
    EXPECT_EQ(d, 100);
    set_var_stomp_mode(1);
    RigMenu_Refresh();
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{191}));
    EXPECT_EQ(get_var_rig_menu_row_count(), 1);
    EXPECT_STREQ(get_var_rig_menu_row_name_1(), "Rig Volume");
    EXPECT_EQ(get_var_rig_menu_row_value_1(), 77);
}

TEST_F(MenusTest, PedalRangeRowsFollowTheAssignment)
{
    set_var_ui_mode(6);
    set_var_rig_menu_tab(kRigTabPedal);
    RigMenu_Refresh();
    Take();
    RigMenu_OnPedalAssign(0);
    EXPECT_EQ(get_var_rig_menu_row_count(), 1);
    EXPECT_STREQ(get_var_rig_menu_row_text_1(), "No Assign");
    int32_t d;
    EXPECT_FALSE(RigMenu_DefaultValue(1, &d));
    RigMenu_SetValue(kRigTabPedal, 0, 2);
    Take();
    RigMenu_OnPedalAssign(2);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{198}));
    EXPECT_EQ(get_var_rig_menu_row_count(), 3);
    EXPECT_STREQ(get_var_rig_menu_row_text_1(), "Input Volume");
    RigMenu_OnPedalRange(1, 10, 90);
    EXPECT_STREQ(get_var_rig_menu_row_name_2(), "Min");
    EXPECT_STREQ(get_var_rig_menu_row_name_3(), "Max");
    EXPECT_EQ(get_var_rig_menu_row_value_3(), 90);
    ASSERT_TRUE(RigMenu_DefaultValue(2, &d));
    EXPECT_EQ(d, 100);
    // the Max row changed: the shown Min goes with it
    RigMenu_SelectRow(2);
    RigMenu_SetValueFromUi(2, 80);
    std::vector<SentRequest> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 197u);
    EXPECT_EQ(sent[0].words, (std::vector<uint32_t>{1, 10, 80}));
    // back to "No Assign": rows removed, the cursor on them goes to row 0
    EXPECT_EQ(get_var_rig_menu_cursor(), 12);
    RigMenu_SetValue(kRigTabPedal, 0, 0);
    Take();
    RigMenu_OnPedalAssign(0);
    EXPECT_EQ(get_var_rig_menu_row_count(), 1);
    EXPECT_EQ(get_var_rig_menu_cursor(), 10);
    EXPECT_EQ(get_var_rig_menu_row(), 0);
    EXPECT_EQ(get_var_menu_value_edit(), 0);
    // a reply for another tab without its pending flag is ignored
    set_var_rig_menu_tab(kRigTabBpm);
    RigMenu_OnPedalAssign(3);
    EXPECT_EQ(get_var_rig_menu_row_count(), 1);
}

TEST_F(MenusTest, TapTempoMasterVolumeAndSave)
{
    set_var_ui_mode(6);
    action_tap_tempo();
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{201}));
    EXPECT_EQ(get_var_rig_menu_cursor(), 20);
    EXPECT_EQ(get_var_menu_cursor_hidden(), 1);
    // 3000 ms without a further tap end the measurement
    Advance(2990);
    lv_timer_handler();
    EXPECT_TRUE(Take().empty());
    Advance(20);
    lv_timer_handler();
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{234}));
    // a tempo set ends a running measurement first
    action_tap_tempo();
    Take();
    RigMenu_SetValue(kRigTabBpm, 0, 99);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{234, 132}));

    const uint8_t level[12] = {'-', '6', '.', '0', 'd', 'B', 0};
    Api_MasterLevelCallback()(level);
    std::vector<std::pair<std::string, lv_obj_t*>> toast;
    Collect(Ui_ToastBox(0), &toast);
    std::string texts;
    for (auto& t : toast)
        texts += t.first + "|";
    EXPECT_NE(texts.find("Master Volume|-6.0dB|"), std::string::npos) << texts;
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    Ui_CloseToast(0, 1);
    RigMenu_OnMasterVolume("");
    EXPECT_EQ(Ui_ToastBox(0), nullptr);

    action_save_confirm();
    EXPECT_NE(PopupText().find("Save|Are you sure?|"), std::string::npos) << PopupText();
    ClickPopup("Execute");
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{206}));
}

TEST_F(MenusTest, EncoderEditsRowsAndPressRunsRowCallbacks)
{
    OpenPage(0);
    EXPECT_EQ(get_var_system_menu_cursor(), 16);
    EXPECT_EQ(get_var_menu_cursor_hidden(), 1);
    // a row still pending is not changed by the encoder
    set_var_menu_value_edit(1);
    set_var_encoder_delta(3);
    action_menu_encoder();
    std::vector<uint32_t> cmds = Cmds();
    EXPECT_EQ(cmds, (std::vector<uint32_t>{73, 79, 82, 85}));  // only the page's gets
    for (uint32_t id = 1; id <= 4; ++id)
        Api_NotifyListeners(id, 50);
    set_var_encoder_delta(3);
    action_menu_encoder();
    std::vector<SentRequest> sent = Answer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 72u);
    EXPECT_EQ(sent[0].words[0], 53u);
    EXPECT_EQ(get_var_menu_row_value_1(), 3);
    set_var_encoder_delta(-200);  // the whole sum, clamped to the range
    action_menu_encoder();
    sent = Answer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].words[0], 0u);
    // press ends editing; the cursor then walks the rows and the place after them
    action_menu_press();
    EXPECT_EQ(get_var_menu_value_edit(), 0);
    EXPECT_EQ(get_var_menu_cursor_hidden(), 0);
    // (a step of two: single steps within 30 ms of the last are dropped)
    set_var_encoder_delta(2);
    action_menu_encoder();
    EXPECT_EQ(get_var_system_menu_cursor(), 18);
    EXPECT_EQ(get_var_system_menu_row(), 2);
    // the place after the rows returns to the page icon
    set_var_system_menu_cursor(20);
    action_menu_press();
    EXPECT_EQ(get_var_system_menu_cursor(), 0);

    // Bluetooth on: a press on "Device Name" explains instead of editing
    OpenPage(7);
    Answer();
    Api_NotifyListeners(39, 1);
    set_var_menu_cursor_hidden(0);
    set_var_system_menu_cursor(17);
    action_menu_press();
    EXPECT_EQ(get_var_menu_value_edit(), 0);
    EXPECT_NE(PopupText().find("Turn off Bluetooth"), std::string::npos) << PopupText();
    ClosePopup();
    // a plain row starts editing
    set_var_system_menu_cursor(16);
    action_menu_press();
    EXPECT_EQ(get_var_menu_value_edit(), 1);
    // the Reset All page: a row press asks the reset question
    set_var_menu_value_edit(0);
    set_var_system_menu_page(10);
    action_reset_menu_enter();
    set_var_menu_cursor_hidden(0);
    set_var_system_menu_cursor(16);
    action_menu_press();
    EXPECT_NE(PopupText().find("Reset All Settings"), std::string::npos) << PopupText();
    ClosePopup();
    EXPECT_TRUE(Take().empty());
}

namespace {

struct Ptr {
    bool pressed;
    int32_t x, y;
} g_ptr;
void ReadPointer(lv_indev_t*, lv_indev_data_t* d)
{
    d->point.x = g_ptr.x;
    d->point.y = g_ptr.y;
    d->state = g_ptr.pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

// The system menu's right screen under a pointer on the right display.
class MenuTouch : public MenusTest {
protected:
    void SetUp() override
    {
        MenusTest::SetUp();
        lv_display_set_default(disp[1]);
        Ui_ScreenSet()->tables->create[kSystem_Menu_R]();
        lv_screen_load(Ui_Object(kSystem_Menu_R));
        lv_display_set_default(disp[0]);
        indev = lv_indev_create();
        lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
        lv_indev_set_read_cb(indev, ReadPointer);
        lv_indev_set_display(indev, disp[1]);
        lv_indev_set_read_period(indev, 10);
        g_ptr = {};
        MenuSlider_ResetForTest();
    }
    void Show(int32_t page)
    {
        OpenPage(page);
        Answer();
        for (int k = 0; k < 2; ++k) {
            Ui_FlowTick();
            Ui_TickScreen(kSystem_Menu_R);
        }
        lv_obj_update_layout(Ui_Object(kSystem_Menu_R));
        set_var_ui_mode(7);  // the edit screens' flow set its own
    }
    // The row's slider, its row scrolled into view as the cursor does.
    lv_obj_t* SliderOf(int32_t row)
    {
        char name[40];
        std::snprintf(name, sizeof name, "menu_param%d__panel_frame", static_cast<int>(row + 1));
        lv_obj_scroll_to_view_recursive(Ui_ObjectNamed(name), LV_ANIM_OFF);
        lv_obj_update_layout(Ui_Object(kSystem_Menu_R));
        std::snprintf(name, sizeof name, "menu_param%d__slider", static_cast<int>(row + 1));
        return Ui_ObjectNamed(name);
    }
    // Runs ms milliseconds as the GUI task does (the screen's bindings, then
    // LVGL); each request is answered by the peer and noted with its
    // virtual time.
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; ++t) {
            Advance(1);
            Flow_Tick();
            Ui_TickScreen(kSystem_Menu_R);
            lv_timer_handler();
            for (const SentRequest& m : Answer())
                if (m.cmd == 144 || m.cmd == 150 || m.cmd == 111)  // the rows' set requests
                    sent.push_back({g_Ms, m.cmd, m.words.empty() ? 0 : m.words[0]});
        }
    }
    void Tap(lv_obj_t* s, int32_t fx)
    {
        lv_area_t a;
        lv_obj_get_coords(s, &a);
        g_ptr = {true, a.x1 + fx, (a.y1 + a.y2) / 2};
        Run(40);
        g_ptr.pressed = false;
        Run(40);
    }
    struct Sent {
        uint32_t ms, cmd, raw;
    };
    lv_indev_t* indev = nullptr;
    std::vector<Sent> sent;
};

TEST_F(MenuTouch, RecordingGainDragSpreadsTheRangeAndLimitsItsRequests)
{
    Show(3);
    lv_obj_t* s = SliderOf(3);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(get_var_system_menu_rows_shown(), 4);
    lv_area_t a;
    lv_obj_get_coords(s, &a);
    ASSERT_GT(a.x2 - a.x1, 100);
    const int32_t y = (a.y1 + a.y2) / 2;
    // from the middle (0 dB) to the right end, step by step
    g_ptr = {true, (a.x1 + a.x2) / 2, y};
    Run(30);
    for (int32_t x = (a.x1 + a.x2) / 2; x <= a.x2 + 20; x += 4) {
        g_ptr.x = x;
        Run(10);
    }
    g_ptr.pressed = false;
    Run(100);
    ASSERT_GE(sent.size(), 2u);
    for (size_t k = 0; k < sent.size(); ++k) {
        EXPECT_EQ(sent[k].cmd, 144u);  // UsbRecGainSet
        if (k > 0)
            EXPECT_GE(sent[k].ms - sent[k - 1].ms, 65u) << k;
    }
    EXPECT_EQ(sent.back().raw, 30u);  // +15 dB: the right end
    EXPECT_EQ(get_var_menu_row_value_4(), 15);
    EXPECT_STREQ(get_var_menu_row_text_4(), "15 dB");
}

// A tap on a two-option row picks the option under the finger (the flow runs
// the row's action after the touch event is over).
TEST_F(MenuTouch, TapOnAnOptionPicksIt)
{
    store[5] = 1;  // Auto Save on
    Show(9);
    lv_obj_t* options = Ui_ObjectNamed("menu_param1__toggle_bg");
    ASSERT_NE(options, nullptr);
    ASSERT_FALSE(lv_obj_has_flag(options, LV_OBJ_FLAG_HIDDEN));
    Tap(options, 40);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 111u);
    EXPECT_EQ(sent[0].raw, 0u);
    EXPECT_STREQ(get_var_menu_row_text_1(), "Off");
    Run(300);  // past the double-tap window
    Tap(options, 200);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].raw, 1u);
    EXPECT_STREQ(get_var_menu_row_text_1(), "On");
}

TEST_F(MenuTouch, DoubleTapSetsTheTableDefaultOnlyOnOneRow)
{
    Show(3);
    store[16] = 90;  // Monitor Balance away from its default 50
    Api_NotifyListeners(16, 90);
    lv_obj_t* gain = SliderOf(3);
    lv_obj_t* balance = SliderOf(2);
    ASSERT_NE(balance, nullptr);
    lv_area_t a;
    lv_obj_get_coords(balance, &a);
    const int32_t at = (a.x2 - a.x1) * 9 / 10;  // where 90 is: a tap there changes nothing
    Tap(balance, at);
    sent.clear();
    Tap(gain, (a.x2 - a.x1) / 2);
    Tap(balance, at);
    for (const Sent& m : sent)
        EXPECT_NE(m.cmd, 150u) << "a tap on another row between the two";
    sent.clear();
    Advance(300);
    Tap(balance, at);
    Tap(balance, at);
    bool defaulted = false;
    for (const Sent& m : sent)
        defaulted |= m.cmd == 150u && m.raw == 50u;
    EXPECT_TRUE(defaulted);
    EXPECT_EQ(get_var_menu_row_value_3(), 50);
}

}  // namespace

namespace {

// Both panels of a menu as PNG files (build/snapshots/menu_NAME_l/_r.png);
// System_Menu on Master EQ against its reference.
class MenuPictures : public MenusTest {
protected:
    void Load(int32_t left, int32_t right)
    {
        for (int32_t k : {left, right}) {
            lv_display_set_default(disp[k == left ? 0 : 1]);
            if (!Ui_Object(static_cast<uint32_t>(k)))
                Ui_ScreenSet()->tables->create[k]();
            lv_screen_load(Ui_Object(static_cast<uint32_t>(k)));
        }
        lv_display_set_default(disp[0]);
    }
    void Settle(int32_t left, int32_t right)
    {
        const int32_t mode = get_var_ui_mode();
        for (int k = 0; k < 3; ++k) {
            Ui_FlowTick();
            set_var_ui_mode(mode);
            Ui_TickScreen(left);
            Ui_TickScreen(right);
            Advance(10);
            lv_timer_handler();
        }
        lv_obj_update_layout(Ui_Object(static_cast<uint32_t>(right)));
    }
    void Png(const char* name)
    {
        for (int p = 0; p < 2; ++p) {
            const std::string path = std::string(FX_PNG_DIR) + "/menu_" + name + (p ? "_r" : "_l") + ".png";
            EXPECT_TRUE(LvHost_SaveDisplayPng(disp[p], path.c_str())) << path;
        }
    }
};

TEST_F(MenuPictures, SystemMenuOnMasterEqAndBluetooth)
{
    Load(kSystem_Menu_L, kSystem_Menu_R);
    set_var_ui_mode(7);
    store[1] = 50;
    store[2] = 30;
    store[3] = 62;
    store[4] = 80;
    OpenPage(0);
    Settle(kSystem_Menu_L, kSystem_Menu_R);
    // hidden until the four values are in
    EXPECT_TRUE(lv_obj_has_flag(Ui_ObjectNamed("menu_param1__panel_frame"), LV_OBJ_FLAG_HIDDEN));
    Answer();
    set_var_ui_mode(7);
    Settle(kSystem_Menu_L, kSystem_Menu_R);
    EXPECT_FALSE(lv_obj_has_flag(Ui_ObjectNamed("menu_param1__panel_frame"), LV_OBJ_FLAG_HIDDEN));
    EXPECT_STREQ(get_var_menu_row_text_2(), "-20");
    Png("system_master_eq");
    EXPECT_TRUE(SnapshotMatches("menu_system_master_eq_l", FX_MENU_SNAPSHOTS));
    EXPECT_TRUE(SnapshotMatches("menu_system_master_eq_r", FX_MENU_SNAPSHOTS));
    SystemMenu_ResetForTest();
    OpenPage(7);
    Answer();
    Bt_OnLocalName("R382-Stage");
    uint32_t st[3] = {3, 1, 1};
    Bt_OnStatus(reinterpret_cast<const uint8_t*>(st));
    set_var_ui_mode(7);
    Settle(kSystem_Menu_L, kSystem_Menu_R);
    Png("system_bluetooth");
}

// The encoder's cursor on a page icon below the shown ones scrolls it into
// view, and back on the first one the list is at its top again.
TEST_F(MenuPictures, EncoderScrollsAPageIconIntoView)
{
    Load(kSystem_Menu_L, kSystem_Menu_R);
    set_var_ui_mode(7);
    OpenPage(0);
    Answer();
    Settle(kSystem_Menu_L, kSystem_Menu_R);
    lv_obj_t* icons = lv_obj_get_parent(Ui_ObjectNamed("system_menu_icon_12"));
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(lv_obj_get_scroll_y(icons), 0);
    set_var_menu_value_edit(0);
    set_var_menu_cursor_hidden(0);
    set_var_system_menu_cursor(9);
    set_var_encoder_delta(2);  // (steps of two: single steps within 30 ms of the last are dropped)
    action_menu_encoder();
    EXPECT_EQ(get_var_system_menu_cursor(), 11);
    lv_obj_update_layout(icons);
    EXPECT_GT(lv_obj_get_scroll_y(icons), 0);
    Png("system_icon_scrolled");
    set_var_system_menu_cursor(2);
    set_var_encoder_delta(-2);
    action_menu_encoder();
    EXPECT_EQ(get_var_system_menu_cursor(), 0);
    EXPECT_EQ(lv_obj_get_scroll_y(icons), 0);
}

// Rows that cannot be used now are disabled and drawn at opacity 100; the
// Bluetooth name row only dims while Bluetooth is on (a press explains).
TEST_F(MenuPictures, RowLooksFollowBluetoothAndWifi)
{
    Load(kSystem_Menu_L, kSystem_Menu_R);
    Settle(kSystem_Menu_L, kSystem_Menu_R);  // the screens' load events first
    set_var_ui_mode(7);
    lv_obj_t* rows[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = Ui_ObjectNamed(("menu_param" + std::to_string(i + 1)).c_str());
        ASSERT_NE(rows[i], nullptr);
    }
    auto looks = [&] {
        std::string l;
        for (lv_obj_t* o : rows)
            l += lv_obj_has_state(o, LV_STATE_DISABLED) ? 'x' : lv_obj_get_style_opa(o, 0) == 100 ? 'd' : '-';
        return l;
    };
    struct Case {
        const char* what;
        uint32_t btOn, link;
        const char* want;
    };
    const Case cases[] = {
        {"off", 0, 0, "--x-"},
        {"on", 1, 0, "-d--"},
        {"on, pairing", 1, 1, "-dx-"},
        {"on, connected", 1, 3, "-d--"},
        {"off again", 0, 3, "--x-"},
    };
    OpenPage(7);
    Answer();
    for (const Case& c : cases) {
        Api_NotifyListeners(39, c.btOn);
        Bt_OnStatusValues(static_cast<int32_t>(c.link), 0, 0);
        EXPECT_EQ(looks(), c.want) << c.what;
    }
    Api_NotifyListeners(39, 1);
    Bt_OnStatusValues(0, 0, 0);
    Settle(kSystem_Menu_L, kSystem_Menu_R);
    EXPECT_EQ(looks(), "-d--");
    Png("system_bluetooth_on");
    // another page: every row enabled again
    OpenPage(0);
    EXPECT_EQ(looks(), "----");
    // Wi-Fi: the network row only while Wi-Fi is on
    set_var_wifi_on(0);
    OpenPage(8);
    EXPECT_EQ(looks(), "-x--");
    Settle(kSystem_Menu_L, kSystem_Menu_R);
    Png("system_wifi_off");
    set_var_wifi_on(1);
    OpenPage(8);
    EXPECT_EQ(looks(), "----");
    // a disabled row takes no touch
    set_var_wifi_on(0);
    OpenPage(8);
    Settle(kSystem_Menu_L, kSystem_Menu_R);
    EXPECT_FALSE(lv_obj_has_flag(rows[1], LV_OBJ_FLAG_HIDDEN));
}

TEST_F(MenuPictures, RigMenuOnVolumeAndBpm)
{
    Load(kRig_Menu_L, kRig_Menu_R);
    set_var_ui_mode(6);
    set_var_program_name_1("Clean");
    set_var_program_name_2("Crunch");
    set_var_rig_menu_tab(kRigTabVolume);
    RigMenu_Refresh();
    Take();
    RigMenu_OnRigVolume(90);
    RigMenu_OnProgramVolume(0, 100);
    RigMenu_OnProgramVolume(1, 80);
    RigMenu_OnProgramVolume(2, 110);
    RigMenu_OnProgramVolume(3, 60);
    set_var_ui_mode(6);
    Settle(kRig_Menu_L, kRig_Menu_R);
    EXPECT_EQ(get_var_rig_menu_row_count(), 5);
    Png("rig_volume");
    set_var_rig_menu_tab(kRigTabBpm);
    RigMenu_Refresh();
    Take();
    Api_BpmCallback()(132);
    set_var_ui_mode(6);
    Settle(kRig_Menu_L, kRig_Menu_R);
    EXPECT_STREQ(get_var_rig_menu_row_text_1(), "132");
    Png("rig_bpm");
}

}  // namespace

namespace {

TEST_F(MenuPictures, RigMenuScreenTapTempoAndArrowFrame)
{
    Load(kRig_Menu_L, kRig_Menu_R);
    set_var_ui_mode(6);
    lv_obj_t* tap = Ui_ObjectNamed("button_tap_tempo");
    lv_obj_t* arrow = Ui_ObjectNamed("cursor_rig_menu_arrow");
    ASSERT_NE(tap, nullptr);
    ASSERT_NE(arrow, nullptr);
    set_var_rig_menu_tab(kRigTabVolume);
    RigMenu_Refresh();
    Take();
    Settle(kRig_Menu_L, kRig_Menu_R);
    EXPECT_TRUE(lv_obj_has_flag(tap, LV_OBJ_FLAG_HIDDEN));
    set_var_rig_menu_tab(kRigTabBpm);
    RigMenu_Refresh();
    Take();
    Settle(kRig_Menu_L, kRig_Menu_R);
    EXPECT_FALSE(lv_obj_has_flag(tap, LV_OBJ_FLAG_HIDDEN));
    lv_obj_send_event(tap, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{201}));  // TapTempoTap
    EXPECT_EQ(get_var_rig_menu_cursor(), 20);
    // no rows: the place after them is cursor 10, where the arrow frame shows
    set_var_rig_menu_row_count(0);
    set_var_rig_menu_cursor(10);
    set_var_menu_cursor_hidden(0);
    Settle(kRig_Menu_L, kRig_Menu_R);
    EXPECT_FALSE(lv_obj_has_flag(arrow, LV_OBJ_FLAG_HIDDEN));
}

}  // namespace

namespace {

// The four page screens beside System_Menu_L, the Bluetooth name screen with
// its keyboard open on the name the link reported.
TEST_F(MenuPictures, PageScreens)
{
    set_var_ui_mode(7);
    set_var_system_menu_page(10);
    set_var_system_menu_cursor(16);
    set_var_menu_cursor_hidden(0);
    Load(kSystem_Menu_L, kMenu_ResetAll_R);
    Settle(kSystem_Menu_L, kMenu_ResetAll_R);
    Png("page_reset_all");
    set_var_system_menu_page(11);
    action_firmware_menu_enter();
    Take();
    set_var_text("system_version_text", "1.4.2");
    set_var_text("boot1_version_text", "1.0.3");
    set_var_text("boot2_version_text", "1.0.7");
    set_var_text("contents_version_text", "2024.11.30");
    set_var_text("str_352", "120311");
    Load(kSystem_Menu_L, kMenu_Firmware_R);
    Settle(kSystem_Menu_L, kMenu_Firmware_R);
    EXPECT_STREQ(lv_label_get_text(Ui_ObjectNamed("system_version")), "1.4.2");
    EXPECT_STREQ(lv_label_get_text(Ui_ObjectNamed("contents_version")), "2024.11.30");
    Png("page_firmware");
    set_var_system_menu_page(12);
    Load(kSystem_Menu_L, kMenu_Help_R);
    Settle(kSystem_Menu_L, kMenu_Help_R);
    Png("page_help");
    // the name row opens the keyboard screen with the reported name
    SystemMenu_ResetForTest();
    OpenPage(7);
    Answer();
    Bt_OnLocalName("R382-Stage");
    Load(kSystem_Menu_L, kMenu_Bt_Name_R);  // made on the right panel
    SystemMenu_RowPressed(1);
    action_bt_name_kbd_open();
    set_var_cursor_visible(1);
    set_var_cursor_pos(kKbdKeys);
    Kbd_Refresh();
    Settle(kSystem_Menu_L, kMenu_Bt_Name_R);
    EXPECT_STREQ(Kbd_Text(), "R382-Stage");
    EXPECT_FALSE(lv_obj_has_flag(Ui_ObjectNamed("bt_name_keyboard"), LV_OBJ_FLAG_HIDDEN));
    Png("page_bt_name");
}

}  // namespace

TEST_F(MenusTest, TheReplyHandlersWriteVariablesByName)
{
    set_var_text("boot1_version_text", "0.9.8");
    EXPECT_STREQ(get_var_boot1_version_text(), "0.9.8");
    set_var_int("int_231", 7);
    EXPECT_EQ(get_var_int_231(), 7);
    EXPECT_EQ(get_var_int("int_231"), 7);
    set_var_int("bt_connected", 1);
    EXPECT_EQ(get_var_int("bt_connected"), 1);
    // unknown names, and a name that is only a prefix, change nothing
    set_var_text("boot1_version", "x");
    set_var_int("int_23", 5);
    EXPECT_EQ(get_var_int("no_such_variable"), 0);
    EXPECT_STREQ(get_var_boot1_version_text(), "0.9.8");
    EXPECT_EQ(get_var_int_231(), 7);
}

TEST_F(MenusTest, MenuUpdateAsyncRefreshesOnlyTheRigMenu)
{
    set_var_rig_menu_tab(kRigTabExtSwitch);
    set_var_ui_mode(0);
    Ui_MenuUpdateAsync();
    Advance(5);
    lv_timer_handler();
    EXPECT_TRUE(Take().empty());
    set_var_ui_mode(6);
    Ui_MenuUpdateAsync();
    EXPECT_TRUE(Take().empty());  // queued, not run inside the caller
    Advance(5);
    lv_timer_handler();
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{200}));
}
