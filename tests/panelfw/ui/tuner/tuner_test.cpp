// The tuner screens on two displays against a peer that keeps the four tuner
// settings and answers their Set and Get with the setting's notification, as
// fxcore does; the controls come in through the keypad device.
#include <array>
#include <cstring>
#include <map>
#include <string>

#include "support/panel/edit_fixture.h"

#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/menus/system_menu.h"
#include "panelfw/ui/tuner/tuner.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"
#include "platform/flow/flow.h"
#include "platform/lvgl/host/lv_host.h"
#include "tests/support/snapshot.h"

namespace {

// Drives the tuner screens end to end and checks what they show and what they send. Requests pile
// up in the link until a test takes them with Take, which leaves them unanswered, or Answer, which
// also updates the peer's store and notifies the listeners. Tick moves the flow, both screens and
// the LVGL timers on in small time steps, while Key and Turn feed single keypad events. A test
// therefore acts, ticks, and then compares variables, objects, LED frames or the request list.
// Requests from opening a screen have to be taken before a test counts those of a later action.
constexpr uint32_t kModeSet = 47;
// Set, get, listener id of Output, Fine, Type, Flat.
struct PeerSetting {
    // A request whose command is set or get is answered by a notification on id, with the value
    // held in the store.
    uint32_t set, get, id;
};
const PeerSetting kPeer[] = {{153, 154, 18}, {156, 157, 19}, {159, 160, 20}, {162, 163, 21}};

// State of the simulated finger; it stays as set until changed, so a test holds a press simply by
// letting time pass.
struct Pointer {
    bool pressed;
    int32_t x, y;
} g_ptr;
// LVGL calls this on each poll of the pointer device, so a press shorter than the poll period
// could go unseen.
void ReadPointer(lv_indev_t*, lv_indev_data_t* d)
{
    d->point.x = g_ptr.x;
    d->point.y = g_ptr.y;
    d->state = g_ptr.pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

class TunerTest : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        Tuner_ResetForTest();
        SystemMenu_ResetForTest();
        static bool registered = false;  // the link keeps its listeners for the run
        if (!registered) {
            SystemMenu_RegisterListeners();
            registered = true;
        }
        // Start values by listener id: Output 0, Fine 440, Type 0 (Chromatic) and Flat 0. They are
        // set again for each test, so no test inherits another's edits.
        store = {{18, 0}, {19, 440}, {20, 0}, {21, 0}};
        g_UiKeypad = {};
        g_UiKeypad.keypad = Ui_CreateKeypad();
        lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
        // The touch device belongs to the right panel only, where the tuner's parameter rows and
        // their sliders are. It is polled every 10 ms, which sets how finely a test must step time
        // to make a tap.
        pointer = lv_indev_create();
        lv_indev_set_type(pointer, LV_INDEV_TYPE_POINTER);
        lv_indev_set_read_cb(pointer, ReadPointer);
        lv_indev_set_display(pointer, disp[1]);
        lv_indev_set_read_period(pointer, 10);
        g_ptr = {};
    }
    // The tuner is reset before the base fixture goes, the reverse of the order in SetUp.
    void TearDown() override
    {
        Tuner_ResetForTest();
        EditFixture::TearDown();
        Ui_PopupForget();
    }
    // Answers the settings requests sent so far; returns what was sent.
    std::vector<SentRequest> Answer(bool reply = true)
    {
        // The list is taken before any notification goes out, so requests that a listener sends in
        // reaction wait for the next call.
        std::vector<SentRequest> sent = Take();
        for (const SentRequest& m : sent)
            for (const PeerSetting& s : kPeer) {
                // A Set without a word leaves the stored value alone but still gets its
                // notification. With reply false the store follows the Sets and the screens hear
                // nothing.
                if (m.cmd == s.set && !m.words.empty())
                    store[s.id] = m.words[0];
                if (reply && (m.cmd == s.set || m.cmd == s.get))
                    Api_NotifyListeners(s.id, store[s.id]);
            }
        return sent;
    }
    // Each pass lasts 10 ms, so the default of three covers 30 ms. That is less than the needle's
    // 40 ms period, which is why tests that read the needle advance 50 ms themselves.
    void Tick(int times = 3)
    {
        for (int k = 0; k < times; ++k) {
            Ui_FlowTick();
            Ui_TickScreen(kTuner_L);
            Ui_TickScreen(kTuner_R);
            Advance(10);
            lv_timer_handler();
        }
    }
    // The tuner on both panels as the control app opens it; the peer's
    // answers held back when asked.
    void Open(bool answer = true)
    {
        // The call is followed by ticks because the asserts need the flow to have reached the
        // tuner screen. A failed ASSERT here leaves only this helper, and the calling test goes
        // on.
        Ui_TunerOnDisplays();
        Tick();
        ASSERT_EQ(Flow_CurrentScreen(), kTuner_L);
        ASSERT_EQ(get_var_ui_mode(), 13);
        // Without an answer the opening requests stay queued, so the caller can look at them and
        // send the notifications one at a time.
        if (answer)
            Answer();
        Tick(1);
    }
    // One full press and release. Reading the device directly delivers both events at once instead
    // of at its next timer poll, and the release lets the same key count again on the next call.
    // The closing flow tick lets the flow react before the test looks.
    void Key(uint32_t key)
    {
        g_UiKeypad.pendingKey = key;
        lv_indev_read(g_UiKeypad.keypad);
        g_UiKeypad.releasePending = 1;
        lv_indev_read(g_UiKeypad.keypad);
        Ui_FlowTick();
    }
    // The step count must be in place before the encoder key arrives, since the key itself carries
    // no amount. Negative steps turn backwards.
    void Turn(int32_t steps)
    {
        set_var_encoder_delta(steps);
        Key(kUiKeyEncoder);
        Advance(100);  // past the single-step limit
    }
    static int32_t Latch() { return Flow_GetGlobal(10).i; }  // the flow's tuner_latch
    // Looks at the object's own flag, not at its parents, and the named object must exist when it
    // is called.
    static bool Hidden(const char* name) { return lv_obj_has_flag(Ui_ObjectNamed(name), LV_OBJ_FLAG_HIDDEN); }
    // Collects the words of the tuner mode requests in the order sent. It goes through Answer, so
    // it also empties the queue and answers any settings request in it; a second call sees only
    // newer ones. A request without a word appears as 99, which no expected list contains.
    std::vector<uint32_t> ModeSets()
    {
        std::vector<uint32_t> v;
        for (const SentRequest& m : Answer())
            if (m.cmd == kModeSet)
                v.push_back(m.words.empty() ? 99 : m.words[0]);
        return v;
    }
    // The peer's current settings, keyed by listener id rather than by command.
    std::map<uint32_t, uint32_t> store;
    lv_indev_t* pointer = nullptr;
};

// Renders both LED frames and keeps the second. Tests compare whole frames: they note what the
// tuner produced, set the meter by hand to the expected value and expect the same bytes, so they
// need not know the frame's layout.
std::array<uint8_t, kLedFrameB> BarFrame()
{
    std::array<uint8_t, kLedFrameA> a{};
    std::array<uint8_t, kLedFrameB> b{};
    Led_Render(0, a.data(), b.data());
    return b;
}

TEST(TunerNeedle, PlacementAndMeterByReading)
{
    struct Case {
        int32_t c, rotation, x, y;
        uint32_t meter;
    };
    // The rows fit these rules: within 3 cents the needle stands upright, and outside that its
    // rotation is 2.8 times the cents rounded down, in tenths of a degree, so 4 gives 11 and -4
    // gives -12. The meter is (cents + 50) * 127 / 100 rounded down, so 25 gives 95. Beyond 50
    // cents the meter stops at 0 or 127 while the needle goes on turning, as at 70 with 196.
    const Case cases[] = {
        {-3, 0, 162, 92, 59},     {0, 0, 162, 92, 63},       {3, 0, 162, 92, 67},    {4, 11, 172, 93, 68},
        {-4, -12, 151, 93, 58},   {50, 140, 289, 112, 127},  {-50, -140, 35, 112, 0}, {25, 70, 225, 102, 95},
        {-60, -168, 9, 116, 0},   {70, 196, 339, 120, 127},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        const TunerNeedle n = Tuner_NeedleFor(k.c);
        EXPECT_EQ(n.rotation, k.rotation);
        EXPECT_EQ(n.x, k.x);
        EXPECT_EQ(n.y, k.y);
        EXPECT_EQ(n.meter, k.meter);
    }
}

TEST_F(TunerTest, NeedleMovesOnlyWithTheScreenAndTheLedShowsTheMeter)
{
    Led_EnablePolicies();
    // Removes the left screen so that the needle object can't be found and the next call has only
    // the LED to drive.
    Ui_DeleteScreenById(kTuner_L);
    ASSERT_EQ(Ui_ObjectNamed("line"), nullptr);
    Ui_TunerPlaceNeedle(50);  // no screen: nothing to move, the meter still shows
    const auto atTop = BarFrame();
    Led_SetMain(kLedMeter, 127, 4);
    EXPECT_EQ(BarFrame(), atTop);
    // A different meter value must change the frame; otherwise the equality above would prove
    // nothing.
    Led_SetMain(kLedMeter, 0, 4);
    EXPECT_NE(BarFrame(), atTop);

    Open();
    lv_obj_t* line = Ui_ObjectNamed("line");
    ASSERT_NE(line, nullptr);
    // the start: -50 cents, no note
    EXPECT_EQ(lv_obj_get_x(line), 35);
    EXPECT_EQ(lv_obj_get_y(line), 112);
    EXPECT_EQ(lv_obj_get_style_transform_rotation(line, 0), -140);
    EXPECT_STREQ(lv_label_get_text(Ui_ObjectNamed("label_tuner_note_name")), "-");
    // a reading moves the needle at the next 40 ms tick
    set_var_tuner_cents(4);
    Advance(50);
    lv_timer_handler();
    EXPECT_EQ(lv_obj_get_x(line), 172);
    EXPECT_EQ(lv_obj_get_y(line), 93);
    EXPECT_EQ(lv_obj_get_style_transform_rotation(line, 0), 11);
    const auto at4 = BarFrame();
    // (4 + 50) * 127 / 100 is 68.58, rounded down to 68.
    Led_SetMain(kLedMeter, 68, 4);
    EXPECT_EQ(BarFrame(), at4);
    // A small reading must bring the needle back upright from 11, not leave it where it was.
    set_var_tuner_cents(-2);
    Advance(50);
    lv_timer_handler();
    EXPECT_EQ(lv_obj_get_x(line), 162);
    EXPECT_EQ(lv_obj_get_y(line), 92);
    EXPECT_EQ(lv_obj_get_style_transform_rotation(line, 0), 0);
}

TEST_F(TunerTest, CursorRingSkipsFlatUnderChromatic)
{
    struct Case {
        uint32_t type;
        int32_t at, steps, next;
    };
    // Positions 0 to 3 are the rows and 4 is the close button. Type 0 leaves out 3, so two steps
    // from 1 go over 2 to 4. Type 1 uses all five, so three steps from 4 go over 0 and 1 to 2.
    // From -1, no position, one step forward lands on 0.
    const Case cases[] = {
        {0, 2, 1, 4},  {0, 4, -1, 2}, {0, 4, 1, 0},  {0, 0, -1, 4}, {0, 1, 2, 4},  {0, -1, 1, 0},
        {1, 2, 1, 3},  {1, 4, -1, 3}, {1, 3, 1, 4},  {1, 4, 3, 2},  {1, 2, -9, 4}, {1, 4, 9, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " at " << k.at << " steps " << k.steps);
        // Hands over the Type as a notification would, without a round trip through the link,
        // because the ring depends on it.
        Tuner_OnSetting(20, k.type);
        EXPECT_EQ(Tuner_CursorNext(k.at, k.steps), k.next);
    }
}

TEST_F(TunerTest, NoteIndexByType)
{
    struct Case {
        uint32_t type, note, shown;
    };
    // Chromatic shows notes; a string tuning shows string numbers 1..7 as 13..19
    const Case cases[] = {{0, 5, 5},   {0, 0, 0},   {0, 11, 11}, {0, 12, 12}, {0, 13, 12}, {4, 3, 15},
                          {4, 1, 13},  {4, 7, 19},  {4, 0, 12},  {4, 8, 12},  {4, 12, 12}, {1, 7, 19}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " note " << k.note);
        Tuner_OnSetting(20, k.type);
        EXPECT_EQ(Tuner_NoteIndex(k.note), k.shown);
    }
}

TEST_F(TunerTest, ColourOfTheNoteByLevel)
{
    Open();
    lv_obj_t* note = Ui_ObjectNamed("label_tuner_note_name");
    struct Case {
        int32_t level;
        uint32_t rgb;
    };
    // The green gets paler from level 5 down to 1, and 0 is white. Level 7 is outside the range
    // and takes the colour of level 1.
    const Case cases[] = {{5, 0x34C759}, {4, 0x5DD27A}, {3, 0x85DD9B}, {2, 0xAEE9BD},
                          {1, 0xD6F4DE}, {7, 0xD6F4DE}, {0, 0xFFFFFF}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level);
        set_var_tuner_state(k.level);
        Tick(1);
        const lv_color_t c = lv_obj_get_style_text_color(note, 0);
        // Packs the three channels as 0xRRGGBB to match the table.
        EXPECT_EQ(static_cast<uint32_t>(c.red << 16 | c.green << 8 | c.blue), k.rgb);
    }
    // Under Chromatic index 0 is A, so seven semitones up is E.
    set_var_tuner_note(7);
    set_var_tuner_arrows(1);
    Tick(1);
    EXPECT_STREQ(lv_label_get_text(note), "E");
    EXPECT_FALSE(Hidden("image_arrow_left_tuner"));
    EXPECT_FALSE(Hidden("image_arrow_right_tuner"));
    set_var_tuner_arrows(0);
    Tick(1);
    EXPECT_TRUE(Hidden("image_arrow_left_tuner"));
    EXPECT_TRUE(Hidden("image_arrow_right_tuner"));
}

TEST_F(TunerTest, RowsComeWithTheFourValuesAndFlatOnlyForStringTunings)
{
    // Opens with the answers held back, so that the rows can be watched while the values are still
    // coming in.
    Open(false);
    std::vector<uint32_t> asked;
    for (const SentRequest& m : Take())
        if (m.cmd == kModeSet || (m.cmd >= 153 && m.cmd <= 163))
            asked.push_back(m.cmd);
    // The mode request goes first, then one Get for each setting; a Set among them would fail the
    // comparison.
    EXPECT_EQ(asked, (std::vector<uint32_t>{kModeSet, 154, 157, 160, 163}));
    EXPECT_EQ(get_var_system_menu_rows_shown(), 0);
    // Three of the four values are not enough: no row may appear until the last one is in.
    for (uint32_t id : {18u, 19u, 20u}) {
        Api_NotifyListeners(id, store[id]);
        EXPECT_EQ(get_var_system_menu_rows_shown(), 0) << "id " << id;
    }
    Api_NotifyListeners(21, 0);
    Tick(1);
    EXPECT_EQ(get_var_system_menu_rows_shown(), 3);  // Chromatic: no Flat row
    EXPECT_FALSE(Hidden("tuner_param3"));
    EXPECT_TRUE(Hidden("tuner_param4"));
    EXPECT_STREQ(get_var_menu_row_name_2(), "Fine");
    EXPECT_STREQ(get_var_menu_row_text_2(), "440Hz");
    EXPECT_STREQ(get_var_menu_row_text_3(), "Chromatic");
    EXPECT_STREQ(get_var_menu_row_low_text_1(), "Bypass");
    EXPECT_STREQ(get_var_menu_row_high_text_1(), "Mute");

    // the encoder skips Flat (a first turn only shows the cursor)
    set_var_menu_cursor_hidden(1);
    set_var_system_menu_row(1);
    Turn(2);
    EXPECT_EQ(get_var_system_menu_row(), 1);
    EXPECT_EQ(get_var_menu_cursor_hidden(), 0);
    // From 1 over 2 to 4, with Flat left out.
    Turn(2);
    EXPECT_EQ(get_var_system_menu_row(), 4);
    Turn(3);
    EXPECT_EQ(get_var_system_menu_row(), 2);
    // Type to Guitar with the encoder: Flat shows and can be reached
    Key(kUiKeyButtonOn);
    EXPECT_EQ(get_var_menu_value_edit(), 1);
    Turn(1);
    std::vector<SentRequest> sent = Answer();
    // One turn makes one Set. The new name and the fourth row are checked after Answer, once the
    // peer's notification has come back.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 159u);
    EXPECT_EQ(sent[0].words[0], 1u);
    Tick(1);
    EXPECT_STREQ(get_var_menu_row_text_3(), "Guitar");
    EXPECT_EQ(get_var_system_menu_rows_shown(), 4);
    EXPECT_FALSE(Hidden("tuner_param4"));
    Key(kUiKeyButtonOn);  // editing ends
    EXPECT_EQ(get_var_menu_value_edit(), 0);
    // With Flat in the ring, two steps back from 2 reach 0 and three forward reach 3.
    Turn(-2);
    Turn(3);
    EXPECT_EQ(get_var_system_menu_row(), 3);
    Key(kUiKeyButtonOn);
    Turn(2);
    sent = Answer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 162u);
    EXPECT_EQ(sent[0].words[0], 2u);
    EXPECT_STREQ(get_var_menu_row_text_4(), "b2");
    EXPECT_STREQ(Tuner_View().flatText, "b2");
    // back to Chromatic (from fxcore): Flat goes and the cursor leaves it
    Key(kUiKeyButtonOn);
    // Sent as a notification without any request, as when the setting changes elsewhere. Row 3 no
    // longer exists, so the cursor must move to 2.
    Api_NotifyListeners(20, 0);
    EXPECT_EQ(get_var_system_menu_rows_shown(), 3);
    EXPECT_EQ(get_var_system_menu_row(), 2);
    // and its edits are refused
    set_var_system_menu_row(3);
    set_var_menu_value_edit(1);
    Turn(-1);
    EXPECT_TRUE(Answer().empty());
}

TEST_F(TunerTest, FineStopsAt450AndADoubleTapSets440)
{
    Open();
    set_var_menu_cursor_hidden(0);
    set_var_system_menu_row(1);
    Key(kUiKeyButtonOn);
    // The turns go unanswered until all three are done, so each must build on the value already
    // shown: 440 to 448, then 456 held at 450, then no change.
    Turn(8);
    Turn(8);
    Turn(8);
    std::vector<uint32_t> fine;
    for (const SentRequest& m : Answer())
        if (m.cmd == 156)
            fine.push_back(m.words[0]);
    EXPECT_EQ(fine, (std::vector<uint32_t>{448, 450}));  // the third turn sends nothing
    EXPECT_EQ(get_var_menu_row_value_2(), 450);
    EXPECT_STREQ(get_var_menu_row_text_2(), "450Hz");

    Key(kUiKeyButtonOn);
    // Coordinates are valid only after a layout pass, and the tap position below is computed from
    // them.
    lv_obj_update_layout(Ui_Object(kTuner_R));
    lv_obj_t* slider = Ui_ObjectNamed("tuner_param2__slider");
    ASSERT_NE(slider, nullptr);
    lv_area_t a;
    lv_obj_get_coords(slider, &a);
    ASSERT_GT(a.x2 - a.x1, 100);
    fine.clear();
    for (int tap = 0; tap < 2; ++tap) {
        g_ptr = {true, a.x2 - 2, (a.y1 + a.y2) / 2};  // where 450 is: a tap changes nothing
        // Steps of 1 ms for 40 ms give the pointer several polls in each state, so both the press
        // and the release are seen. The second tap starts 80 ms after the first.
        for (int t = 0; t < 40; ++t) {
            Advance(1);
            lv_timer_handler();
        }
        g_ptr.pressed = false;
        for (int t = 0; t < 40; ++t) {
            Advance(1);
            lv_timer_handler();
        }
        for (const SentRequest& m : Answer())
            if (m.cmd == 156)
                fine.push_back(m.words[0]);
    }
    // A single 440 over both taps: the first sends nothing and only the second sets the value.
    EXPECT_EQ(fine, (std::vector<uint32_t>{440}));
    EXPECT_EQ(get_var_menu_row_value_2(), 440);
}

TEST_F(TunerTest, EveryFootswitchLeavesWithTheLatchAndTunerModeOffOnce)
{
    for (uint32_t key : {kUiKeyFsw1On, kUiKeyFsw2On, kUiKeyFsw3On, kUiKeyFsw4On, kUiKeyFsw23}) {
        SCOPED_TRACE(key);
        // The previous round left the latch at 1, and without clearing it the check after the key
        // would pass by itself.
        Key(kUiKeyFsw1On);  // a single press on Home clears the latch
        Key(kUiKeyFsw1Off);
        ASSERT_EQ(Latch(), 0);
        Open();
        // Drops the requests made by opening, among them the mode request, so that only those
        // caused by the key are counted.
        Take();
        Key(key);
        Tick();
        EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
        EXPECT_EQ(Latch(), 1);
        // Exactly one request with 0: leaving must switch the mode off, but not twice.
        EXPECT_EQ(ModeSets(), (std::vector<uint32_t>{0}));
        EXPECT_FALSE(Tuner_View().running);
        // the control app's "off" after it sends nothing more
        Ui_TunerOffReset();
        Tick();
        EXPECT_TRUE(ModeSets().empty());
    }
    // the control app's "off" alone
    Open();
    Take();
    Ui_TunerOffReset();
    Tick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(ModeSets(), (std::vector<uint32_t>{0}));
    // other keys stay
    Open();
    Take();
    // A release and the chord of switches 1 and 2 are not in the list above, so the tuner must
    // stay open and send no mode request.
    Key(kUiKeyFsw1Off);
    Key(kUiKeyFsw12);
    Tick();
    EXPECT_EQ(Flow_CurrentScreen(), kTuner_L);
    EXPECT_TRUE(ModeSets().empty());
}

TEST_F(TunerTest, BackArrowAndCloseButtonStopTheTunerThroughHome)
{
    Open();
    Take();
    // The event goes straight to the object, so neither the pointer nor the layout matters here.
    lv_obj_send_event(Ui_ObjectNamed("close_dummy_8"), LV_EVENT_CLICKED, nullptr);
    Tick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    EXPECT_EQ(ModeSets(), (std::vector<uint32_t>{0}));
    EXPECT_FALSE(Tuner_View().running);
    // the encoder's close position pressed
    Open();
    Take();
    set_var_menu_cursor_hidden(0);
    set_var_system_menu_row(4);
    Tick(1);
    EXPECT_FALSE(Hidden("tuner_close_cursor"));
    Key(kUiKeyButtonOn);
    Tick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    EXPECT_EQ(ModeSets(), (std::vector<uint32_t>{0}));
    // the control app's "on" while the inspection mode (17) holds the panels
    set_var_ui_mode(17);
    Ui_TunerOnDisplays();
    Tick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
}

// Both panels as PNG files (build/snapshots/Tuner_L.png, Tuner_R.png), and
// Tuner_L in tune against its reference.
TEST_F(TunerTest, Pictures)
{
    Open();
    // The Type has to be set before the note index is worked out, since the same number means a
    // string here and a note under Chromatic: 5 becomes 17, shown as "5".
    Api_NotifyListeners(20, 1);  // Guitar: four rows
    set_var_tuner_note(Tuner_NoteIndex(5));
    set_var_tuner_cents(1);
    set_var_tuner_arrows(1);
    set_var_tuner_state(5);
    Advance(50);
    Tick();
    lv_obj_update_layout(Ui_Object(kTuner_R));
    EXPECT_STREQ(lv_label_get_text(Ui_ObjectNamed("label_tuner_note_name")), "5");
    for (int p = 0; p < 2; ++p) {
        const std::string path = std::string(FX_PNG_DIR) + (p ? "/Tuner_R.png" : "/Tuner_L.png");
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp[p], path.c_str())) << path;
    }
    // Chromatic, an A 1 cent sharp: in tune
    Api_NotifyListeners(20, 0);
    // Worked out again under the new Type. The reading of 1 cent is still in force and lies within
    // the needle's upright range.
    set_var_tuner_note(Tuner_NoteIndex(0));
    Advance(50);
    Tick();
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[0], (std::string(FX_PNG_DIR) + "/tuner_in_tune_l.png").c_str()));
    EXPECT_TRUE(SnapshotMatches("tuner_in_tune_l", FX_TUNER_SNAPSHOTS));
    // 25 cents sharp: the needle leans 7 degrees to the right
    set_var_tuner_cents(25);
    set_var_tuner_state(0);
    set_var_tuner_arrows(2);
    Advance(50);
    Tick();
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[0], (std::string(FX_PNG_DIR) + "/tuner_sharp_l.png").c_str()));
}

}  // namespace
