// The parameter editor against the described screens: steps, the fetch and
// its completion, retries, the Home prefetch, focus, switch and presets.
#include "support/panel/edit_fixture.h"

#include <cstring>

#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/port_inputs.h"

namespace {
// Drives the parameter editor through its actions and acknowledgement calls and checks the
// requests it sends, the variables it sets and the styles it paints. Requests collect in g_Sent,
// while the counters here stand in for the busy overlay, the patch load count and the Home
// countdown. A typical test opens unit 3, drops the requests of that opening, acts, and then
// compares what was sent. Time moves only where a test calls Advance, so the limits in
// milliseconds are exact.
int g_busyShown, g_busyHidden, g_countdownArmed;
uint32_t g_loads;
}  // namespace
// Defined here, so the editor's busy calls end in counters and no overlay is drawn by them.
void Ui_BusyShow(uint32_t) { ++g_busyShown; }
void Ui_BusyHide(void) { ++g_busyHidden; }
// The Home refresh countdown's arming, counted (linked with
// --wrap=Ui_RefreshCountdownArm; the real one runs too).
extern "C" void __real__Z22Ui_RefreshCountdownArmv(void);
// The linker's wrap option matches symbols, so the mangled name must be spelled out: a changed
// name or parameter list of the function gives another symbol and the count stays at zero. Calls
// made inside the function's own source file are not redirected.
extern "C" void __wrap__Z22Ui_RefreshCountdownArmv(void)
{
    ++g_countdownArmed;
    __real__Z22Ui_RefreshCountdownArmv();
}
// Tests raise g_loads to play a patch load that happens between two editor calls.
uint32_t Ui_PatchLoadCount(void) { return g_loads; }

// Footswitch LED writes (slot, colour; dim ones as colour + 100), linked with
// --wrap=Led_SetSlot and --wrap=Led_SetSlotDim.
namespace {
// SetUp does not empty this list, so a test that reads it clears it first.
std::vector<std::pair<uint32_t, uint32_t>> g_leds;
}  // namespace
// Keeps the slot and the last argument alone, and does not call the real function, so no LED is
// written.
extern "C" void __wrap__Z11Led_SetSlotjjjj(uint32_t slot, uint32_t, uint32_t, uint32_t colour)
{
    g_leds.emplace_back(slot, colour);
}
extern "C" void __wrap__Z14Led_SetSlotDimjj(uint32_t slot, uint32_t colour) { g_leds.emplace_back(slot, colour + 100); }

namespace {

using Cmd = std::vector<uint32_t>;

class Edit : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        // The counters are globals and would otherwise carry over from the test before.
        g_busyShown = g_busyHidden = g_countdownArmed = 0;
        g_loads = 0;
        SetUnit(3, 2);
        set_var_edit_slot(3);
    }
    // Opens unit 3 from scratch (ui_mode 1).
    void Open()
    {
        set_var_ui_mode(1);
        Ui_EditOpenUnit(3, false, false);
        // Drops what the opening itself sent, so g_Sent[0] is the first request the test causes.
        g_Sent.clear();
    }
};

// The sliders, option boxes and preset buttons take the colour of the unit's
// colour index from the chain's (writable) table; no unit is grey.
TEST_F(Edit, RepaintUsesTheUnitsColourIndex)
{
    // lv_color_to_u32 sets the top byte to 0xFF; the mask leaves plain RGB to compare with the
    // table.
    auto rgb = [](lv_obj_t* o, lv_style_selector_t part) {
        return lv_color_to_u32(lv_obj_get_style_bg_color(o, part)) & 0xFFFFFF;
    };
    // The test overwrites this entry further down and must put it back, because the table outlives
    // the test.
    const uint32_t kept = g_UiChainColours[6];
    struct {
        int32_t index;
        uint32_t colour;
    } rows[] = {{3, 0xFF383C}, {6, 0x34C759}, {10, 0xB7B086}, {-1, 0x8E8E93}, {15, 0x8E8E93}};
    for (const auto& c : rows) {
        set_var_edit_icon_index(c.index);
        action_edit_colours();
        for (uint32_t i : {0u, 11u}) {
            EXPECT_EQ(rgb(Ui_EditParamSlider(i), LV_PART_INDICATOR), c.colour) << c.index;
            EXPECT_EQ(rgb(Ui_EditParamSlider(i), LV_PART_KNOB), c.colour) << c.index;
        }
        for (uint32_t i : {0u, 11u})
            for (uint32_t k : {0u, 1u}) {
                lv_obj_t* t = Ui_EditParamToggle(i, k);
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(rgb(t, 0), c.colour) << c.index;
                EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_border_color(t, 0)) & 0xFFFFFF, c.colour) << c.index;
            }
        lv_obj_t* presets = Ui_ObjectNamed("buttons_preset_num");
        ASSERT_NE(presets, nullptr);
        // Darkening by 204 of 255 leaves a fifth of each channel, so a red of 255 becomes about
        // 51.
        EXPECT_EQ(rgb(presets, LV_PART_ITEMS), lv_color_to_u32(lv_color_darken(lv_color_hex(c.colour), 204)) & 0xFFFFFF)
            << c.index;
        // The rows' reset: the option boxes back to the rows' grey, the sliders
        // keep the unit's colour.
        action_edit_rows_reset();
        EXPECT_EQ(rgb(Ui_EditParamToggle(5, 1), 0), 0xAEAEB2u) << c.index;
        EXPECT_EQ(rgb(Ui_EditParamSlider(5), LV_PART_KNOB), c.colour) << c.index;
    }
    // Changing the table and repainting shows that the colour is read from it at each repaint and
    // not from a constant.
    g_UiChainColours[6] = 0x123456;
    set_var_edit_icon_index(6);
    action_edit_colours();
    EXPECT_EQ(rgb(Ui_EditParamSlider(0), LV_PART_INDICATOR), 0x123456u);
    g_UiChainColours[6] = kept;
}

// Opening a unit picks the effect list's selector of its category and, for
// DAZ and NAM units, of its sub-kind.
TEST_F(Edit, OpeningAUnitPicksItsListSelector)
{
    // The category alone is not enough: 20 gives selector 3 or 4 depending on the sub-kind. The
    // unknown category 99 falls back to 0.
    struct {
        uint32_t category, subKind;
        int32_t selector;
    } rows[] = {{3, 0, 3}, {20, 1, 3}, {20, 2, 4}, {23, 4, 6}, {9, 0, 10}, {28, 0, 12}, {99, 0, 0}};
    for (const auto& c : rows) {
        UiUnitList list{};
        list.category[3] = c.category;
        list.subKind[3] = c.subKind;
        list.type[3] = 0x01000001;
        UiChain_ApplyUnitList(&list, 14);
        // A value no row expects, so a selector left from the round before cannot pass; the first
        // two rows both expect 3.
        set_var_type_category(-1);
        Open();
        EXPECT_EQ(get_var_type_category(), c.selector) << c.category << "/" << c.subKind;
    }
    UiChain_Reset();
}

// A fresh open empties the rows of the unit before; outside stomp mode the
// current program's footswitch shows the unit's colour (dimmed while it is off).
TEST_F(Edit, OpeningAUnitEmptiesTheRowsAndLightsItsFootswitch)
{
    UiUnitList list{};
    list.category[3] = 2;
    list.type[3] = 0x02000001;
    UiChain_ApplyUnitList(&list, 14);
    set_var_program_number(1);
    for (int stomp = 0; stomp < 2; ++stomp) {
        // Filled again in each round, since the opening in the round before has emptied the rows.
        Ui_SetParamRow(0, "Gain", 0, 10, 5, 0, 0);
        Ui_SetParamText(0, "5");
        Ui_SetParamChoiceTexts(1, "Soft", "Hard");
        Ui_SetHighlightA(0, 1);
        set_var_stomp_mode(stomp);
        set_var_ui_mode(1);
        // Cleared after the mode setters, so that only LED writes made by the opening are
        // compared.
        g_leds.clear();
        Ui_EditOpenUnit(3, false, false);
        EXPECT_STREQ(get_var_param_name_1(), "") << stomp;
        EXPECT_STREQ(get_var_param_text_1(), "") << stomp;
        EXPECT_STREQ(get_var_param_low_text_2(), "") << stomp;
        EXPECT_EQ(get_var_highlight_row_a(), -1) << stomp;
        if (stomp) {
            EXPECT_TRUE(g_leds.empty());
        } else {
            using Leds = std::vector<std::pair<uint32_t, uint32_t>>;
            // Program number 1 lights slot 1: 108 is colour 8 plus the 100 that marks a dimmed
            // write. The other three slots are written with colour 0.
            EXPECT_EQ(g_leds, (Leds{{0, 0}, {1, 108}, {2, 0}, {3, 0}}));
        }
    }
    set_var_stomp_mode(0);
    UiChain_Reset();
}

// The unit's icon on the left panel follows each open: a line selector's
// picture fully opaque, any other icon at 130.
TEST_F(Edit, OpeningAUnitShowsItsIconPicture)
{
    lv_obj_t* img = Ui_ObjectNamed("fx_icon_param__fx_img_l_2");
    ASSERT_NE(img, nullptr);
    // Selector and other icons alternate, so the opacity has to change on every opening and a
    // stale 255 or 130 shows up.
    for (const char* icon : {"icon_line_selector_on", "icon_delay", "icon_line_selector_off", "icon_drive"}) {
        SetUnit(3, 7, icon);
        Open();
        EXPECT_STREQ(get_var_edit_icon_name(), icon);
        EXPECT_EQ(lv_image_get_src(img), UiHome_Image(icon)) << icon;
        EXPECT_EQ(lv_obj_get_style_image_opa(img, 0), std::strstr(icon, "selector") ? 255 : 130) << icon;
    }
}

// A push on a control counts as key use: a unit opened within 500 ms of it
// shows the focus frame, one opened later or after touch does not.
TEST_F(Edit, AKeyPushWithinHalfASecondShowsTheFocusOnOpening)
{
    Open();
    EXPECT_EQ(get_var_cursor_visible(), 0);
    // 499 and 501 lie on both sides of the 500 ms limit; 0 is an opening in the same millisecond
    // as the push.
    for (uint32_t wait : {0u, 499u, 501u}) {
        set_var_cursor_visible(1);
        set_var_cursor_pos(3);
        action_edit_push();
        Advance(wait);
        Open();
        EXPECT_EQ(get_var_cursor_visible(), wait < 500 ? 1 : 0) << wait;
        // Lets this round's push grow older than the limit before the next round starts.
        Advance(600);
    }
}

TEST_F(Edit, StepsCarryTheSignAndZeroSendsNothing)
{
    Open();
    Ui_EditParamSetRange(0, 0, 999, 10);
    set_var_param_index(0);
    // A zero step is still reported as handled, although it sends nothing.
    EXPECT_TRUE(Ui_EditParamStep(0));
    EXPECT_TRUE(g_Sent.empty());
    EXPECT_TRUE(Ui_EditParamStep(-4));
    ASSERT_EQ(g_Sent.size(), 1u);
    EXPECT_EQ(g_Sent[0].cmd, 19u);
    // The words are unit, parameter and signed change. 4 * 3 * 2 gives 24 on a range of 999, and
    // the minus sign travels as two's complement; the row's value of 10 does not enter.
    EXPECT_EQ(g_Sent[0].words, (Cmd{3, 0, static_cast<uint32_t>(-24)}));
}

TEST_F(Edit, CompletionNeedsTheFirstFourOfBothMasksAndTheInfo)
{
    // With 9 parameters the first four descriptors and values are enough, with 2 both of them are
    // needed, and with 0 the info alone completes the fetch.
    struct {
        int32_t count;
        uint32_t bits;  // descriptor and value bits that arrive
        bool infoLast;
    } rows[] = {{2, 0x3, false}, {9, 0xF, false}, {9, 0xF, true}, {0, 0, false}};
    for (const auto& c : rows) {
        Ui_EditResetForTest();
        // Zeroed after the reset and before the opening, so the single hide expected below belongs
        // to the completion.
        g_busyHidden = 0;
        Open();
        if (!c.infoLast)
            Ui_PrefetchInfoAck();
        Ui_PrefetchCountAck(3, c.count);
        for (uint32_t i = 0; i < 4; ++i)
            if (c.bits & (1u << i)) {
                Ui_PrefetchDescAck(i);
                if (i + 1 < 4 && (c.bits >> (i + 1)) == 0 && !c.infoLast && c.count > 0) {
                    // the last value is still missing
                }
                Ui_ChainPrefetchAck(3, i);
            }
        if (c.count > 0 && !c.infoLast) {
            EXPECT_FALSE(Ui_EditFetchState().waiting) << c.count;
        }
        if (c.infoLast) {
            // All four descriptors and values are in by now; only the missing info holds the view
            // back.
            EXPECT_TRUE(Ui_EditFetchState().waiting);
            Ui_PrefetchInfoAck();
        }
        EXPECT_FALSE(Ui_EditFetchState().waiting) << c.count;
        EXPECT_EQ(g_busyHidden, 1) << c.count;
    }
}

TEST_F(Edit, AThirdValueMissingKeepsTheViewWaiting)
{
    Open();
    Ui_PrefetchInfoAck();
    Ui_PrefetchCountAck(3, 9);
    for (uint32_t i = 0; i < 4; ++i)
        Ui_PrefetchDescAck(i);
    Ui_ChainPrefetchAck(3, 0);
    Ui_ChainPrefetchAck(3, 1);
    Ui_ChainPrefetchAck(3, 3);
    // Acknowledges the missing parameter 2, but for unit 4, so it must not complete the fetch of
    // unit 3.
    Ui_ChainPrefetchAck(4, 2);  // another unit
    EXPECT_TRUE(Ui_EditFetchState().waiting);
    EXPECT_EQ(g_busyHidden, 0);
    Ui_ChainPrefetchAck(3, 2);
    EXPECT_FALSE(Ui_EditFetchState().waiting);
}

TEST_F(Edit, RetriesAskOnlyForWhatIsMissingAtMostTwentyTimes)
{
    Open();
    Ui_PrefetchInfoAck();
    Ui_PrefetchCountAck(3, 9);
    Ui_PrefetchDescAck(0);
    Ui_PrefetchDescAck(1);
    Ui_ChainPrefetchAck(3, 0);
    // The tick is called directly, so each call is one retry round without waiting for the timer.
    Ui_EditPrefetchTick(nullptr);
    EXPECT_EQ(Take().size(), 5u);  // values 1..3, descriptors 2, 3
    g_Sent.clear();
    int ticks = 1;
    // The limit of 40 ends the loop if the timer never stops.
    while (Ui_EditFetchState().timerRunning && ticks < 40) {
        Ui_EditPrefetchTick(nullptr);
        ++ticks;
    }
    EXPECT_EQ(ticks, 21);  // 20 asking rounds, then the timer goes
    std::vector<SentRequest> sent = Take();
    // The first of the 20 asking rounds was checked and cleared above, which leaves 19 rounds of 5
    // requests.
    EXPECT_EQ(sent.size(), 19u * 5u);
    for (const SentRequest& r : sent) {
        EXPECT_TRUE(r.cmd == 16 || r.cmd == 60);
        // Descriptors 0 and 1 and value 0 were acknowledged, so request 16 may start at 2 and
        // request 60 at 1.
        EXPECT_GE(r.words[1], r.cmd == 16 ? 2u : 1u);
        EXPECT_LE(r.words[1], 3u);
    }
}

TEST_F(Edit, ThreeEmptyTypeAnswersStop)
{
    Open();
    Ui_PrefetchInfoAck();
    Ui_PrefetchCountAck(3, 0);
    // Five ticks after a count of 0 give three repeats of request 17; the other two send nothing
    // because the timer has stopped.
    for (int i = 0; i < 5; ++i)
        Ui_EditPrefetchTick(nullptr);
    EXPECT_EQ(Cmds(), (Cmd{17, 17, 17}));
    EXPECT_FALSE(Ui_EditFetchState().timerRunning);
}

TEST_F(Edit, HomeTapPrefetchesOnceAndOpensWithinTheWindow)
{
    // The box looked up next belongs to this screen, so the screen has to be created first.
    Ui_ScreenSet()->tables->create[kHome_L]();
    lv_obj_t* box = Ui_ObjectNamed("fx04_1__panel_fxbox_dummy");
    ASSERT_NE(box, nullptr);
    set_var_ui_mode(0);
    lv_obj_send_event(box, LV_EVENT_CLICKED, nullptr);  // not hooked: call the handler with the target
    g_Sent.clear();
    lv_obj_add_event_cb(box, Ui_OnHomeSlotClicked, LV_EVENT_SHORT_CLICKED, nullptr);
    lv_obj_send_event(box, LV_EVENT_SHORT_CLICKED, nullptr);
    // The tap already sends the fetch, before the editor opens; the box named fx04 is slot 3,
    // counted from 0.
    EXPECT_EQ(Cmds(), (Cmd{17, 25, 255}));
    EXPECT_EQ(Ui_EditFetchState().preSlot, 3);
    // A second tap on the same slot finds the prefetch under way and sends nothing.
    lv_obj_send_event(box, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_TRUE(Cmds().empty());
    // within 1500 ms: reuse (only the picture and the preset report)
    Advance(400);
    action_edit_enter();
    // At 400 ms the type and request 25 are not asked again.
    EXPECT_EQ(Cmds(), (Cmd{255, 36}));
    EXPECT_EQ(g_countdownArmed, 0);
    // the next open more than 1500 ms after its tap fetches everything
    set_var_ui_mode(0);
    lv_obj_send_event(box, LV_EVENT_SHORT_CLICKED, nullptr);
    // Drops the tap's own requests, so the four expected below all come from the opening.
    g_Sent.clear();
    Advance(1600);
    action_edit_enter();
    EXPECT_EQ(Cmds(), (Cmd{17, 25, 255, 36}));
}

TEST_F(Edit, AChainMoveOrPatchLoadAfterTheTapArmsTheCountdown)
{
    Ui_ScreenSet()->tables->create[kHome_L]();
    lv_obj_t* box = Ui_ObjectNamed("fx04_1__panel_fxbox_dummy");
    // Hooked once, outside the loop; a second registration would run the handler twice for each
    // tap.
    lv_obj_add_event_cb(box, Ui_OnHomeSlotClicked, LV_EVENT_SHORT_CLICKED, nullptr);
    for (int moved = 0; moved < 2; ++moved) {
        // Forgets the first round's prefetch, so the second round's tap starts a new one.
        Ui_EditResetForTest();
        set_var_ui_mode(0);
        g_countdownArmed = g_busyShown = 0;
        lv_obj_send_event(box, LV_EVENT_SHORT_CLICKED, nullptr);
        if (moved)
            EXPECT_FALSE(Ui_NoteChainMoved());  // the pre-selection is dropped
        else
            ++g_loads;
        // 300 ms is well inside the 1500 ms window, so it is the load or the move, not age, that
        // spoils the prefetch.
        Advance(300);
        action_edit_enter();
        EXPECT_EQ(g_countdownArmed, 1) << moved;
        EXPECT_GE(g_busyShown, 1) << moved;
    }
}

TEST_F(Edit, FocusRingAndStompMode)
{
    Open();
    set_var_param_count(0);
    set_var_cursor_pos(5);
    Ui_EditFocusStep(1);
    // Positions 0 to 5 are the fixed items. With no parameter rows the step from 5 wraps to 0.
    EXPECT_EQ(get_var_cursor_pos(), 0);  // six items
    set_var_param_count(4);
    set_var_stomp_mode(1);
    set_var_cursor_pos(2);
    Ui_EditFocusStep(1);
    // In stomp mode the step from 2 skips 3 to 5 and lands on 6, the first row. Row r sits at
    // position 6 + r, and param_index is r there and -1 on the fixed items.
    EXPECT_EQ(get_var_cursor_pos(), 6);
    EXPECT_EQ(get_var_param_index(), 0);
    Ui_EditFocusStep(-1);
    EXPECT_EQ(get_var_cursor_pos(), 2);
    EXPECT_EQ(get_var_param_index(), -1);
}

TEST_F(Edit, PushOnARowAdjustsTurnsSendTheRawSumIdleEnds)
{
    Open();
    set_var_param_count(4);
    Ui_EditParamSetRange(1, 0, 2000, 0);
    set_var_cursor_visible(1);
    set_var_cursor_pos(7);
    set_var_param_index(1);
    action_edit_push();
    EXPECT_TRUE(get_var_param_adjust());
    set_var_encoder_delta(3);
    // While a row is being adjusted the encoder action goes to that row and no longer moves the
    // focus.
    action_home_encoder();
    ASSERT_EQ(g_Sent.size(), 1u);
    EXPECT_EQ(g_Sent[0].cmd, 19u);
    EXPECT_EQ(g_Sent[0].words, (Cmd{3, 1, 60}));  // 3*2*2000/200
    // Ends the adjustment by a direct call, in place of waiting for the idle time.
    Ui_EditParamAdjustEnd();
    EXPECT_FALSE(get_var_param_adjust());
}

TEST_F(Edit, SwitchAndOnOffNeverForSplittersOrMixers)
{
    for (const char* name : {"icon_splitter", "icon_mixer"}) {
        SetUnit(3, 12, name);
        Open();
        action_effect_onoff();
        action_onoff_switch_press();
        action_onoff_switch_release();
        EXPECT_TRUE(Cmds().empty()) << name;
        // The press still moves the focus to position 1, even though nothing is sent.
        EXPECT_EQ(get_var_cursor_pos(), 1);
    }
    SetUnit(3, 2);
    Open();
    action_switch_press();
    // A second press without a release between them must not send 229 again.
    action_switch_press();
    action_switch_release();
    EXPECT_EQ(Cmds(), (Cmd{229, 230}));
}

TEST_F(Edit, LeavingTheEditorReleasesAHeldSwitchUnlessAPatchLoaded)
{
    for (int loaded = 0; loaded < 2; ++loaded) {
        Open();
        action_switch_press();
        // Drops the press request, so only what the mode change sends is compared.
        g_Sent.clear();
        // A load counted since the press means the held switch belongs to the patch before, so
        // neither 230 nor 29 goes out. The pressed state is cleared in both cases.
        if (loaded)
            ++g_loads;
        set_var_ui_mode(0);
        EXPECT_EQ(Cmds(), loaded ? Cmd{} : (Cmd{230, 29})) << loaded;
        EXPECT_FALSE(Ui_EditFetchState().switchPressed);
    }
}

TEST_F(Edit, HeldFootswitchesOnAModeChangeStepTheirSlotsBack)
{
    set_var_ui_mode(1);
    Port_SetInputActive(5, 1);
    Port_SetInputActive(7, 1);
    set_var_footswitch_function_3(1);  // footswitch 3 is a tap tempo
    g_Sent.clear();
    set_var_ui_mode(6);
    std::vector<SentRequest> s = Take();
    // Two inputs are held, but only one request 63 goes out, for slot 0; the tap tempo footswitch
    // has no slot to step back. A single 29 follows.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 63u);
    EXPECT_EQ(s[0].words[0], 0u);
    EXPECT_EQ(s[1].cmd, 29u);
    // Input levels are global state, so both are released for the tests that follow.
    Port_SetInputActive(5, 0);
    Port_SetInputActive(7, 0);
}

TEST_F(Edit, PresetsAnotherStoresTheActiveOneTwiceAsksOnce)
{
    Open();
    set_var_param_count(3);
    set_var_program_number(1);
    set_var_edit_preset(2);
    action_preset_select();
    // Selecting another preset sends 36 and 37 and then asks the value of each of the 3 parameters
    // with request 60.
    EXPECT_EQ(Cmds(), (Cmd{36, 37, 60, 60, 60}));
    EXPECT_EQ(get_var_cursor_pos(), 5);
    // The preset is the active one now, so the same action sends 39. The repeat 200 ms later is
    // swallowed, and the one 800 ms after the first sends again.
    action_preset_select();
    Advance(200);
    action_preset_select();
    EXPECT_EQ(Cmds(), (Cmd{39}));
    Advance(600);
    action_preset_select();
    EXPECT_EQ(Cmds(), (Cmd{39}));
}

TEST_F(Edit, ATypeChangeReopensWithoutThePresetReport)
{
    Open();
    Ui_EditRefreshAfterTypeChange(3);
    // These are the requests of a full opening without its closing 36.
    EXPECT_EQ(Cmds(), (Cmd{17, 25, 255}));
    EXPECT_TRUE(Ui_EditFetchState().coloursPending);
    Ui_EditRefreshAfterTypeChange(4);  // not the open unit
    EXPECT_TRUE(Cmds().empty());
}

}  // namespace
