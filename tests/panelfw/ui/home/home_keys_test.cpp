// Home's keys through the described screens' flow into the footswitch
// actions, read as requests at fxcore's end of the link.
#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "support/panel/popup_text.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_logic.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/power.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "platform/panel_board/board_led.h"
#include "ui_gen_screens.h"
#include "support/panel/link_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The Home boxes' hook of the editor (its header does not go with ui_calls.h yet).
void Ui_HookHomeSlots(void);

namespace {

uint32_t g_ms;
uint32_t Tick() { return g_ms; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

constexpr uint32_t kPatchNameGet = 30, kPatchListGet = 65, kAutoSaveGet = 112, kSlotModeGet = 41;
constexpr uint32_t kSceneSelect = 35, kSceneParamGet = 38, kUnitList = 29, kOnOffAssign = 43, kPress = 62,
                   kRelease = 63;

class HomeKeys : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        ApTimer_Init();
        Port_SetInputActive(kPortInputExtPower, 0);
        Power_Init(0);
        Led_AllOff();
        Led_EnablePolicies();
        NativeVar_ResetAll();
        UiChain_Reset();
        UiFootswitch_Reset();
        UiHome_Reset();
        UiHomeActions_Reset();
        UiRecord_Clear();
        UiRecord_ResetAnswers();
        lv_init();
        lv_tick_set_cb(Tick);
        for (int i = 0; i < 2; ++i) {
            disp_[i] = lv_display_create(320, 240);
            buf_[i].assign(320 * 20 * 2, 0);
            lv_display_set_buffers(disp_[i], buf_[i].data(), nullptr, buf_[i].size(),
                                   LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(disp_[i], FlushAtOnce);
        }
        lv_display_set_default(disp_[0]);
        GuiStandin_Init(disp_[0], disp_[1]);
        Ui_UseScreenSet(&UiGenScreenSet);
        Ui_CreateGroups();
        g_UiKeypad.keypad = Ui_CreateKeypad();
        lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
        Ui_FlowInit();
        lv_display_set_default(disp_[1]);
        Ui_ScreenSet()->tables->create[kHome_R]();
        lv_screen_load(Ui_Object(kHome_R));
        lv_display_set_default(disp_[0]);
        Ui_FlowTick();
        set_var_rig_number(7);
        set_var_program_number(1);
        set_var_edit_slot(0);
        Requests();
    }
    void TearDown() override
    {
        Flow_Deinit();
        lv_deinit();
        Gui_Forget();
        Ui_PopupForget();
        Ui_ScreensForget();
        Ui_UseScreenSet(nullptr);
        PanelLinkTest::TearDown();
    }
    std::vector<std::pair<uint32_t, uint32_t>> Requests() { return SentCommands(2); }
    using Reqs = std::vector<std::pair<uint32_t, uint32_t>>;
    lv_display_t* disp_[2] = {};
    std::vector<uint8_t> buf_[2];
};

TEST_F(HomeKeys, ProgramChangeCurrentProgramAndPairs)
{
    // footswitch 3 chooses program 2
    Ui_InjectKey(kUiKeyFsw3On);
    EXPECT_EQ(Requests(), (Reqs{{kSceneSelect, 2}, {kSceneParamGet, 0}, {kUnitList, 7}, {kOnOffAssign, 2}}));
    Ui_InjectKey(kUiKeyFsw3Off);
    EXPECT_EQ(Requests(), (Reqs{{kRelease, 2}, {kUnitList, 7}}));
    // the answer arrives: program 2 is current; its footswitch steps the slot
    set_var_program_number(2);
    Ui_ClearRequestedScene(2);
    Ui_InjectKey(kUiKeyFsw3On);
    EXPECT_EQ(Requests(), (Reqs{{kPress, 2}, {kUnitList, 7}}));
    Ui_InjectKey(kUiKeyFsw3Off);
    EXPECT_EQ(Requests(), (Reqs{{kRelease, 2}, {kUnitList, 7}}));
    // footswitch 1 alone changes to program 0, then 1+2 together undo it
    Ui_InjectKey(kUiKeyFsw1On);
    EXPECT_EQ(Requests().front(), std::make_pair(kSceneSelect, 0u));
    Ui_InjectKey(kUiKeyFsw12);
    const Reqs r = Requests();
    ASSERT_FALSE(r.empty());
    // the save view's rig-info question (action_save_prepare), then back to the program of before
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(31u, 1u));
    EXPECT_EQ(r[1], std::make_pair(kSceneSelect, 2u)) << "back to the program of before";
    EXPECT_EQ(get_var_rig_step(), -1);
    // a second pair does nothing until the next single press
    Ui_InjectKey(kUiKeyFsw34);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(get_var_rig_step(), -1);
}

// The outer pairs step the rig through fxcore's answers: the rig-info answer
// names the next rig, wrapping at both ends, and the selection's answer makes it current.
TEST_F(HomeKeys, OuterPairsStepTheRigThroughTheAnswersAndWrap)
{
    ApiReply_Init();
    constexpr uint32_t kPatchSelect = 26, kPatchInfo = 31;
    auto answer = [&](uint32_t cmd, std::vector<uint8_t> payload) {
        std::vector<uint8_t> m(kIpcHeaderSize + payload.size());
        IpcMessage_WriteU32(&m[0], cmd);
        IpcMessage_WriteU32(&m[4], RES);
        IpcMessage_WriteU32(&m[8], 0);
        IpcMessage_WriteU32(&m[12], static_cast<uint32_t>(payload.size()));
        std::copy(payload.begin(), payload.end(), m.begin() + kIpcHeaderSize);
        Write(IPC_CH_UI, m);
    };
    auto word = [](uint32_t v, std::vector<uint8_t> tail = {}) {
        std::vector<uint8_t> p(4);
        IpcMessage_WriteU32(p.data(), v);
        p.insert(p.end(), tail.begin(), tail.end());
        return p;
    };
    auto rigRequests = [&] {
        Reqs out;
        for (const auto& p : Requests())
            if (p.first == kPatchSelect || p.first == kPatchInfo || p.first == kPatchNameGet ||
                p.first == kPatchListGet)
                out.push_back(p);
        return out;
    };
    struct Case {
        int32_t from;
        UiKey pair;
        uint32_t to;
    };
    const Case cases[] = {{199, kUiKeyFsw34, 0}, {0, kUiKeyFsw12, 199}, {7, kUiKeyFsw34, 8}, {7, kUiKeyFsw12, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Ui_InjectKey(kUiKeyFsw1On);  // a single press ends the last pair's latch
        Ui_InjectKey(kUiKeyFsw1Off);
        set_var_rig_number(c.from);
        Requests();
        Ui_InjectKey(c.pair);
        EXPECT_EQ(rigRequests(), (Reqs{{kPatchInfo, 1}})) << "the save view asks first";
        answer(kPatchInfo, word(static_cast<uint32_t>(c.from), {1}));
        EXPECT_EQ(rigRequests(), (Reqs{{kPatchSelect, c.to}}));
        EXPECT_EQ(get_var_rig_number(), c.from) << "not before fxcore says so";
        answer(kPatchSelect, word(c.to));
        EXPECT_EQ(rigRequests(), (Reqs{{kPatchNameGet, c.to}, {kPatchListGet, c.to}}));
        EXPECT_EQ(get_var_rig_number(), static_cast<int32_t>(c.to));
    }
}

TEST_F(HomeKeys, MiddlePairOpensTheTunerAndUndoesTheSinglePress)
{
    Ui_InjectKey(kUiKeyFsw3On);  // the single press of the pair came first
    Ui_InjectKey(kUiKeyFsw3Off);
    Requests();
    Ui_InjectKey(kUiKeyFsw23);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kTuner_L);
    const Reqs r = Requests();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0].first, 32u) << "leaving Home saves first";
    // the tuner switches fxcore's tuner mode on; the program of before comes back
    EXPECT_NE(std::find(r.begin(), r.end(), std::make_pair(47u, 1u)), r.end());
    EXPECT_NE(std::find(r.begin() + 1, r.end(), std::make_pair(kSceneSelect, 1u)), r.end())
        << "back to the program of before";
}

TEST_F(HomeKeys, APairLatchesTheLooperAndOtherPairsUntilTheNextSinglePress)
{
    set_var_footswitch_function_1(3);  // footswitch 1 opens the looper at its release
    Ui_InjectKey(kUiKeyFsw12);
    Ui_FlowTick();
    EXPECT_EQ(get_var_rig_step(), -1);
    Requests();
    Ui_InjectKey(kUiKeyFsw34);  // a second pair: nothing
    Ui_FlowTick();
    EXPECT_EQ(get_var_rig_step(), -1);
    EXPECT_TRUE(Requests().empty());
    Ui_InjectKey(kUiKeyFsw1Off);  // the pair's own release: no looper
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    Ui_InjectKey(kUiKeyFsw1On);  // the next single press ends the latch
    Ui_InjectKey(kUiKeyFsw1Off);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kLooper_L);
}


TEST_F(HomeKeys, EnteringHomeAsksForTheViewInOrder)
{
    UiChain_SetRouting(3, static_cast<uint32_t>(-1), 2);  // kept for Home
    UiRecord_Clear();
    set_var_cursor_pos(2);
    set_var_menu_value_edit(1);  // a rig menu row left in editing
    action_home_enter();
    EXPECT_EQ(get_var_menu_value_edit(), 0);
    const Reqs r = Requests();
    std::vector<uint32_t> cmds;
    for (const auto& p : r)
        cmds.push_back(p.first);
    // the unit list, names and list, the four footswitches' modes, the on/off assignment
    EXPECT_EQ(cmds, (std::vector<uint32_t>{kUnitList, kPatchNameGet, kPatchListGet, kSlotModeGet, kSlotModeGet,
                                           kSlotModeGet, kSlotModeGet, kOnOffAssign, kAutoSaveGet}));
    EXPECT_TRUE(lv_obj_has_flag(Ui_Object(kUiSlot_save_dummy_9), LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(get_var_cursor_pos(), 1) << "a cursor on the hidden save button snaps back";
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Split Point Required")) << "the pending warning shows";
    EXPECT_EQ(UiChain_PendingWarning(), 0u);
    Ui_ClosePopup(1);
}

TEST_F(HomeKeys, PanelButtonOnTheCurrentProgramsBox)
{
    set_var_cursor_visible(1);
    set_var_cursor_pos(18);  // footswitch 2 = program 1, the current one
    action_home_push();
    Reqs r = Requests();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(kPress, 1u));
    EXPECT_EQ(r[1], std::make_pair(kUnitList, 7u));
    action_home_push_release();
    r = Requests();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(kRelease, 1u));
    // the hidden cursor is shown by the first push, nothing sent
    set_var_cursor_visible(0);
    action_home_push();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(get_var_cursor_visible(), 1);
}

// The encoder as the Main task turns it (the steps into encoder_delta, then
// its key into the flow): the Home cursor moves over the ring, and the push
// acts on the unit it is on.
TEST_F(HomeKeys, TheEncoderMovesTheHomeCursorAndThePushOpensTheFocusedUnit)
{
    ASSERT_EQ(get_var_ui_mode(), 0);
    ASSERT_FALSE(Ui_SaveButtonShown());
    UiUnitList list = {};
    list.category[2] = 3;
    UiChain_ApplyUnitList(&list, 14);
    Ui_HookHomeSlots();
    set_var_cursor_visible(0);
    set_var_cursor_pos(3);
    struct Turn {
        int32_t steps;
        uint32_t afterMs;
        int32_t pos;
        const char* what;
    };
    // the ring with the save button hidden: 0, 1, 3 .. 20
    const Turn turns[] = {
        {1, 100, 3, "the first turn only shows the cursor"},
        {1, 40, 4, "one step"},
        {1, 10, 4, "a single step within 30 ms is dropped"},
        {-1, 10, 4, "either way"},
        {3, 10, 7, "larger steps are not"},
        {-9, 40, 0, "and stop at the ring's start"},
        {-1, 40, 20, "a single step wraps"},
        {1, 40, 0, "both ways"},
        {1, 40, 1, "over the rig name"},
        {1, 40, 3, "past the hidden save button"},
        {2, 40, 5, "onto unit 2"},
    };
    for (const Turn& t : turns) {
        g_ms += t.afterMs;
        ASSERT_EQ(SimKernel_Advance(t.afterMs), 0);  // the step guard's clock
        set_var_encoder_delta(get_var_encoder_delta() + t.steps);
        Ui_InjectKey(kUiKeyEncoder);
        EXPECT_EQ(get_var_cursor_visible(), 1) << t.what;
        EXPECT_EQ(get_var_cursor_pos(), t.pos) << t.what;
        EXPECT_EQ(get_var_encoder_delta(), 0) << t.what;
        EXPECT_EQ(get_var_encoder_accum(), 0) << t.what;
    }
    Requests();
    Ui_InjectKey(kUiKeyButtonOn);
    EXPECT_TRUE(Requests().empty()) << "a unit opens at the release";
    Ui_InjectKey(kUiKeyButtonOff);
    const Reqs r = Requests();
    ASSERT_GE(r.size(), 1u);
    EXPECT_EQ(r[0], std::make_pair(17u, 2u)) << "UnitTypeGet of unit 2";
    EXPECT_EQ(get_var_edit_slot(), 2);
}

TEST_F(HomeKeys, FootswitchPopupClosesIntoTheCursor)
{
    set_var_fsw_popup_index(2);
    action_fsw_popup_open();
    EXPECT_EQ(get_var_cursor_pos(), 240);
    EXPECT_EQ(get_var_assign_footswitch(), 2);
    set_var_cursor_visible(1);
    Ui_HomeFocusStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 241);
    action_fsw_popup_close();
    EXPECT_EQ(get_var_fsw_popup_index(), -1);
    EXPECT_EQ(get_var_cursor_pos(), 19);
}

TEST_F(HomeKeys, ChainChangesReturnToHome)
{
    // the editor: back at the first 10 ms tick
    Flow_LoadScreen(kEdit_Parameter_L + 1);
    Ui_FlowTick();
    ASSERT_EQ(get_var_ui_mode(), 1);
    lv_obj_t* top = lv_display_get_layer_top(disp_[1]);
    const uint32_t layers = lv_obj_get_child_count(top);
    Ui_EditReturnHomeArm();
    EXPECT_EQ(lv_obj_get_child_count(top), layers + 1) << "the blank overlay covers the screens";
    g_ms += 10;
    lv_timer_handler();
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 0);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(lv_obj_get_child_count(top), layers) << "and ends at the return";
    // the assignment screens: asynchronously, and only while still open
    for (const int32_t screen : {kOnOff_Control_L, kStomp_Assign_L}) {
        Flow_LoadScreen(screen + 1);
        Ui_FlowTick();
        const int32_t mode = get_var_ui_mode();
        ASSERT_TRUE(mode == 4 || mode == 5) << mode;
        Ui_AssignReturnHomeAsync();
        EXPECT_EQ(get_var_ui_mode(), mode);
        lv_timer_handler();
        Ui_FlowTick();
        EXPECT_EQ(get_var_ui_mode(), 0) << mode;
        Flow_LoadScreen(screen + 1);
        Ui_FlowTick();
        Ui_AssignReturnHomeAsync();
        set_var_ui_mode(6);  // left for the rig menu before the call ran
        lv_timer_handler();
        EXPECT_EQ(get_var_ui_mode(), 6) << mode;
    }
    // the effect list: asynchronously, not once the user has left
    Flow_LoadScreen(kType_Change_L + 1);
    Ui_FlowTick();
    ASSERT_EQ(get_var_ui_mode(), 2);
    Ui_TypeListReturnHomeAsync();
    EXPECT_EQ(get_var_ui_mode(), 2);
    lv_timer_handler();
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 0);
    Flow_LoadScreen(kType_Change_L + 1);
    Ui_FlowTick();
    Ui_TypeListReturnHomeAsync();
    set_var_ui_mode(7);  // the user went on to another view
    lv_timer_handler();
    EXPECT_EQ(get_var_ui_mode(), 7);
}

// The label's scroll starts 1280 ms after it is shown (the active template);
// a stopped one has the template that never starts.
bool Scrolls(const char* name)
{
    lv_obj_t* l = UiHome_Object(name);
    EXPECT_NE(l, nullptr) << name;
    const lv_anim_t* a = l ? lv_obj_get_style_anim(l, 0) : nullptr;
    return a && lv_anim_get_delay(a) == 1280 && lv_label_get_long_mode(l) == LV_LABEL_LONG_SCROLL_CIRCULAR;
}

std::string Scrolling()
{
    std::string s;
    for (int k = 1; k <= 4; ++k)
        s += Scrolls(("home_scene" + std::to_string(k) + "__label_scene").c_str()) ? '1' : '0';
    return s;
}

TEST_F(HomeKeys, OnlyOneProgramLabelScrollsAndTheRigNameOnAClick)
{
    lv_obj_t* label1 = UiHome_Object("home_scene1__label_scene");
    lv_obj_t* rig = UiHome_Object("stageview_r__label_rig_name_2");
    ASSERT_NE(label1, nullptr);
    ASSERT_NE(rig, nullptr);
    const uint32_t events = lv_obj_get_event_count(label1), rigEvents = lv_obj_get_event_count(rig);
    Ui_MarkActiveScene(1);
    action_home_enter();
    EXPECT_EQ(Scrolling(), "0000") << "entering Home stops all four";
    EXPECT_FALSE(Scrolls("stageview_r__label_rig_name_2"));
    EXPECT_TRUE(lv_obj_has_flag(rig, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_TRUE(lv_obj_has_flag(rig, LV_OBJ_FLAG_GESTURE_BUBBLE));
    action_home_enter();
    // Home_L's load entered Home already: the labels stay hooked once
    EXPECT_EQ(lv_obj_get_event_count(label1), events);
    EXPECT_EQ(lv_obj_get_event_count(rig), rigEvents);

    Ui_MarkActiveScene(2);  // the scene-select answer
    EXPECT_EQ(Scrolling(), "0010");
    Ui_MarkActiveScene(4);
    EXPECT_EQ(Scrolling(), "0010") << "no label 4";
    lv_obj_send_event(label1, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(Scrolling(), "1000");
    Ui_InjectKey(kUiKeyFsw4On);  // choosing program 3 lets its label scroll
    Ui_InjectKey(kUiKeyFsw4Off);
    EXPECT_EQ(Scrolling(), "0001");

    lv_obj_send_event(rig, LV_EVENT_CLICKED, nullptr);
    EXPECT_TRUE(Scrolls("stageview_r__label_rig_name_2"));
    set_var_rig_name("Another rig");  // a new name stops it
    EXPECT_FALSE(Scrolls("stageview_r__label_rig_name_2"));
    lv_obj_send_event(rig, LV_EVENT_CLICKED, nullptr);
    set_var_stage_view_shown(1);  // the stage view stops them all
    EXPECT_FALSE(Scrolls("stageview_r__label_rig_name_2"));
    EXPECT_EQ(Scrolling(), "0000");

    // the assignment screens' labels become the ones in use
    Ui_ScreenSet()->tables->create[kOnOff_Control_L]();
    Ui_ScreenSet()->tables->create[kOnOff_Control_R]();
    Ui_HookProgramLabels(1);
    Ui_MarkActiveScene(3);
    EXPECT_TRUE(Scrolls("onf_scene4__label_scene"));
    EXPECT_FALSE(Scrolls("onf_scene1__label_scene"));
    EXPECT_EQ(Scrolling(), "0000") << "Home's labels are not touched";
    lv_obj_send_event(UiHome_Object("onf_scene2__label_scene"), LV_EVENT_CLICKED, nullptr);
    EXPECT_TRUE(Scrolls("onf_scene2__label_scene"));
    EXPECT_FALSE(Scrolls("onf_scene4__label_scene"));
}

TEST_F(HomeKeys, TouchedObjectsNameTheirFootswitch)
{
    // as the GUI port asks it (its own declaration takes a plain pointer)
    lv_obj_t* label = UiHome_Object("home_scene3__label_scene");
    lv_obj_t* stage = UiHome_Object("stageview_r__stage_view_item_2__label");
    lv_obj_t* unit = UiHome_Object("fx02_1__panel_fxbox_dummy");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(Ui_FootswitchOfObject(label), 2);
    EXPECT_EQ(Ui_FootswitchOfObject(stage), 3);
    EXPECT_EQ(Ui_FootswitchOfObject(unit), -1);
    EXPECT_EQ(Ui_FootswitchOfObject(static_cast<lv_obj_t*>(nullptr)), -1);
}

TEST_F(HomeKeys, AHomeUnitBoxOpensItsUnitOnce)
{
    UiUnitList list = {};
    list.category[2] = 3;
    UiChain_ApplyUnitList(&list, 14);
    lv_obj_t* box = UiHome_Object("fx03_1__panel_fxbox_dummy");
    ASSERT_NE(box, nullptr);
    const uint32_t events = lv_obj_get_event_count(box);
    Ui_HookHomeSlots();
    Ui_HookHomeSlots();
    EXPECT_EQ(lv_obj_get_event_count(box), events + 1);
    Requests();
    lv_obj_send_event(box, LV_EVENT_SHORT_CLICKED, nullptr);
    const Reqs r = Requests();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], std::make_pair(17u, 2u)) << "UnitTypeGet";
    EXPECT_EQ(r[1], std::make_pair(25u, 2u)) << "UnitInfoGet";
    EXPECT_EQ(r[2].first, 255u) << "EffectImage";
    EXPECT_EQ(get_var_edit_slot(), 2);
}

// A tap on a unit right after the chain moved: the flow opens the editor, and
// it goes back to Home at its first 10 ms tick. A countdown armed on Home is
// stopped by the next open with nothing changed, whose editor stays.
TEST_F(HomeKeys, ATapRightAfterAChainMoveLeavesTheEditorAgain)
{
    Ui_EditResetForTest();
    UiUnitList list = {};
    list.category[2] = 3;
    UiChain_ApplyUnitList(&list, 14);
    Ui_HookHomeSlots();
    lv_obj_t* box = UiHome_Object("fx03_1__panel_fxbox_dummy");
    ASSERT_NE(box, nullptr);
    int32_t highest = 0;
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            g_ms += 10;
            lv_timer_handler();
            Ui_FlowTick();
            highest = std::max(highest, get_var_ui_mode());
        }
    };

    lv_obj_send_event(box, LV_EVENT_SHORT_CLICKED, nullptr);  // opens after 250 ms
    Ui_NoteChainMoved();
    ticks(40);
    EXPECT_EQ(highest, 1) << "the editor was shown";
    EXPECT_EQ(get_var_ui_mode(), 0);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");

    // an open of an empty unit arms it on Home; a tap 20 ms later opens unit 2
    set_var_edit_slot(5);
    action_edit_enter();
    ticks(2);
    ASSERT_EQ(get_var_ui_mode(), 0);
    lv_obj_send_event(box, LV_EVENT_SHORT_CLICKED, nullptr);
    ticks(60);
    EXPECT_EQ(get_var_ui_mode(), 1);
    EXPECT_EQ(get_var_edit_slot(), 2);
    EXPECT_STREQ(get_var_right_screen_name(), "Edit_Parameter_R");
}

// A finger on the left panel.
struct Finger {
    bool down;
    int32_t x, y;
} g_finger;
void ReadFinger(lv_indev_t*, lv_indev_data_t* d)
{
    d->state = g_finger.down ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
    d->point = {g_finger.x, g_finger.y};
}

class HomeSwipes : public HomeKeys {
protected:
    void SetUp() override
    {
        HomeKeys::SetUp();
        finger_ = lv_indev_create();
        lv_indev_set_type(finger_, LV_INDEV_TYPE_POINTER);
        lv_indev_set_read_cb(finger_, ReadFinger);
        lv_indev_set_display(finger_, disp_[0]);
        g_finger = {};
    }
    void Run(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            ++g_ms;
            lv_timer_handler();
        }
    }
    // A quick stroke of (dx, dy) from the middle of the panel; the flow runs
    // its gesture handler at once.
    void Swipe(int32_t dx, int32_t dy)
    {
        g_finger = {true, 160, 120};
        Run(40);
        for (int32_t k = 1; k <= 5; ++k) {
            g_finger.x = 160 + dx * k / 5;
            g_finger.y = 120 + dy * k / 5;
            Run(34);
        }
        g_finger.down = false;
        Run(34);
        Ui_FlowTick();
    }
    static int32_t Y(int32_t slot) { return lv_obj_get_y(Ui_Object(slot)); }
    // Runs the animations for ms, returning the lowest and highest y of stageview_l.
    std::pair<int32_t, int32_t> Track(uint32_t ms)
    {
        std::pair<int32_t, int32_t> r{Y(kUiSlot_stageview_l), Y(kUiSlot_stageview_l)};
        for (uint32_t i = 0; i < ms; ++i) {
            Run(1);
            r.first = std::min(r.first, Y(kUiSlot_stageview_l));
            r.second = std::max(r.second, Y(kUiSlot_stageview_l));
        }
        return r;
    }
    lv_indev_t* finger_ = nullptr;
};

TEST_F(HomeSwipes, UpAndDownMoveBothStageViewsAndMenuBarsSidewaysNothing)
{
    const int32_t moved[] = {kUiSlot_stageview_l, kUiSlot_stageview_r, kUiSlot_menu_bar_l, kUiSlot_menu_bar_r};
    const int32_t rest[] = {240, 240, 196, 196};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Y(moved[i]), rest[i]) << i;
    Swipe(-120, 0);  // left and right change nothing
    Swipe(120, 0);
    Run(300);
    EXPECT_EQ(get_var_stage_view_shown(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Y(moved[i]), rest[i]) << i;

    Swipe(0, -120);
    EXPECT_EQ(get_var_stage_view_shown(), 1);
    const auto up = Track(110);  // 100 ms up
    EXPECT_LT(up.first, 0) << "the overshoot path passes its end";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Y(moved[i]), 0) << i;
    EXPECT_FALSE(lv_obj_has_flag(Ui_Object(kUiSlot_fx01_1), LV_OBJ_FLAG_HIDDEN));
    Run(45);  // 150 ms after it came in the covered boxes hide
    EXPECT_TRUE(lv_obj_has_flag(Ui_Object(kUiSlot_fx01_1), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(Ui_Object(kUiSlot_home_scene4), LV_OBJ_FLAG_HIDDEN));
    Swipe(0, -120);  // up again: nothing
    Run(200);
    EXPECT_EQ(Y(kUiSlot_stageview_l), 0);

    Swipe(0, 120);
    EXPECT_EQ(get_var_stage_view_shown(), 0);
    EXPECT_FALSE(lv_obj_has_flag(Ui_Object(kUiSlot_fx01_1), LV_OBJ_FLAG_HIDDEN)) << "shown at once";
    const auto down = Track(110);
    EXPECT_NE(Y(kUiSlot_stageview_l), 240) << "200 ms down: still moving";
    const auto rest2 = Track(100);
    EXPECT_GT(std::max(down.second, rest2.second), 240);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Y(moved[i]), rest[i]) << i;
}

}  // namespace
