/*
 * Runs the list screens on two 320x240 LVGL displays and stands in weakly for calls that a linked
 * GUI port may supply. SetUp brings up the link, LVGL and the screens in that order, and TearDown
 * clears the globals they leave behind. LVGL's tick and the press stamp both read g_ms, so time
 * stands still until a helper moves it. Tests call actions, step the flow with Tick() and then
 * read the link with Requests() or Sent2().
 */
#include "list_fixture.h"

#include <cstring>

// The pending view of the GUI port (weak: where the port's own is linked, it
// serves).
namespace {
int32_t s_viewKind, s_viewValue;
bool s_viewKeep;
}  // namespace
__attribute__((weak)) void Ui_SetPendingView(int32_t kind, int32_t value)
{
    s_viewKind = kind;
    s_viewValue = value;
}
__attribute__((weak)) void Ui_KeepPendingView(void) { s_viewKeep = true; }
// Taking uses the view up, so a second call gives 0. Kind 1 maps edit slot 0 to 3 and slot 13 to
// 16, kind 2 maps values 0..3 to 17..20.
__attribute__((weak)) int32_t Ui_TakePendingView(void)
{
    int32_t view = 0;
    if (s_viewKind == 1 && get_var_edit_slot() < 14)
        view = get_var_edit_slot() + 3;
    else if (s_viewKind == 2 && s_viewValue >= 0 && s_viewValue < 4)
        view = s_viewValue + 17;
    s_viewKind = 0;
    s_viewKeep = false;
    return view;
}
__attribute__((weak)) void Ui_EndMarkedPress(int32_t position)
{
    // The stamp has to be read before the next line clears it, or the cursor would be hidden after
    // each press.
    set_var_cursor_visible(Ui_IsRecentPress());
    listtest::g_stamped = false;
    set_var_cursor_pos(position);
    Ui_UnmarkObject();
    // The keep flag saves the pending view through one press end only; the next one drops it.
    if (s_viewKeep)
        s_viewKeep = false;
    else
        s_viewKind = 0;
}

namespace listtest {

uint32_t g_ms = 1000;
uint32_t g_stamp;
bool g_stamped;
namespace {
uint32_t TickCb() { return g_ms; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }
// Links the GUI port's own request helpers ahead of the recording UI's.
__attribute__((used)) void (*const kRealFootswitchStates)(void) = Ui_RequestFootswitchStates;
}  // namespace

void Press()
{
    g_stamp = g_ms;
    g_stamped = true;
}

void ListScreens::SetUp()
{
    PanelLinkTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here.
    if (HasFatalFailure())
        return;
    g_stamped = false;
    NativeVar_ResetAll();
    Ui_ListReset();
    Kbd_Forget();
    UiRecord_Clear();
    lv_init();
    lv_tick_set_cb(TickCb);
    for (int i = 0; i < 2; ++i) {
        disp_[i] = lv_display_create(320, 240);
        buf_[i].assign(320 * 240 * 2, 0);
        lv_display_set_buffers(disp_[i], buf_[i].data(), nullptr, buf_[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(disp_[i], FlushAtOnce);
    }
    lv_display_set_default(disp_[0]);
    GuiStandin_Init(disp_[0], disp_[1]);
    Ui_UseScreenSet(&UiGenScreenSet);
    Ui_CreateGroups();
    g_UiKeypad.keypad = Ui_CreateKeypad();
    lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
    Ui_FlowInit();
    Ui_ShowScreenPair(1, 2, "Home_R");
    Tick();
    set_var_edit_slot(0);
    // Drains the start-up requests, so that a test reads only its own.
    Requests();
}

void ListScreens::TearDown()
{
    // Popup and flow end while LVGL is still up; the link goes last, as it came first.
    Ui_PopupForget();
    Flow_Deinit();
    lv_deinit();
    Ui_ScreensForget();
    Ui_UseScreenSet(nullptr);
    Kbd_Forget();
    Ui_ListReset();
    PanelLinkTest::TearDown();
}

Reqs ListScreens::Requests()
{
    Settle();
    const std::vector<uint8_t> b = Sent(2);
    Reqs out;
    // Messages lie back to back: command at byte 0, payload length at byte 12, payload after the
    // header. The stream must hold whole messages.
    for (size_t i = 0; i + kIpcHeaderSize <= b.size();) {
        const uint32_t len = IpcMessage_ReadU32(&b[i + 12]);
        out.push_back({IpcMessage_ReadU32(&b[i]),
                       std::vector<uint8_t>(b.begin() + i + kIpcHeaderSize, b.begin() + i + kIpcHeaderSize + len)});
        i += kIpcHeaderSize + len;
    }
    return out;
}

Cmds ListScreens::Sent2()
{
    Cmds out;
    for (const Req& r : Requests())
        if (r.cmd != 32)
            out.emplace_back(r.cmd, r.Word(0));
    return out;
}

void ListScreens::Tick()
{
    for (int i = 0; i < 3; ++i)
        Ui_FlowTick();
}

void ListScreens::Timers(uint32_t ms)
{
    // Time moves in 10 ms steps with a timer run after each, so 20 gives two runs and 25 is
    // rounded up to 30.
    for (uint32_t t = 0; t < ms; t += 10) {
        g_ms += 10;
        lv_timer_handler();
    }
}

void ListScreens::FillRigs(int32_t count)
{
    for (int32_t i = 0; i < 200; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "Rig %03d", static_cast<int>(i));
        // Names past the count are emptied, so that nothing from an earlier fill remains.
        Ui_RigNameStore(static_cast<uint32_t>(i), i < count ? n : "");
    }
    set_var_rig_count(count);
}

void ListScreens::OpenRigList(int32_t rig)
{
    set_var_rig_number(rig);
    char name[16];
    std::snprintf(name, sizeof name, "Rig %03d", static_cast<int>(rig));
    set_var_rig_name(name);
    Ui_ShowScreenPair(20, 21, "Rig_List_R");
    Tick();
}

void ListScreens::OpenProgramList(bool fromHome)
{
    set_var_program_name_1("Clean");
    set_var_program_name_2("Crunch");
    set_var_program_name_3("Lead");
    set_var_program_name_4("Ambient");
    // The mode must be set before the screens change: it tells the list whether closing leads to
    // Home or to the rig list.
    set_var_ui_mode(fromHome ? 0 : 11);
    Ui_ShowScreenPair(23, 24, "Program_List_R");
    Tick();
}

void ListScreens::Turn(void (*action)(), int32_t delta)
{
    g_ms += 100;
    SimKernel_Advance(40);  // past the 30 ms rate limit
    set_var_encoder_delta(delta);
    action();
}

void ListScreens::ShowRight(int32_t id, const char* name)
{
    action_default_display_right();
    Flow_LoadScreen(id);
    action_default_display_left();
    set_var_right_screen_name(name);
    Tick();
}

void ListScreens::PopupButton(int32_t k)
{
    Ui_PopupKeyStep(1);  // shows the selection on button 1
    Ui_PopupApplyPending();
    // Button 0 is reached by stepping to button 1 and back, each step applied before the next.
    if (k == 0) {
        Ui_PopupKeyStep(-1);
        Ui_PopupApplyPending();
    }
    Ui_PopupKeyEnter();
    Ui_PopupApplyPending();
    Tick();
}

}  // namespace listtest

// The encoder press stamp of the GUI port: 500 ms.
void Ui_StampPress(void) { listtest::Press(); }
bool Ui_IsRecentPress(void) { return listtest::g_stamped && listtest::g_ms - listtest::g_stamp < 500; }

// The reply handlers write variables by name through the generated table's
// set_var_int and set_var_text.
