// Footswitch presses against the link (the test reads the requests as
// fxcore would) and the footswitch LEDs as the board's LED model shows them.
#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "support/panel/popup_text.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/chain/stomp.h"
#include "panelfw/ui/home/box_touch.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/overlays.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/power.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "platform/lvgl/lvgl.h"
#include "platform/panel_board/board_led.h"
#include "support/panel/link_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// Of the popups and the editor (their headers do not go with ui_calls.h yet).
void Ui_PopupForget(void);
void action_preset_select(void);
void action_switch_press(void);
void Ui_OverlaysOnScreenLoad(void);
void Ui_EditResetForTest(void);

namespace {

uint32_t s_ms;
uint32_t TestTick() { return s_ms; }
void Tick10()
{
    s_ms += 10;
    lv_timer_handler();
}

constexpr uint32_t kSceneSelect = 35, kSceneParamGet = 38, kUnitList = 29, kOnOffAssign = 43, kPress = 62,
                   kRelease = 63, kTapReset = 234, kOnOffSet = 235, kAllBypass = 202;

class Footswitch : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        NativeVar_ResetAll();
        UiChain_Reset();
        UiFootswitch_Reset();
        Ui_StompReset();
        UiRecord_Clear();
        UiRecord_ResetAnswers();
        ApTimer_Init();
        Port_SetInputActive(kPortInputExtPower, 0);
        Power_Init(0);
        Led_SetBrightness(100);
        Led_AllOff();
        Led_EnablePolicies();
        lv_init();
        lv_tick_set_cb(TestTick);
        for (int i = 0; i < 2; ++i) {  // the toasts' two panels
            disp[i] = lv_display_create(320, 240);
            lv_display_set_buffers(disp[i], buf[i], nullptr, sizeof buf[i], LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(disp[i], [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
        }
        Gui_UseDisplays(disp[0], disp[1]);
        set_var_ui_mode(0);
        set_var_rig_number(7);
        set_var_program_number(1);
        set_var_edit_slot(2);
        Sent(2);
    }
    void TearDown() override
    {
        lv_deinit();
        Gui_Forget();
        Ui_PopupForget();
        PanelLinkTest::TearDown();
    }
    lv_display_t* disp[2];
    uint8_t buf[2][320 * 10 * 2];
    // The channel-2 requests sent since the last call: {cmd, first word}.
    std::vector<std::pair<uint32_t, uint32_t>> Requests() { return SentCommands(2); }
    static std::vector<uint32_t> Cmds(const std::vector<std::pair<uint32_t, uint32_t>>& r)
    {
        std::vector<uint32_t> c;
        for (const auto& p : r)
            c.push_back(p.first);
        return c;
    }
    // The four footswitch LEDs' colours (#RRGGBB) at time t.
    std::vector<uint32_t> Leds(uint32_t t = 0)
    {
        static uint8_t a[kLedFrameA], b[kLedFrameB];
        Led_Render(t, a, b);
        EXPECT_EQ(BoardLed_Frame(0, a, sizeof a), 0);
        EXPECT_EQ(BoardLed_Frame(1, b, sizeof b), 0);
        std::vector<uint32_t> v;
        for (int i = 0; i < 4; i++)
            v.push_back(BoardLed_Colour(0, i));
        return v;
    }
    void Press(int32_t k)
    {
        set_var_touched_footswitch(k);
        action_040();
    }
    void Release(int32_t k)
    {
        set_var_touched_footswitch(k);
        action_039();
    }
    void Choose(int32_t k)
    {
        set_var_int_277(get_var_program_number());  // the screens record the program before
        set_var_touched_footswitch(k);
        action_041();
    }
};

// Colours as the LED model shows them at the brightness on battery (40 %).
constexpr uint32_t kBlue = 0x000066, kWhiteGrey = 0x222222, kOff = 0;

TEST_F(Footswitch, ProgramChangeSendsInOrderAndLightsTheNewProgram)
{
    Choose(2);
    const auto r = Requests();
    EXPECT_EQ(Cmds(r), (std::vector<uint32_t>{kSceneSelect, kSceneParamGet, kUnitList, kOnOffAssign}))
        << "SceneSelect, SceneParamGet, PatchUnitListGet, OnOffAssignGet";
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].second, 2u);
    EXPECT_EQ(r[2].second, 7u);
    EXPECT_EQ(get_var_int_242(), -1);
    EXPECT_EQ(Ui_EffectiveProgram(), 2);
    EXPECT_EQ(Leds(), (std::vector<uint32_t>{kOff, kOff, kBlue, kOff}));
    // choosing the current program sends nothing
    set_var_program_number(2);
    Ui_ClearRequestedScene(2);
    Choose(2);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Footswitch, CurrentProgramPressAndReleaseStepTheSlot)
{
    Press(1);
    auto r = Requests();
    EXPECT_EQ(Cmds(r), (std::vector<uint32_t>{kPress, kUnitList}));
    EXPECT_EQ(r[0].second, 1u);
    Release(1);
    r = Requests();
    EXPECT_EQ(Cmds(r), (std::vector<uint32_t>{kRelease, kUnitList}));
    // the answer engages program 1: white-grey
    set_var_int_242(1);
    Ui_RefreshFootswitchLeds(1);
    EXPECT_EQ(Leds(), (std::vector<uint32_t>{kOff, kWhiteGrey, kOff, kOff}));
}

TEST_F(Footswitch, PairUndoesTheSinglePress)
{
    Choose(3);  // the single press of a pair changed the program
    Requests();
    // the pair: the screens read int_277 (the program before) and run 041
    set_var_touched_footswitch(get_var_int_277());
    action_041();
    auto r = Requests();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], std::make_pair(kSceneSelect, 1u));
    // engaged at the press: engaged again after the revert
    UiFootswitch_Reset();
    set_var_int_242(1);
    Choose(0);
    Requests();
    set_var_touched_footswitch(get_var_int_277());
    action_041();
    r = Requests();
    EXPECT_EQ(Cmds(r), (std::vector<uint32_t>{kSceneSelect, kSceneParamGet, kUnitList, kOnOffAssign, kPress, kUnitList}));
}

TEST_F(Footswitch, PairUndoesTheEditorsMomentarySwitch)
{
    set_var_ui_mode(1);
    Ui_EditResetForTest();
    UiUnitList list = {};
    list.category[2] = 3;  // a drive, off
    UiChain_ApplyUnitList(&list, 14);
    Requests();
    action_switch_press();  // the current program's footswitch in the editor
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{229}));
    set_var_touched_footswitch(get_var_int_277());  // then the pair
    action_041();
    const auto r = Requests();
    EXPECT_EQ(Cmds(r), (std::vector<uint32_t>{230, kOnOffSet, kUnitList}));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].second, 2u);
    EXPECT_EQ(r[1].second, 2u);
    // a second pair finds no switch held: the program path (nothing to undo)
    set_var_touched_footswitch(get_var_int_277());
    action_041();
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Footswitch, StompModeLightsTargetsInTheirColours)
{
    set_var_stomp_mode(1);
    UiUnitList l{};
    l.category[4] = 8;  // delay: colour 8 -> LED 14
    l.on[4] = 1;
    l.category[5] = 9;  // reverb, off
    l.category[6] = 28;
    l.type[6] = kTypeSplitter;
    l.on[6] = 1;
    UiChain_ApplyUnitList(&l, 14);
    // targets as the assignment answers set them: 0 -> delay on,
    // 1 -> reverb off, 2 -> splitter, 3 none
    Ui_StompApplyAssign(0, 1u << 4);
    Ui_StompApplyAssign(1, 1u << 5);
    Ui_StompApplyAssign(2, 1u << 6);
    EXPECT_EQ(Ui_FootswitchTargetColour(0), 8);
    EXPECT_EQ(Ui_FootswitchTargetColour(1), 9);
    EXPECT_EQ(Ui_FootswitchTargetColour(2), -1);
    EXPECT_EQ(Ui_FootswitchTargetColour(3), -1);
    Ui_RefreshFootswitchLeds(0);
    const auto leds = Leds();
    EXPECT_NE(leds[0], kOff);  // colour 8 + 6
    EXPECT_EQ((std::vector<uint32_t>{leds[1], leds[2], leds[3]}), (std::vector<uint32_t>{kOff, kOff, kOff}));
    // the target goes missing: dark, and its press is refused
    l.missing[4] = 1;
    UiChain_ApplyUnitList(&l, 14);
    EXPECT_EQ(Ui_FootswitchTargetMissing(0), 1u);
    EXPECT_EQ(Ui_FootswitchTargetColour(0), -1);
    Ui_RefreshFootswitchLeds(0);
    EXPECT_EQ(Leds()[0], kOff);
    Requests();
    // a press in stomp mode toggles: next and the list, no program change
    Press(2);
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kPress, kUnitList}));
}

TEST_F(Footswitch, DarkModesAndTheRestoreAfterThem)
{
    Ui_RefreshFootswitchLeds(1);
    EXPECT_EQ(Leds(), (std::vector<uint32_t>{kOff, kBlue, kOff, kOff}));
    for (int32_t mode : {2, 3, 7, 13, 14, 16, 18}) {
        SCOPED_TRACE(mode);
        set_var_ui_mode(mode);
        EXPECT_EQ(Leds(), (std::vector<uint32_t>{kOff, kOff, kOff, kOff}));
        Ui_ApplySceneChange(1);  // no refresh in a dark mode
        EXPECT_EQ(Leds(), (std::vector<uint32_t>{kOff, kOff, kOff, kOff}));
        set_var_ui_mode(0);
        EXPECT_EQ(Leds(), (std::vector<uint32_t>{kOff, kBlue, kOff, kOff}));
    }
}

TEST_F(Footswitch, TapTempoLedBeatsAndTheHoldEndsInAReset)
{
    set_var_footswitch_function_3(1);
    set_var_bpm(120);
    Ui_RefreshFootswitchLeds(1);
    // 120 bpm: a flash at each 500 ms beat, dark between
    EXPECT_NE(Leds(0)[2], kOff);
    EXPECT_EQ(Leds(250)[2], kOff);
    Press(2);
    EXPECT_TRUE(Ui_IsTapTempoActive());
    Requests();
    for (int i = 0; i < 290; ++i)
        Tick10();
    EXPECT_TRUE(Ui_IsTapTempoActive());
    for (int i = 0; i < 20; ++i)
        Tick10();
    EXPECT_FALSE(Ui_IsTapTempoActive());
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kTapReset}));
    Ui_TapTempoCancel(1);  // nothing held: nothing sent
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Footswitch, PresetBlinkSteps)
{
    Ui_RefreshFootswitchLeds(1);
    Ui_BlinkFootswitchLeds(0b0101);
    const struct {
        uint32_t ms;
        bool lit;
    } steps[] = {{200, false}, {100, true}, {100, false}, {100, true}, {300, false}};
    for (const auto& st : steps) {
        const auto leds = Leds();
        EXPECT_EQ(leds[0], st.lit ? kBlue : kOff);
        EXPECT_EQ(leds[2], st.lit ? kBlue : kOff);
        EXPECT_EQ(leds[1], kOff);
        for (uint32_t t = 0; t < st.ms; t += 10)
            Tick10();
    }
    EXPECT_EQ(Ui_BlinkMask(), 0u);
    EXPECT_EQ(Leds(), (std::vector<uint32_t>{kOff, kBlue, kOff, kOff}));
}

// What the answer to the preset query calls: the unit's preset in programs 0..3.
void AnswerScenePresets(uint32_t unit, const std::array<uint32_t, 4>& presets)
{
    UiChain_SetSceneParams(unit, presets.data());
}

TEST_F(Footswitch, PresetQueryBlinksTheProgramsUsingThePreset)
{
    set_var_ui_mode(1);
    Ui_EditResetForTest();
    UiChain_SetSlotPreset(2, 1);
    set_var_edit_preset(1);
    action_preset_select();  // the active preset again: which programs use it?
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{39}));
    AnswerScenePresets(3, {1, 1, 1, 1});  // another unit's answer
    EXPECT_EQ(Ui_BlinkMask(), 0u);
    AnswerScenePresets(2, {1, 0, 1, 2});
    EXPECT_EQ(Ui_BlinkMask(), 0b0101u);
    for (int t = 0; t < 80; ++t)
        Tick10();
    EXPECT_EQ(Ui_BlinkMask(), 0u) << "about 800 ms in all";
    AnswerScenePresets(2, {1, 1, 1, 1});  // the query was forgotten
    EXPECT_EQ(Ui_BlinkMask(), 0u);
    // outside the editor the answer only forgets the query
    Ui_RememberPresetQuery(2, 0);
    set_var_ui_mode(0);
    AnswerScenePresets(2, {0, 0, 0, 0});
    set_var_ui_mode(1);
    AnswerScenePresets(2, {0, 0, 0, 0});
    EXPECT_EQ(Ui_BlinkMask(), 0u);
    Ui_RememberPresetQuery(2, 0);
    Ui_BlinkProgramsWithPreset(2, nullptr);  // no presets: the query stays
    AnswerScenePresets(2, {0, 2, 2, 0});
    EXPECT_EQ(Ui_BlinkMask(), 0b1001u);
}

TEST_F(Footswitch, AScreenLoadClosesTheBpmOverlayAndEndsTheHold)
{
    Ui_ShowBpmOverlay(1);
    EXPECT_EQ(Ui_GetToastKind(1), 2u);
    EXPECT_TRUE(Ui_IsTapTempoActive());
    Requests();
    Ui_OverlaysOnScreenLoad();  // the popup layer, with the lock held
    EXPECT_EQ(Ui_GetToastKind(1), 0u);
    EXPECT_FALSE(Ui_IsTapTempoActive());
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kTapReset}));
}

TEST_F(Footswitch, ProgramBoxTouchPath)
{
    const lv_point_t at = {100, 210};
    const lv_point_t moved = {100, 210 + 13};
    // a move of 13 pixels before 120 ms is a scroll: nothing is sent
    Ui_OnProgramBoxPressed(1, &at);
    Ui_OnProgramBoxPressing(&moved);
    SimKernel_Advance(150);
    Ui_OnProgramBoxPressing(&at);
    Ui_OnProgramBoxReleased(false);
    EXPECT_TRUE(Requests().empty());
    // a tap under 120 ms: press and release at the release
    Ui_OnProgramBoxPressed(1, &at);
    SimKernel_Advance(50);
    Ui_OnProgramBoxPressing(&at);
    EXPECT_TRUE(Requests().empty());
    Ui_OnProgramBoxReleased(false);
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kPress, kUnitList, kRelease, kUnitList}));
    // held: sent once 120 ms have passed, released at the lift
    Ui_OnProgramBoxPressed(1, &at);
    SimKernel_Advance(120);
    Ui_OnProgramBoxPressing(&at);
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kPress, kUnitList}));
    Ui_OnProgramBoxReleased(false);
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kRelease, kUnitList}));
    // another program's box is not a footswitch press
    Ui_OnProgramBoxPressed(2, &at);
    Ui_OnProgramBoxReleased(false);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Footswitch, StompBoxLongPressPutsTheTargetBackAndSuppression)
{
    set_var_stomp_mode(1);
    UiUnitList l{};
    l.category[4] = 8;
    l.on[4] = 1;
    UiChain_ApplyUnitList(&l, 14);
    Ui_StompApplyAssign(0, 1u << 4);
    const lv_point_t at = {40, 210};
    Ui_OnProgramBoxPressed(0, &at);
    Ui_OnProgramBoxLongPressed(nullptr, nullptr);
    const auto r = Requests();
    EXPECT_EQ(Cmds(r), (std::vector<uint32_t>{kPress, kUnitList, kRelease, kUnitList, kOnOffSet, kUnitList}));
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[4].second, 4u);
    // the footswitch action for the box the touch pressed is ignored within 1000 ms
    Ui_OnProgramBoxPressed(0, &at);
    Press(0);
    EXPECT_TRUE(Requests().empty());
    Ui_OnProgramBoxPressed(0, &at);
    SimKernel_Advance(1000);
    Press(0);
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kPress, kUnitList}));
}

// fxcore's all-bypass notification raises and closes the overlay; none in the tuner.
TEST_F(Footswitch, AllBypassOverlayFollowsTheNotification)
{
    ApiReply_Init();
    auto notify = [&](uint32_t on) {
        std::vector<uint8_t> m(kIpcHeaderSize + 4);
        IpcMessage_WriteU32(&m[0], 203);
        IpcMessage_WriteU32(&m[4], NTF);
        IpcMessage_WriteU32(&m[8], 0);
        IpcMessage_WriteU32(&m[12], 4);
        IpcMessage_WriteU32(&m[kIpcHeaderSize], on);
        Write(IPC_CH_UI, m);
        Settle();
    };
    notify(1);
    EXPECT_EQ(Ui_GetToastKind(1), 3u);
    EXPECT_EQ(Ui_GetToastKind(0), 0u);
    EXPECT_TRUE(PopupSays(lv_display_get_layer_top(disp[1]), "All Bypass"));
    notify(0);
    EXPECT_EQ(Ui_GetToastKind(1), 0u);
    set_var_ui_mode(17);
    notify(1);
    EXPECT_EQ(Ui_GetToastKind(1), 0u) << "not over the tuner";
    set_var_ui_mode(0);
    notify(1);
    EXPECT_EQ(Ui_GetToastKind(1), 3u);
    EXPECT_TRUE(Requests().empty()) << "the notification itself asks nothing";
}

TEST_F(Footswitch, BpmAndAllBypassOverlays)
{
    set_var_footswitch_function_3(1);
    Press(2);  // footswitches 3 and 4 raise it on the right panel
    EXPECT_EQ(Ui_GetToastKind(1), 2u);
    EXPECT_EQ(Ui_GetToastKind(0), 0u);
    Requests();
    Ui_ShowAllBypassOverlay(1);
    EXPECT_EQ(Ui_GetToastKind(1), 3u);
    Ui_CloseAllBypassOverlay(1);
    EXPECT_EQ(Ui_GetToastKind(1), 0u);
    // a new patch closes them: bypass off, the tap hold ends with a reset
    Ui_ShowAllBypassOverlay(1);
    Ui_CloseOverlays(1);
    EXPECT_EQ(Cmds(Requests()), (std::vector<uint32_t>{kAllBypass, kTapReset}));
    EXPECT_FALSE(Ui_IsTapTempoActive());
    // none over the update screen
    set_var_right_screen_name("Ota_Update_R");
    Ui_ShowAllBypassOverlay(1);
    Ui_ShowBpmOverlay(0);
    EXPECT_EQ(Ui_GetToastKind(0), 0u);
    EXPECT_EQ(Ui_GetToastKind(1), 0u);
    EXPECT_TRUE(Ui_IsTapTempoActive()) << "the hold still starts";
}

}  // namespace
