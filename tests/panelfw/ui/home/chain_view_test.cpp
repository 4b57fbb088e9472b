// The effect-chain view's values: icons and colours by category, sub-kind,
// type and flags, the routing art, on states, the edit icon, the warnings;
// the home focus ring and the stage captions.
#include "native_vars.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "support/panel/popup_text.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_logic.h"
#include "panelfw/ui/home/home_objects.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "platform/lvgl/fonts/lv_fonts.h"
#include "platform/lvgl/lvgl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef SCOPED_TRACE  // the M33 image's test layer has none
// Feeds unit lists, routing modes and cursor steps to the home screen's logic and reads the
// results from the native variables that hold the view. The fixture replaces the screen set with
// two objects and three pictures, so a test decides which pictures exist. Apply fills list_ and
// hands it to the chain, after which slot names, colours and on states can be read. The logic
// keeps its state in globals, so SetUp resets each part before a test. Positions count from 0 and
// the variables from 1: unit 4 is read through the variables ending in 5.
#define SCOPED_TRACE(what) (void)(what)
#endif

namespace {

uint8_t s_pixel[4];
// One picture with data and one without. A name can thus be present in the set and still have
// nothing to draw.
const lv_image_dsc_t kPicture = {{}, 4, s_pixel, nullptr};
const lv_image_dsc_t kNoData = {{}, 0, nullptr, nullptr};

class ChainView : public ::testing::Test {
protected:
    void SetUp() override
    {
        NativeVar_ResetAll();
        UiChain_Reset();
        UiFootswitch_Reset();
        UiHome_Reset();
        UiRecord_Clear();
        lv_init();
        screen_ = lv_obj_create(nullptr);
        icon_ = lv_image_create(screen_);
        save_ = lv_obj_create(screen_);
        // objects_ and kNames run in parallel: the entry at an index names the object at the same
        // index.
        objects_[0] = icon_;
        objects_[1] = save_;
        set_.objects = objects_;
        set_.names = kNames;
        set_.count = 2;
        set_.images = images_;
        set_.nimages = 3;
        UiHome_UseScreenSet(&set_);
    }
    void TearDown() override
    {
        // The set points into this fixture, so it is withdrawn before the objects are deleted.
        UiHome_UseScreenSet(nullptr);
        lv_obj_delete(screen_);
        lv_deinit();
    }
    // Applies one unit (the others empty) at position n.
    void Apply(int n, uint32_t cat, uint32_t type, uint32_t sub = 0, uint32_t on = 1, uint32_t missing = 0,
               uint32_t source = 0)
    {
        // list_ keeps what earlier calls put in, so several calls in one test build up a chain.
        // Only position n is overwritten, but all 14 units are applied again.
        list_.category[n] = cat;
        list_.type[n] = type;
        list_.subKind[n] = sub;
        list_.on[n] = on;
        list_.missing[n] = missing;
        list_.source[n] = source;
        UiChain_ApplyUnitList(&list_, 14);
    }
    static constexpr const char* kNames[2] = {"fx_icon_param__fx_img_l_2", "save_dummy_9"};
    // There is a t3k picture for the NAM amp but none for the NAM drive, which lets the icon table
    // test the fallback to the plain icon.
    FlowImage images_[3] = {{"icon_amp_nam_t3k", &kPicture}, {"icon_reverb", &kPicture},
                            {"icon_line_selector_on", &kPicture}};
    UiUnitList list_{};
    lv_obj_t* screen_ = nullptr;
    lv_obj_t* icon_ = nullptr;
    lv_obj_t* save_ = nullptr;
    lv_obj_t* objects_[2] = {};
    UiScreenSet set_{};
};

TEST_F(ChainView, IconAndColourByCategorySubKindTypeAndFlags)
{
    struct Row {
        uint32_t cat, type, sub, missing, source;
        const char* icon;
        int32_t colour;
    };
    // Categories without an entry of their own, such as 10 and 99, look like an empty unit. In 20
    // and 23 the sub-kind picks icon and colour, in 28 the type picks the icon and the colour
    // stays 11. A missing unit gets icon_missing even where a t3k picture exists, but keeps its
    // colour: 23 with sub-kind 2 is still 4.
    const Row rows[] = {
        {0, 0, 0, 0, 0, "icon_add", 0},          {1, 0, 0, 0, 0, "icon_dynamics", 1},
        {2, 0, 0, 0, 0, "icon_filter", 2},       {3, 0, 0, 0, 0, "icon_drive", 3},
        {4, 0, 0, 0, 0, "icon_amp", 4},          {5, 0, 0, 0, 0, "icon_cabinet", 5},
        {6, 0, 0, 0, 0, "icon_modulation", 6},   {7, 0, 0, 0, 0, "icon_sfx", 7},
        {8, 0, 0, 0, 0, "icon_delay", 8},        {9, 0, 0, 0, 0, "icon_reverb", 9},
        {11, 0, 0, 0, 0, "icon_pedal", 10},      {27, 0, 0, 0, 0, "icon_cabinet_ir", 14},
        {10, 0, 0, 0, 0, "icon_add", 0},         {99, 0, 0, 0, 0, "icon_add", 0},
        {20, 0, 1, 0, 0, "icon_drive_daz", 3},   {20, 0, 2, 0, 0, "icon_amp_daz", 4},
        {20, 0, 3, 0, 0, "icon_amp_daz", 12},    {20, 0, 4, 0, 0, "icon_amp_cab_daz", 4},
        {20, 0, 0, 0, 0, "icon_amp_daz", 12},    {23, 0, 1, 0, 0, "icon_drive_nam", 3},
        {23, 0, 2, 0, 0, "icon_amp_nam", 4},     {23, 0, 4, 0, 0, "icon_amp_cab_nam", 4},
        {23, 0, 5, 0, 0, "icon_amp_nam", 13},    {23, 0, 2, 0, 1, "icon_amp_nam_t3k", 4},
        {23, 0, 1, 0, 1, "icon_drive_nam", 3},  // no such picture: the plain icon
        {23, 0, 2, 1, 1, "icon_missing", 4},     {3, 0, 0, 1, 0, "icon_missing", 3},
        {28, 0x1C000020, 0, 0, 0, "icon_fxloop", 11}, {28, 0x1C000023, 0, 0, 0, "icon_send", 11},
        {28, 0x1C000026, 0, 0, 0, "icon_return", 11}, {28, 0x1C000030, 0, 0, 0, "icon_splitter", 11},
        {28, 0x1C000040, 0, 0, 0, "icon_mixer", 11},  {28, 0x1C000041, 0, 0, 0, "icon_volume", 11},
        {28, 0x1C000021, 0, 0, 0, "icon_volume", 11}, {28, 0x1C000010, 0, 0, 0, "icon_volume", 11},
        {28, 0x1C000035, 0, 0, 0, "icon_line_selector_on", 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.icon) + " category " + std::to_string(r.cat));
        Apply(4, r.cat, r.type, r.sub, 1, r.missing, r.source);
        EXPECT_STREQ(get_var_slot_icon_name_5(), r.icon);
        EXPECT_EQ(get_var_slot_icon_index_5(), r.colour);
    }
    // a t3k picture without image data does not count
    images_[0].image = &kNoData;
    Apply(4, 23, 0, 2, 1, 0, 1);
    EXPECT_STREQ(get_var_slot_icon_name_5(), "icon_amp_nam");
}

TEST_F(ChainView, ListBeyondFourteenChangesOnlyTheChain)
{
    // The list below holds presets 0 to 2 only, so reading 0 afterwards shows that the 7 was
    // overwritten.
    set_var_slot_preset_1(7);
    UiUnitList l{};
    for (int i = 0; i < 14; ++i) {
        l.category[i] = 8;
        l.preset[i] = static_cast<uint32_t>(i % 3);
        l.on[i] = i & 1;
    }
    // The count of 16 is more than the 14 units of the view. Units 0 to 13 are still taken over:
    // unit 13 has preset 13 % 3 = 1, unit 9 has 0, and odd units are on.
    UiChain_ApplyUnitList(&l, 16);
    EXPECT_STREQ(get_var_slot_icon_name_14(), "icon_delay");
    EXPECT_EQ(get_var_slot_preset_1(), 0);
    EXPECT_EQ(get_var_slot_preset_14(), 1);  // unit 13: the second list
    EXPECT_EQ(get_var_slot_preset_10(), 0);
    EXPECT_FALSE(get_var_slot_on_1());
    EXPECT_TRUE(get_var_slot_on_2());
    // Positions past the end are answered with fixed values instead of a read beyond the arrays:
    // category 0, missing 3 and the icon blank.
    EXPECT_EQ(UiChain_SlotCategory(14), 0u);
    EXPECT_EQ(UiChain_SlotMissing(14), 3u);
    EXPECT_STREQ(UiChain_SlotIcon(20), "blank");
}

TEST_F(ChainView, OnStatesOfSelectorsSplittersAndEmptyUnits)
{
    // All units here are applied with on = 0. The line selector and the reverb show as off, while
    // splitter, mixer and an empty unit count as on regardless.
    Apply(2, 28, kTypeLineSelector, 0, 0);
    EXPECT_FALSE(get_var_slot_on_3());
    EXPECT_STREQ(get_var_slot_icon_name_3(), "icon_line_selector_off");
    // Changes the state of one slot without a new list. Both the on variable and the selector's
    // icon have to follow.
    UiChain_UpdateSlotView(2, 1);
    EXPECT_TRUE(get_var_slot_on_3());
    EXPECT_STREQ(get_var_slot_icon_name_3(), "icon_line_selector_on");
    Apply(5, 28, kTypeSplitter, 0, 0);
    EXPECT_TRUE(get_var_slot_on_6());
    Apply(6, 28, kTypeMixer, 0, 0);
    EXPECT_TRUE(get_var_slot_on_7());
    Apply(7, 0, 0, 0, 0);
    EXPECT_TRUE(get_var_slot_on_8());
    Apply(8, 9, 0, 0, 0);
    EXPECT_FALSE(get_var_slot_on_9());
    // searches skip the asking unit
    EXPECT_EQ(UiChain_FindMixer(0), 6);
    // Position 6 holds the only mixer, so leaving out the asking unit finds none and gives -1.
    EXPECT_EQ(UiChain_FindMixer(6), -1);
    EXPECT_EQ(UiChain_FindSplitter(0), 5);
    EXPECT_EQ(UiChain_FindSplitter(5), 2);  // the line selector when no splitter
    EXPECT_TRUE(UiChain_SplitPointWithMixer(5));
    EXPECT_TRUE(UiChain_SplitPointWithMixer(2));
    EXPECT_FALSE(UiChain_SplitPointWithMixer(6));
    EXPECT_TRUE(UiChain_HasLineSelector());
    EXPECT_TRUE(UiChain_IsRoutingSlot(5));
    // The line selector at 2 counts as a split point with a mixer but not as a routing slot,
    // unlike the splitter at 5.
    EXPECT_FALSE(UiChain_IsRoutingSlot(2));
}

TEST_F(ChainView, SubOutAndSubInUsers)
{
    Apply(1, 28, kTypeFxLoop);
    // The argument is a unit to leave out, and -1 leaves out none. An FX loop alone uses both the
    // sub out and the sub in.
    EXPECT_EQ(UiChain_FindSubOutUser(-1), 1);
    EXPECT_EQ(UiChain_FindSubInUser(-1), 1);
    Apply(9, 28, kTypeSend);
    Apply(11, 28, kTypeReturn);
    // Send and return win over the FX loop although they come later in the chain. With the send at
    // 9 left out, the loop at 1 is found again.
    EXPECT_EQ(UiChain_FindSubOutUser(-1), 9);
    EXPECT_EQ(UiChain_FindSubInUser(-1), 11);
    EXPECT_EQ(UiChain_FindSubOutUser(9), 1);
}

TEST_F(ChainView, EditIconOpacityAndIndex)
{
    // The edit variables mirror the unit at this position, so each Apply at 3 has to update them
    // together with the slot's own.
    set_var_edit_slot(3);
    Apply(3, 9, 0);
    EXPECT_STREQ(get_var_edit_icon_name(), "icon_reverb");
    EXPECT_EQ(get_var_edit_icon_index(), 9);
    EXPECT_EQ(lv_obj_get_style_image_opa(icon_, 0), 130);
    Apply(3, 28, kTypeLineSelector, 0, 1);
    EXPECT_EQ(lv_obj_get_style_image_opa(icon_, 0), 255);
    EXPECT_TRUE(get_var_edit_unit_on());
    Apply(3, 20, 0, 3);
    EXPECT_EQ(get_var_edit_icon_index(), 12);
}

// The four names are the base and overlay pictures: left base, left mixer, right base and right
// splitter. The last two flags say whether the split labels show and whether the mixer-only state
// is set.
struct RoutingCase {
    uint32_t mode;
    int32_t split, mixer;
    const char *left, *leftTop, *right, *rightTop;
    bool labels, mixerOnly;
};

TEST_F(ChainView, RoutingArtByModeAndPositions)
{
    // The digits in the names are positions plus one: mixer 1 gives mixer_2_l and split 4 gives
    // spritter_5_r. Some bases serve a group, as spritter_567_l does for splits 4 to 6. Mode 0, an
    // unknown mode such as 7 and positions outside the range all give the serial art.
    const RoutingCase cases[] = {
        {1, 4, 1, "spritter_567_l", "mixer_2_l", "mixer_234_r", "spritter_5_r", false, false},
        {1, 5, 2, "spritter_567_l", "mixer_3_l", "mixer_234_r", "spritter_6_r", false, false},
        {1, 0, 5, "spritter_1_l", "blank", "mixer_6_r", "blank", false, false},
        {1, 3, 6, "spritter_4_l", "blank", "mixer_7_r", "blank", false, false},
        {1, 9, 0, "serial_l", "blank", "serial_r", "blank", false, false},  // p, q outside: start values
        {2, 2, -1, "spritter_3_l", "blank", "spritter_only_r", "blank", true, false},
        {2, 6, -1, "spritter_567_l", "blank", "spritter_only_r", "spritter_7_r", true, false},
        {3, -1, 3, "mixer_only_l", "mixer_4_l", "mixer_234_r", "blank", false, true},
        {3, -1, 4, "mixer_only_l", "blank", "mixer_5_r", "blank", false, true},
        {4, 5, 2, "mixer_only_l", "blank", "spritter_only_r", "blank", false, true},
        {0, 5, 2, "serial_l", "blank", "serial_r", "blank", false, false},
        {7, 5, 2, "serial_l", "blank", "serial_r", "blank", false, false},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " s " + std::to_string(c.split) + " m " +
                     std::to_string(c.mixer));
        UiChain_SetRouting(c.mode, static_cast<uint32_t>(c.split), static_cast<uint32_t>(c.mixer));
        EXPECT_STREQ(get_var_routing_base_l(), c.left);
        EXPECT_STREQ(get_var_routing_mixer_l(), c.leftTop);
        EXPECT_STREQ(get_var_routing_base_r(), c.right);
        EXPECT_STREQ(get_var_routing_splitter_r(), c.rightTop);
        EXPECT_EQ(get_var_routing_split_labels(), c.labels);
        EXPECT_EQ(get_var_routing_mixer_only(), c.mixerOnly);
        // The positions are kept as passed even when the art stays serial, and a -1 sent through
        // the unsigned parameter must come back as -1.
        EXPECT_EQ(UiChain_SplitterPos(), c.split);
        EXPECT_EQ(UiChain_MixerPos(), c.mixer);
    }
}

TEST_F(ChainView, RoutingWarningsShownInChainEditElseKeptForHome)
{
    // the warnings are the real popup's, on the right panel
    std::vector<uint8_t> buf[2];
    lv_display_t* disp[2];
    for (int i = 0; i < 2; ++i) {
        disp[i] = lv_display_create(320, 240);
        buf[i].assign(320 * 20 * 2, 0);
        lv_display_set_buffers(disp[i], buf[i].data(), nullptr, buf[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
    }
    GuiStandin_Init(disp[0], disp[1]);
    // Mode 3 is chain edit: the warning pops up at once and nothing is left pending.
    set_var_ui_mode(3);
    UiChain_SetRouting(3, static_cast<uint32_t>(-1), 2);
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "\u26A0 Split Point Required"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Add a Splitter or Line Selector before the Mixer."));
    EXPECT_EQ(UiChain_PendingWarning(), 0u);
    Ui_ClosePopup(1);
    // In another mode the same kind of call opens no popup. The code is kept, here 4, until
    // UiChain_ShowPendingRoutingWarning shows and clears it.
    set_var_ui_mode(1);
    UiChain_SetRouting(4, 5, 2);
    EXPECT_EQ(Ui_PopupBox(), nullptr);
    EXPECT_EQ(UiChain_PendingWarning(), 4u);
    // The unit at the split position decides the wording, so with a line selector at 5 the text
    // speaks of the Line Selector.
    Apply(5, 28, kTypeLineSelector);
    UiChain_ShowPendingRoutingWarning();
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "\u26A0 Invalid Order"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Place the Line Selector before the Mixer."));
    EXPECT_EQ(UiChain_PendingWarning(), 0u);
    Ui_ClosePopup(1);
    // a serial chain clears a pending warning
    UiChain_SetRouting(3, static_cast<uint32_t>(-1), 2);
    Ui_ClosePopup(1);
    UiChain_SetRouting(0, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1));
    EXPECT_EQ(UiChain_PendingWarning(), 0u);
    UiChain_ShowMoveWarning(5);  // no such code: nothing
    EXPECT_EQ(Ui_PopupBox(), nullptr);
    UiChain_ShowMoveWarning(2);
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "\u26A0 No Space"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "No space on the top row."));
    Ui_ClosePopup(1);
    // The draw buffers are locals of this test, so the displays must go before it returns and not
    // wait for lv_deinit in TearDown.
    for (lv_display_t* d : disp)
        lv_display_delete(d);
    Ui_PopupForget();
    Gui_Forget();
}

TEST_F(ChainView, PresetOfTheEditedUnit)
{
    set_var_edit_slot(10);
    UiChain_SelectPreset(2);
    EXPECT_EQ(get_var_edit_preset(), 2);
    EXPECT_EQ(UiChain_SlotPreset(10), 2);
    EXPECT_EQ(get_var_slot_preset_11(), 2);
    // Position 20 is past the 14 units, so the choice must not reach a slot: unit 10 keeps its
    // preset 2.
    set_var_edit_slot(20);  // no unit: only the edit preset
    UiChain_SelectPreset(1);
    EXPECT_EQ(get_var_edit_preset(), 1);
    EXPECT_EQ(UiChain_SlotPreset(10), 2);
}

TEST_F(ChainView, AssignmentFlagsFollowTheMask)
{
    // Bit n belongs to unit n, so bits 0, 9 and 13 set the flags 1, 10 and 14.
    UiChain_SetOnfAssignMask((1u << 0) | (1u << 9) | (1u << 13));
    EXPECT_TRUE(get_var_slot_flag_1());
    EXPECT_TRUE(get_var_slot_flag_10());
    EXPECT_TRUE(get_var_slot_flag_14());
    EXPECT_FALSE(get_var_slot_flag_2());
    EXPECT_EQ(UiChain_AnyOnfAssigned(), 1u);
    UiChain_SetOnfAssignMask(0);
    EXPECT_EQ(UiChain_AnyOnfAssigned(), 0u);
}

TEST_F(ChainView, FocusRingWithSaveButtonAndStageView)
{
    struct Case {
        bool save, stage;
        int32_t from, delta, to;
    };
    // Position 2 is the save button: while it is hidden, a step from 1 lands on 3 and a cursor
    // left on 2 snaps to 0. A step of one wraps between 20 and 0, but 18 moved by 40 stops at 20.
    // In the stage view the ring is 17 to 20, so 20 plus 1 wraps to 17 and a cursor at 5 snaps to
    // 17.
    const Case cases[] = {
        {true, false, 0, 1, 1},    {true, false, 1, 1, 2},   {false, false, 1, 1, 3},
        {false, false, 2, 0, 0},   {true, false, 20, 1, 0},  {true, false, 0, -1, 20},
        {true, false, 0, 5, 5},    {true, false, 18, 40, 20}, {false, true, 5, 0, 17},
        {false, true, 20, 1, 17},  {false, true, 17, -3, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.delta));
        set_var_ui_mode(0);
        set_var_cursor_visible(1);
        set_var_cursor_pos(c.from);
        set_var_stage_view_shown(c.stage ? 1 : 0);
        Ui_ShowSaveButton(c.save ? 1 : 0);
        // A delta of 0 in the table stands for the snap, which corrects the position without a
        // step.
        if (c.delta == 0)
            Ui_HomeFocusSnap();
        else
            Ui_HomeFocusStep(c.delta);
        EXPECT_EQ(get_var_cursor_pos(), c.to);
    }
    // a popup's cursor toggles between its two entries on odd steps
    set_var_fsw_popup_index(1);
    // The popup's two entries are 240 and 241. One step moves to the other, two steps end where
    // they began.
    set_var_cursor_pos(240);
    Ui_HomeFocusStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 241);
    Ui_HomeFocusStep(2);
    EXPECT_EQ(get_var_cursor_pos(), 241);
}

TEST_F(ChainView, StageCaptionsFitTheFont)
{
    struct Case {
        const char* in;
        const char* out;
        int32_t space;
    };
    // A caption is broken into at most two lines, and the letter spacing drops to -2 only when 0
    // is too wide. The two UTF-8 bytes of the accented letter become a single question mark, and
    // trailing blanks are cut off.
    const Case cases[] = {
        {"Verse", "Verse", 0},
        {"Clean Rhythm", "Clean\nRhythm", -2},  // "Rhythm" fits only at -2
        {"Lead Solo", "Lead\nSolo", 0},
        {"Super-Trail", "Super-\nTrail", 0},   // no two lines by spaces: after the hyphen
        {"Caf\xC3\xA9", "Caf?", 0},
        {"", "", 0},
        {"Trail   ", "Trail", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char out[128];
        // 99 is not a spacing that any row expects, so a call that left the value unset would be
        // noticed.
        int32_t s = 99;
        Ui_FitStageCaption(&INTER_42_bold, c.in, out, sizeof out, &s);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(s, c.space);
    }
    // Three long words that fit on no two lines: the second line is cut.
    char out[128];
    int32_t s = 0;
    Ui_FitStageCaption(&INTER_42_bold, "Crunch Overdrive Rhythm", out, sizeof out, &s);
    EXPECT_EQ(s, -2);
    const char* nl = std::strchr(out, '\n');
    ASSERT_NE(nl, nullptr) << out;
    EXPECT_EQ(std::strchr(nl + 1, '\n'), nullptr);
    EXPECT_EQ(std::string(out, static_cast<size_t>(nl - out)), "Crunch");
    EXPECT_LT(std::strlen(nl + 1), std::strlen("Overdrive"));
    // rfind with position 0 matches only at the start, so this checks that the cut line is a
    // beginning of the word.
    EXPECT_EQ(std::string("Overdrive").rfind(nl + 1, 0), 0u) << out;
    // Every line fits: the sum of the advances with kerning and spacing.
    const char* const lines[] = {out, nl + 1};
    for (const char* line : lines) {
        const size_t n = line == out ? static_cast<size_t>(nl - out) : std::strlen(line);
        int32_t w = 0;
        // The next character is passed for the kerning, and 0 after the last one.
        for (size_t i = 0; i < n; ++i)
            w += lv_font_get_glyph_width(&INTER_42_bold, static_cast<uint8_t>(line[i]),
                                         i + 1 < n ? static_cast<uint8_t>(line[i + 1]) : 0);
        // Spacing lies only between letters: the six of "Crunch" have five gaps, which at -2 take
        // 10 off the width.
        w += s * static_cast<int32_t>(n - 1);
        EXPECT_LE(w, 152) << line;
    }
    // The setters store the caption and its spacing.
    set_var_program_name_2("Crunch Overdrive Rhythm");
    EXPECT_STREQ(get_var_stage_caption_2(), out);
    // The caption variable counts from 1 and the spacing from 0, so both lines read the same
    // program's caption.
    EXPECT_EQ(Ui_StageLetterSpace(1), -2);
}

}  // namespace
