/*
 * Puts the edit screens on two displays and takes the place of the link, so a test can see what
 * the UI would send. Ipc_Send copies each request into g_Sent, and Cmds and Take hand the list
 * over and empty it. LVGL's time is g_Ms, which moves only when the test adds to it.
 */
#include "support/panel/edit_fixture.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "support/panel/two_panels.h"

std::vector<SentRequest> g_Sent;
uint32_t g_Ms = 100000;

// The link: requests are recorded, never sent.
int32_t Ipc_Send(uint32_t ch, const IpcMsgRef* msg)
{
    if (ch != IPC_CH_UI || !msg)
        return -1;
    SentRequest r{msg->cmd, {}, {}};
    if (msg->payload)
        r.bytes.assign(msg->payload, msg->payload + msg->length);
    // Only whole words are taken: a 10-byte payload gives two, and its last 2 bytes are found in
    // r.bytes alone.
    for (uint32_t o = 0; o + 4 <= msg->length; o += 4) {
        uint32_t w;
        std::memcpy(&w, msg->payload + o, 4);
        r.words.push_back(w);
    }
    g_Sent.push_back(r);
    return 0;
}

namespace {
uint32_t Tick() { return g_Ms; }
}  // namespace

void EditFixture::SetUp()
{
    lv_init();
    lv_tick_set_cb(Tick);
    NativeVar_ResetAll();
    Ui_EditResetForTest();
    MenuSlider_ResetForTest();
    TwoPanels_Open(disp, buf);
    Ui_FlowInit();
    // the flow's start shows Home on both panels; the edit screens follow
    for (int k = 0; k < 3; ++k)
        Ui_FlowTick();
    // A new screen belongs to the display that is the default when it is made, so the second panel
    // is the default just for this.
    lv_display_set_default(disp[1]);
    Ui_ScreenSet()->tables->create[kEdit_Parameter_R]();
    lv_screen_load(Ui_Object(kEdit_Parameter_R));
    lv_display_set_default(disp[0]);
    lv_screen_load(Ui_Object(kEdit_Parameter_L));
    // Drops what start-up sent, so a test sees only its own requests.
    g_Sent.clear();
}

void EditFixture::TearDown()
{
    Ui_EditResetForTest();
    Gui_Forget();
    Ui_PopupForget();
    Flow_Deinit();
    lv_deinit();
    Ui_ScreensForget();
    Ui_UseScreenSet(nullptr);
}

std::vector<uint32_t> EditFixture::Cmds()
{
    std::vector<uint32_t> c;
    for (const SentRequest& r : g_Sent)
        c.push_back(r.cmd);
    g_Sent.clear();
    return c;
}

std::vector<SentRequest> EditFixture::Take()
{
    std::vector<SentRequest> s;
    s.swap(g_Sent);
    return s;
}

void EditFixture::SetUnit(int32_t u, int32_t icon, const char* name)
{
    NativeVarTable[kVar_slot_icon_index_1 + u].set_int(icon);
    NativeVarTable[kVar_slot_icon_name_1 + u].set_string(name);
}
