// The looper screens on both panels: footswitch keys and the panel's
// controls send looper operations, fxcore's notifications (given straight to
// the link callbacks) drive the state symbol, colours and main LED, and the
// settings rows with their rules.
#include <string>

#include "support/panel/edit_fixture.h"
#include "support/panel/popup_text.h"

#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/looper/looper.h"
#include "panelfw/Core/ipc_req.h"
#include "platform/lvgl/host/lv_host.h"

namespace {
// Holds what the replaced LED function last received. calls tells "never called" apart from
// "called with colour 0", which the test of the LED away from the looper screens needs.
struct MainLed {
    int calls;
    uint32_t colour;
} g_led;
}  // namespace

// Linker wrapping (--wrap) sends calls of Led_SetMain(unsigned, unsigned, unsigned) here. The name
// carries the mangled signature, jjj for three unsigned ints, so a change of the parameters needs
// a new name here; extern "C" keeps it from being mangled a second time.
extern "C" void __wrap__Z11Led_SetMainjjj(uint32_t, uint32_t, uint32_t colour)
{
    ++g_led.calls;
    g_led.colour = colour;
}

namespace {

// Bit 8 of the state word says a loop is kept, while the low bits give the state: 0x102 is playing
// with a loop, 0x100 is stopped with one, and 0 is stopped and empty.
constexpr uint32_t kHasLoop = 0x100;

class LooperTest : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        // Forgets the settings an earlier test left behind. With all three known, opening the
        // looper would ask only for its state, and a test that expects the reads would depend on
        // the test order.
        Looper_ResetForTest();
        static bool registered = false;  // the link keeps its listeners for the run
        if (!registered) {
            Looper_RegisterCallbacks();
            registered = true;
        }
        g_UiKeypad.keypad = Ui_CreateKeypad();
        lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
        g_led = {};
    }
    void TearDown() override
    {
        // The base goes first and takes the LVGL objects with it. The two Forget calls then drop
        // what the GUI and popup code still remember, so the next test does not meet an overlay
        // left up here.
        EditFixture::TearDown();
        Gui_Forget();
        Ui_PopupForget();
    }
    // Runs three rounds of flow, clock and LVGL, 30 ms of virtual time in all, so that a variable
    // set by a callback reaches the widgets before a test reads them. Count these 30 ms when
    // adding timing checks.
    void Tick()
    {
        for (int k = 0; k < 3; ++k) {
            Ui_FlowTick();
            Advance(10);
            lv_timer_handler();
        }
    }
    // The looper pair as a footswitch opens it, from ui_mode `from`.
    void Open(int32_t from, bool answer = true)
    {
        // The mode must be set before the screens load: entering the looper saves it as
        // prev_ui_mode, which decides where Close returns, and then changes ui_mode to 14.
        set_var_ui_mode(from);
        set_var_right_screen_name("Looper_R");
        // A new screen belongs to LVGL's default display, so the default is switched for the right
        // panel and put back to the left one, which the rest of the test relies on.
        lv_display_set_default(disp[1]);
        // Flow_LoadScreen counts screens from 1 while the kLooper constants count from 0, hence
        // the + 1. Flow_CurrentScreen is compared with the plain constants.
        Flow_LoadScreen(kLooper_R + 1);
        lv_display_set_default(disp[0]);
        Flow_LoadScreen(kLooper_L + 1);
        Tick();
        if (answer)
            Answer(0, 80, 0);
    }
    // fxcore's answers to the three settings reads.
    void Answer(uint32_t time, uint32_t level, uint32_t stop)
    {
        // Listener 33 carries the time, 35 the level and 34 the stop mode, so the ids do not
        // follow the order of the parameters.
        Api_NotifyListeners(33, time);
        Api_NotifyListeners(35, level);
        Api_NotifyListeners(34, stop);
        Tick();
    }
    void GoHome()
    {
        set_var_right_screen_name("Home_R");
        lv_display_set_default(disp[1]);
        Flow_LoadScreen(kHome_R + 1);
        lv_display_set_default(disp[0]);
        Flow_LoadScreen(kHome_L + 1);
        Tick();
    }
    // Plays fxcore's side: the word goes straight to the registered callback, then the screens
    // catch up. Tests that must see the callback's effect alone call it without this helper.
    void State(uint32_t word)
    {
        Api_LooperStateCallback()(word);
        Tick();
    }
    // The operations of the LooperControl requests sent (and forgets all).
    std::vector<uint32_t> Ops()
    {
        std::vector<uint32_t> ops;
        // Take empties the whole list, so requests of other kinds are lost too; a test that wants
        // them must take them before calling this. A LooperControl request without payload shows
        // as 99 instead of reading an empty vector.
        for (const SentRequest& r : Take())
            if (r.cmd == IPC_CMD_LooperControl)
                ops.push_back(r.words.empty() ? 99u : r.words[0]);
        return ops;
    }
    // The looper's and its settings' commands sent (and forgets all).
    std::vector<uint32_t> LooperCmds()
    {
        std::vector<uint32_t> cmds;
        for (const SentRequest& r : Take())
            if ((r.cmd >= 96 && r.cmd <= 104) || r.cmd == IPC_CMD_LooperControl || r.cmd == IPC_CMD_LooperStateGet)
                cmds.push_back(r.cmd);
        return cmds;
    }
    std::string Symbol() { return lv_label_get_text(Ui_ObjectNamed("label_looper_status")); }
    uint32_t Arc(lv_part_t part)
    {
        // lv_color_to_u32 fills the top byte with 0xFF; the mask removes it, so 0xFF636366
        // compares equal to 0x636366.
        return lv_color_to_u32(lv_obj_get_style_arc_color(Ui_ObjectNamed("looper_status_bar"), part)) & 0xFFFFFF;
    }
};

// The panel only sends operations, and what it shows follows the state word that comes back. Each
// step therefore presses a key, checks the request, and only then delivers the new state.
TEST_F(LooperTest, FootswitchesRecordPlayAndStopWithRingAndLed)
{
    Open(0);
    EXPECT_EQ(get_var_ui_mode(), 14);
    State(0);
    EXPECT_EQ(Symbol(), "\xE2\x96\xA0");
    EXPECT_EQ(Arc(LV_PART_MAIN), 0x636366u);
    struct Step {
        uint32_t key, op, word;
        const char* symbol;
        uint32_t ring, background, led;
    };
    // Footswitch 1 sends operation 0 in all of its three steps; whether that means record, play or
    // overdub shows only in the answer. The last word, 0x100, turns the ring white over a green
    // background, unlike the grey one seen for 0.
    const Step steps[] = {
        {kUiKeyFsw1On, 0, 1, "\xE2\x97\x8F", 0xFF383C, 0x636366, 3},                 // records: red
        {kUiKeyFsw1On, 0, kHasLoop | 2, "\xE2\x96\xB6", 0x34C759, 0x1A632C, 4},      // plays: green
        {kUiKeyFsw1On, 0, kHasLoop | 3, "\xE2\x97\x8F", 0xFF8D28, 0x804614, 5},      // overdubs: orange
        {kUiKeyFsw2On, 1, kHasLoop | 0, "\xE2\x96\xA0", 0xFFFFFF, 0x1A632C, 0},      // stops, loop kept
    };
    for (const Step& s : steps) {
        // Drops whatever opening the screen or the previous step sent, so Ops sees this key's
        // request alone.
        Take();
        Ui_InjectKey(s.key);
        EXPECT_EQ(Ops(), std::vector<uint32_t>{s.op}) << s.symbol;
        State(s.word);
        EXPECT_EQ(Symbol(), s.symbol);
        EXPECT_EQ(Arc(LV_PART_INDICATOR), s.ring) << s.symbol;
        EXPECT_EQ(Arc(LV_PART_MAIN), s.background) << s.symbol;
        EXPECT_EQ(g_led.colour, s.led) << s.symbol;
    }
    // footswitch 3 the undo switch, the flag names box 3; progress fills the ring
    Ui_InjectKey(kUiKeyFsw3On);
    EXPECT_EQ(Ops(), std::vector<uint32_t>{3});
    Api_LooperFlagCallback()(1);
    Api_LooperProgressCallback()(40);
    Tick();
    EXPECT_STREQ(lv_label_get_text(Ui_ObjectNamed("looper_func3__label_func_name")), "Redo");
    EXPECT_EQ(lv_arc_get_value(Ui_ObjectNamed("looper_status_bar")), 40);
    State(0);  // stopped: the position goes
    EXPECT_EQ(get_var_looper_position(), 0);
    // away from the screens the LED is left alone
    set_var_ui_mode(0);
    g_led = {};
    // The callback is called directly, without a Tick, after the LED record was cleared. The
    // display state still has to follow to 1 although the LED is not touched.
    Api_LooperStateCallback()(1);
    EXPECT_EQ(g_led.calls, 0);
    EXPECT_EQ(get_var_looper_display_state(), 1);
}

// States 4 and 5 exist only on the panel: fxcore keeps reporting 2 until the loop has ended. With
// stop mode 1 the display goes 2, then 5 on the key, stays 5 on a repeated 0x102, and drops to 0
// on 0x100.
TEST_F(LooperTest, StopAtEndOrFadeShowsItsSymbolUntilTheLooperLeavesPlay)
{
    const struct {
        uint32_t stopMode;
        int32_t shown;
        const char* symbol;
    } cases[] = {{1, 5, "End"}, {2, 4, "Fade"}, {0, 2, "\xE2\x96\xB6"}};
    for (const auto& c : cases) {
        Looper_ResetForTest();
        Open(0, false);
        Answer(0, 80, c.stopMode);
        State(kHasLoop | 2);
        Take();
        Ui_InjectKey(kUiKeyFsw2On);
        EXPECT_EQ(Ops(), std::vector<uint32_t>{1});
        Tick();
        EXPECT_EQ(get_var_looper_display_state(), c.shown) << c.stopMode;
        EXPECT_EQ(Symbol(), c.symbol);
        State(kHasLoop | 2);  // still playing to the end
        EXPECT_EQ(get_var_looper_display_state(), c.shown);
        State(kHasLoop | 0);
        EXPECT_EQ(get_var_looper_display_state(), 0) << c.stopMode;
    }
    // not while stopped: nothing to wait for
    Looper_ResetForTest();
    Open(0, false);
    // Stop mode 1 would make the panel wait if the looper were playing, so the stopped state is
    // the only reason the display stays at 0.
    Answer(0, 80, 1);
    State(0);
    action_looper_op1();
    EXPECT_EQ(get_var_looper_display_state(), 0);
}

TEST_F(LooperTest, CloseReturnsWhereTheLooperWasOpened)
{
    // Only ui_mode 6, the rig menu, is returned to. Mode 7, the system menu, leads Home just as
    // mode 0 does.
    const struct {
        int32_t from;
        int32_t screen;
    } cases[] = {{6, kRig_Menu_L}, {0, kHome_L}, {7, kHome_L}};
    for (const auto& c : cases) {
        Open(c.from);
        ASSERT_EQ(Flow_CurrentScreen(), kLooper_L);
        EXPECT_EQ(get_var_prev_ui_mode(), c.from);
        lv_obj_send_event(Ui_ObjectNamed("close_dummy_10"), LV_EVENT_CLICKED, nullptr);
        Tick();
        EXPECT_EQ(Flow_CurrentScreen(), c.screen) << c.from;
    }
}

TEST_F(LooperTest, TimeRowRefusedWhileALoopIsRecorded)
{
    Open(0);
    State(kHasLoop | 2);
    Take();
    // Rows are numbered 0 time, 1 level and 2 stop mode. The refusal must leave the shown text
    // alone as well as send nothing.
    Looper_SetRow(0, 8);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Clear the loop to change Time."));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Looper Time"));
    EXPECT_STREQ(get_var_looper_time_text(), "Free");
    Ui_ClosePopup(1);
    // the other rows still go
    Looper_SetRow(1, 50);
    std::vector<SentRequest> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 102u);
    EXPECT_EQ(sent[0].words, std::vector<uint32_t>{50});
    // cleared: the change is sent and shown
    State(0);
    Looper_SetRow(0, 8);
    sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 96u);
    EXPECT_EQ(sent[0].words, std::vector<uint32_t>{8});
    EXPECT_STREQ(get_var_looper_time_text(), "x8");
    Looper_SetRow(0, 8);  // unchanged: nothing
    // Two calls but one request: the repeated 8 is dropped and 99 goes out as 64, the upper end of
    // the range.
    Looper_SetRow(0, 99);  // clamped to 64
    sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].words, std::vector<uint32_t>{64});
}

TEST_F(LooperTest, ValueTexts)
{
    const struct {
        int32_t row, value;
        const char* text;
    } cases[] = {{0, 0, "Free"}, {0, 8, "x8"},   {0, 64, "x64"},  {1, 80, "80"},
                 {1, 0, "0"},    {2, 0, "Quick"}, {2, 1, "End"},  {2, 2, "Fade"}};
    char buf[24];
    for (const auto& c : cases)
        EXPECT_STREQ(Looper_ValueText(c.row, c.value, buf, sizeof buf), c.text) << c.row << " " << c.value;
    // a notified value is clamped and shown with its text
    Open(0);
    // The level of 200 lies past the range and must show as 100, so notified values are clamped as
    // well as those set from the panel.
    Answer(8, 200, 2);
    EXPECT_STREQ(get_var_looper_time_text(), "x8");
    EXPECT_EQ(get_var_looper_volume_value(), 100);
    EXPECT_STREQ(get_var_looper_stop_mode_text(), "Fade");
}

// With the first tap at 0 ms, the level is tapped at 100, 400 and 500 ms. The first pair is on
// different rows, the second is 300 ms apart, and only the last pair, 100 ms apart, counts as a
// double tap.
TEST_F(LooperTest, DoubleTapOnTheLevelSetsEighty)
{
    Open(0, false);
    // The level starts at 50 because setting a row to the value it already has sends nothing; from
    // 80 a double tap could not be seen.
    Answer(0, 50, 0);
    Take();
    lv_obj_t* level = Ui_ObjectNamed("looper_param2__slider");
    lv_obj_t* time = Ui_ObjectNamed("looper_param1__slider");
    ASSERT_NE(level, nullptr);
    // taps on different rows, and taps too far apart, do nothing
    lv_obj_send_event(time, LV_EVENT_SHORT_CLICKED, nullptr);
    Advance(100);
    lv_obj_send_event(level, LV_EVENT_SHORT_CLICKED, nullptr);
    Advance(300);
    lv_obj_send_event(level, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_TRUE(Take().empty());
    Advance(100);
    lv_obj_send_event(level, LV_EVENT_SHORT_CLICKED, nullptr);
    std::vector<SentRequest> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 102u);
    EXPECT_EQ(sent[0].words, std::vector<uint32_t>{80});
    EXPECT_STREQ(get_var_looper_volume_text(), "80");
}

TEST_F(LooperTest, ClearShowsItsToastOnlyWithALoop)
{
    Open(0);
    // The word lacks the loop bit, so the clear operation is still sent but no toast appears. With
    // 0x102 the same key gives both.
    State(1);  // recording, nothing kept yet
    Take();
    Ui_InjectKey(kUiKeyFsw2Long);
    EXPECT_EQ(Ops(), std::vector<uint32_t>{2});
    EXPECT_FALSE(PopupSays(Ui_ToastBox(0), "Cleared"));
    State(kHasLoop | 2);
    Ui_InjectKey(kUiKeyFsw2Long);
    EXPECT_EQ(Ops(), std::vector<uint32_t>{2});
    EXPECT_TRUE(PopupSays(Ui_ToastBox(0), "Cleared"));
}

TEST_F(LooperTest, RowsAppearOnceTheThreeValuesAreIn)
{
    Open(0, false);
    // The order is part of the check: the state is asked first, then the three settings.
    EXPECT_EQ(LooperCmds(), (std::vector<uint32_t>{IPC_CMD_LooperStateGet, 97, 103, 100}));
    EXPECT_EQ(get_var_looper_rows_ready(), 0);
    EXPECT_TRUE(lv_obj_has_flag(Ui_ObjectNamed("looper_param1"), LV_OBJ_FLAG_HIDDEN));
    Api_NotifyListeners(33, 4);
    Api_NotifyListeners(34, 1);
    Tick();
    EXPECT_EQ(get_var_looper_rows_ready(), 0);
    Api_NotifyListeners(35, 70);
    Tick();
    EXPECT_EQ(get_var_looper_rows_ready(), 1);
    EXPECT_FALSE(lv_obj_has_flag(Ui_ObjectNamed("looper_param1"), LV_OBJ_FLAG_HIDDEN));
    // known values: the next entry shows them at once and asks only the state
    GoHome();
    // Empties the list so that the next check sees only the requests of the second entry.
    Take();
    Open(0, false);
    EXPECT_EQ(LooperCmds(), std::vector<uint32_t>{IPC_CMD_LooperStateGet});
    EXPECT_EQ(get_var_looper_rows_ready(), 1);
    EXPECT_STREQ(get_var_looper_time_text(), "x4");
    EXPECT_EQ(get_var_looper_volume_value(), 70);
    // a factory reset forgets them
    Looper_ResetCache();
    GoHome();
    Open(0, false);
    EXPECT_EQ(get_var_looper_rows_ready(), 0);
}

TEST_F(LooperTest, EncoderAndPanelButtonWalkTheCursorAndEditRows)
{
    Open(0);
    State(kHasLoop | 2);
    Take();
    // the first turn shows the cursor where it is; a press edits the row under it
    set_var_cursor_pos(1);
    Ui_InjectKey(kUiKeyEncoder);
    EXPECT_EQ(get_var_cursor_visible(), 1);
    EXPECT_EQ(get_var_looper_cursor_row(), 1);
    Ui_InjectKey(kUiKeyButtonOn);
    EXPECT_EQ(get_var_looper_edit_row(), 1);
    // The level was answered as 80 on opening, so five steps down must send 75. The recorded loop
    // does not block this row, only the time row.
    set_var_encoder_delta(-5);
    action_looper_encoder();
    std::vector<SentRequest> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 102u);
    EXPECT_EQ(sent[0].words, std::vector<uint32_t>{75});
    Ui_InjectKey(kUiKeyButtonOn);  // editing ends
    EXPECT_EQ(get_var_looper_edit_row(), -1);
    // Ending the edit leaves the cursor hidden, so this press only brings it back and does not
    // start another edit.
    Ui_InjectKey(kUiKeyButtonOn);  // the cursor shows again
    EXPECT_EQ(get_var_cursor_visible(), 1);
    // the buttons by cursor position: 3 record/play, 4 stop, 5 undo; held on 4 clears
    const struct {
        int32_t pos;
        uint32_t op;
    } cases[] = {{3, 0}, {4, 1}, {5, 3}};
    for (const auto& c : cases) {
        set_var_cursor_pos(c.pos);
        // A second of virtual time separates the presses, so no time window can join one to the
        // one before.
        Advance(1000);
        Ui_InjectKey(kUiKeyButtonOn);
        EXPECT_EQ(Ops(), std::vector<uint32_t>{c.op}) << c.pos;
    }
    set_var_cursor_pos(4);
    action_looper_long_press();
    EXPECT_EQ(Ops(), std::vector<uint32_t>{2});
    set_var_cursor_pos(3);
    // Holding has a meaning only on position 4; on record/play it must send nothing, not even the
    // operation of a short press.
    action_looper_long_press();
    EXPECT_TRUE(Ops().empty());
    // a click on a box moves the cursor there
    lv_obj_send_event(Ui_ObjectNamed("looper_func3__bg_1"), LV_EVENT_CLICKED, nullptr);
    Tick();
    EXPECT_EQ(get_var_cursor_pos(), 5);
    EXPECT_EQ(Ops(), std::vector<uint32_t>{3});
    // 6 goes Home
    set_var_cursor_pos(6);
    Advance(1000);
    Ui_InjectKey(kUiKeyButtonOn);
    Tick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
}

TEST_F(LooperTest, MessagesOfTheLooper)
{
    // Codes 0 and 3 share one text, as do 1 and 2. The popup is closed after each case, or the one
    // left by code 0 would let code 3 pass without showing anything.
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {{0, "Looper was stopped."}, {3, "Looper was stopped."}, {1, "Looper was cleared."},
                 {2, "Looper was cleared."}};
    for (const auto& c : cases) {
        Api_LooperCommandCallback()(c.code);
        EXPECT_TRUE(PopupSays(Ui_PopupBox(), c.text)) << c.code;
        EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Looper"));
        Ui_ClosePopup(1);
        Ui_PopupApplyPending();
    }
}

// Saves both panels as pictures of a recording at progress 35. Only the symbol and the writing of
// the files are checked; the pictures are not compared with a reference.
TEST_F(LooperTest, RecordingPictures)
{
    Open(0, false);
    Answer(8, 80, 1);
    State(1);
    Api_LooperProgressCallback()(35);
    Tick();
    EXPECT_EQ(Symbol(), "\xE2\x97\x8F");
    for (int p = 0; p < 2; ++p) {
        // Brings the positions and sizes up to date before the display is drawn into the file.
        lv_obj_update_layout(lv_display_get_screen_active(disp[p]));
        const std::string path = std::string(FX_PNG_DIR) + (p ? "/Looper_R_recording.png" : "/Looper_L_recording.png");
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp[p], path.c_str())) << path;
    }
}

}  // namespace
