// Parameter rows and their split ranges, note glyphs, highlights, the category
// tables and the selection mark.
#include "panelfw/ui/gui/ui_helpers.h"

#include "native_vars.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The variable tables are indexed by row here, so row 4 reads kVar_param_min_1 + 4. With split 10
// the value chooses the half: 10 still belongs to the lower one (0 to 10) and 11 starts the upper
// one (11 to 100). A split of 0 leaves the full 0 to 100.
TEST(UiParamRows, SplitPicksTheSliderRange)
{
    struct Case {
        int32_t split, value, lo, hi;
    };
    const Case cases[] = {{10, 10, 0, 10}, {10, 11, 11, 100}, {10, 0, 0, 10}, {0, 10, 0, 100}, {0, 100, 0, 100}};
    for (const Case& c : cases) {
        Ui_SetParamRow(4, "Gain", 0, 100, c.value, static_cast<uint32_t>(c.split), 0);
        EXPECT_EQ(UiVar_Int(kVar_param_min_1 + 4), c.lo) << c.split << " " << c.value;
        EXPECT_EQ(UiVar_Int(kVar_param_max_1 + 4), c.hi) << c.split << " " << c.value;
        EXPECT_EQ(UiVar_Int(kVar_param_value_1 + 4), c.value);
    }
    EXPECT_STREQ(UiVar_String(kVar_param_name_1 + 4), "Gain");
    // Row 4 holds what the last case of the table passed, so a case with another split added at
    // the end changes this result.
    EXPECT_EQ(Ui_GetParamRowSplit(4), 0);
    // a value moved across the split switches the range
    Ui_SetParamRow(2, "Mix", 0, 100, 5, 10, 0);
    // 60 lies above the split of 10 given with the row, so the range becomes 11 to 100; the later
    // 3 brings back 0 to 10.
    Ui_SetParamValue(2, 60);
    EXPECT_EQ(UiVar_Int(kVar_param_min_1 + 2), 11);
    EXPECT_EQ(UiVar_Int(kVar_param_max_1 + 2), 100);
    Ui_SetParamValue(2, 3);
    EXPECT_EQ(UiVar_Int(kVar_param_max_1 + 2), 10);
    // a description that keeps the shown value
    Ui_SetParamRow(2, "Mix", 0, 100, 99, 10, 1);
    // The last argument 1 makes the row keep its 3 and drop the 99 passed in. The range follows
    // the kept value: 99 would have given a maximum of 100, not 10.
    EXPECT_EQ(Ui_GetParamRowValue(2), 3);
    EXPECT_EQ(UiVar_Int(kVar_param_max_1 + 2), 10);
    // option texts are cleared by a new description; rows above 11 are ignored
    Ui_SetParamChoiceTexts(2, "Off", "On");
    // Low and high texts are read at twice the row number, so row 2 is at offset 4, unlike the
    // minimum, maximum and value.
    EXPECT_STREQ(UiVar_String(kVar_param_high_text_1 + 4), "On");
    Ui_SetParamRow(2, "Mix", 0, 100, 5, 0, 0);
    EXPECT_STREQ(UiVar_String(kVar_param_low_text_1 + 4), "");
    Ui_SetParamRow(12, "None", 0, 1, 1, 0, 0);
    Ui_SetParamText(12, "x");
    // The ignored description carried a maximum of 1, so reading 0 shows that the row number is
    // checked and nothing was stored.
    EXPECT_EQ(Ui_GetParamRowMax(12), 0);
    EXPECT_STREQ(Ui_GetParamRowText(12), "");
}

TEST(UiParamRows, NoteGlyphsAndTheBufferEnd)
{
    struct Case {
        std::string src;
        uint32_t size;
        std::string want;
    };
    const std::string eighth = "\xF0\x9D\x85\xA0";
    // One source byte grows to a four-byte glyph, and the size includes the terminator. "ab" plus
    // a glyph needs 2 + 4 + 1 = 7 bytes and fits in 7; "abc" plus a glyph needs 8, so the copy
    // stops after "abc" and the following x is lost too.
    const Case cases[] = {
        {"\x18 1/8", 64, eighth + " 1/8"},
        {"\x16\x17\x19\x1A", 64, "\xF0\x9D\x85\xA2\xF0\x9D\x85\xA1\xF0\x9D\x85\x9F\xF0\x9D\x85\x9E"},
        {"ab\x18", 7, "ab" + eighth},   // the glyph just fits
        {"abc\x18x", 7, "abc"},         // it would end in the last four bytes: dropped, the text ends
        {"abcdef", 4, "abc"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        // The buffer has exactly the size passed and is filled with '#', so the terminator read
        // below must come from the copy itself.
        std::vector<char> dst(c.size, '#');
        Ui_CopyWithNoteGlyphs(c.src.c_str(), dst.data(), c.size);
        EXPECT_EQ(std::string(dst.data()), c.want) << c.src << " size " << c.size;
    }
    char one = '#';
    // A size of 0 and a null source both leave the destination as it was, without even a
    // terminator.
    Ui_CopyWithNoteGlyphsChecked("abc", &one, 0);
    EXPECT_EQ(one, '#');
    Ui_CopyWithNoteGlyphsChecked(nullptr, &one, 1);
    EXPECT_EQ(one, '#');
    Ui_SetParamText(0, "\x19 note");
    EXPECT_EQ(std::string(Ui_GetParamRowText(0)), "\xF0\x9D\x85\x9F note");
}

TEST(UiParamRows, HighlightsClearOnlyTheirOwnRow)
{
    Ui_SetHighlightA(5, 1);
    // Row 3 is not the highlighted one, so switching it off must leave 5 in place. A and B keep
    // separate rows; -1 means none.
    Ui_SetHighlightA(3, 0);
    EXPECT_EQ(UiVar_Int(kVar_highlight_row_a), 5);
    Ui_SetHighlightB(3, 1);
    Ui_SetHighlightA(5, 0);
    EXPECT_EQ(UiVar_Int(kVar_highlight_row_a), -1);
    EXPECT_EQ(UiVar_Int(kVar_highlight_row_b), 3);
    Ui_ClearParamRows();
    EXPECT_EQ(UiVar_Int(kVar_highlight_row_b), -1);
    EXPECT_STREQ(UiVar_String(kVar_param_name_1 + 4), "");
}

TEST(UiCategories, ColourIndexesSelectorsAndChips)
{
    struct Colour {
        uint32_t category, subKind;
        int32_t want;
    };
    // The subkind matters for some categories: 20 gives 3 for subkind 1 but 4 for subkind 2, and
    // 23 gives 13 for 0 but 4 for 4.
    const Colour colours[] = {{20, 2, 4}, {23, 0, 13}, {28, 0, 11}, {12, 0, 0}, {20, 1, 3}, {23, 4, 4},
                              {11, 0, 10}, {27, 0, 14}, {7, 0, 7}};
    for (const Colour& c : colours)
        EXPECT_EQ(Ui_SlotCategoryOf(c.category, c.subKind), c.want) << c.category << "/" << c.subKind;
    struct Find {
        uint32_t category, subKind, want;
    };
    // Different categories can share a list entry (27 and 5 both give 5), while 20 lands in entry
    // 3 or 6 depending on its subkind.
    const Find finds[] = {{20, 4, 6}, {20, 0, 3}, {10, 0, 0}, {23, 2, 4}, {27, 0, 5}, {5, 0, 5}, {28, 3, 12}};
    for (const Find& f : finds)
        EXPECT_EQ(Ui_FindListCategory(f.category, f.subKind), f.want) << f.category << "/" << f.subKind;
    uint32_t out[8] = {99, 99};
    EXPECT_EQ(Ui_GetListCategoryMembers(3, out), 3u);
    EXPECT_EQ(out[0], 20u);
    EXPECT_EQ(out[2], 3u);
    // The first element still holds 20 from the call before, so the 0 read next was written by
    // this call.
    EXPECT_EQ(Ui_GetListCategoryMembers(13, out), 1u);
    EXPECT_EQ(out[0], 0u);
    // Entry 3 has three members, yet without an output array the count is 0.
    EXPECT_EQ(Ui_GetListCategoryMembers(3, nullptr), 0u);
    EXPECT_EQ(Ui_GetListCategoryMask(6), 4u);
    EXPECT_EQ(Ui_GetListCategoryMask(40), 7u);
    EXPECT_STREQ(Ui_ModelSourceLabel(5), "MULTI LAYER IR");
    EXPECT_EQ(Ui_ModelSourceCode(27), 5u);
    EXPECT_STREQ(Ui_ModelSourceLabel(2), "");
    EXPECT_EQ(Ui_ModelSourceCode(28), 0u);
}

TEST(UiMark, ADeletedMarkedObjectLeavesNoMark)
{
    lv_init();
    lv_display_t* d = lv_display_create(320, 240);
    lv_obj_t* a = lv_obj_create(lv_screen_active());
    lv_obj_t* b = lv_obj_create(lv_screen_active());
    Ui_MarkObject(a);
    EXPECT_TRUE(lv_obj_has_state(a, LV_STATE_DISABLED));
    Ui_MarkObject(b);
    EXPECT_FALSE(lv_obj_has_state(a, LV_STATE_DISABLED)) << "the previous mark goes";
    lv_obj_delete(b);
    // The delete frees the object, so the mark has to be dropped with it; otherwise the unmark
    // below would write to freed memory.
    EXPECT_EQ(Ui_MarkedObject(), nullptr);
    Ui_UnmarkObject();  // nothing left to touch
    Ui_MakeNotClickable(a);
    EXPECT_FALSE(lv_obj_has_flag(a, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_EQ(Ui_FindPointerInputOf(a), nullptr) << "no pointer input on this display";
    lv_indev_t* in = lv_indev_create();
    lv_indev_set_type(in, LV_INDEV_TYPE_POINTER);
    lv_indev_set_display(in, d);
    EXPECT_EQ(Ui_FindPointerInputOf(a), in);
    lv_deinit();
}

// LVGL reads this as its clock, so the test moves time by assignment and never waits.
uint32_t g_now;
uint32_t Now() { return g_now; }

// A press stamp, time passing, a pending view set (kept or not), then a marked
// press ends: what the cursor shows and where, and what the next take gives.
TEST(UiPress, StampPendingViewAndTheEndOfAMarkedPress)
{
    struct Case {
        const char* what;
        bool stamp;
        uint32_t later;
        int32_t kind, value;
        bool keep;
        int32_t editSlot;
        int32_t taken;      // Ui_TakePendingView before the press ends
        int32_t visible;    // cursor_visible afterwards
        int32_t nextTaken;  // a second view set kind, taken after the end
    };
    // A release counts as quick up to 499 ticks after the stamp; at 500 the cursor is hidden. Kind
    // 2 gives 17 plus the value for 0 to 3 and 0 for 4. Kind 1 gives 16 with edit slot 13 and 0
    // with 14. The -1 is never compared, since the kept case skips the first take.
    const Case cases[] = {
        {"quick release, footswitch 2", true, 499, 2, 2, false, 0, 19, 1, 0},
        {"slow release", true, 500, 2, 0, false, 0, 17, 0, 0},
        {"no stamp", false, 0, 2, 3, false, 0, 20, 0, 0},
        {"footswitch out of range", true, 10, 2, 4, false, 0, 0, 1, 0},
        {"edited unit 13", true, 10, 1, 0, false, 13, 16, 1, 0},
        {"edited unit 14", true, 10, 1, 0, false, 14, 0, 1, 0},
        {"kept view survives the end once", true, 10, 2, 1, true, 0, -1, 1, 18},
        {"kind 0", true, 10, 0, 1, false, 0, 0, 1, 0},
    };
    lv_init();
    lv_tick_set_cb(Now);
    lv_display_create(320, 240);
    lv_obj_t* box = lv_obj_create(lv_screen_active());
    for (const Case& c : cases) {
        // Stamp and pending view outlive a pass of the loop, so each case starts by dropping what
        // the last one left.
        Ui_PressForget();
        g_now = 1000;
        set_var_edit_slot(c.editSlot);
        // 5 and 7 differ from every expected result, so a position of 240 and a visibility of 0 or
        // 1 must have been written by the end of the press.
        set_var_cursor_pos(5);
        set_var_cursor_visible(7);
        if (c.stamp)
            Ui_StampPress();
        EXPECT_EQ(Ui_IsRecentPress(), c.stamp) << c.what;
        Ui_MarkObject(box);
        g_now += c.later;
        Ui_SetPendingView(c.kind, c.value);
        // Taking a view clears it, so the kept case leaves it alone here and finds its 18 only
        // after the press has ended.
        if (c.keep)
            Ui_KeepPendingView();
        else
            EXPECT_EQ(Ui_TakePendingView(), c.taken) << c.what;
        Ui_EndMarkedPress(240);
        EXPECT_EQ(get_var_cursor_visible(), c.visible) << c.what;
        EXPECT_EQ(get_var_cursor_pos(), 240) << c.what;
        EXPECT_EQ(Ui_MarkedObject(), nullptr) << c.what;
        EXPECT_FALSE(Ui_IsRecentPress()) << c.what << ": the end uses the stamp up";
        EXPECT_EQ(Ui_TakePendingView(), c.nextTaken) << c.what;
        EXPECT_EQ(Ui_TakePendingView(), 0) << c.what << ": a take clears the view";
    }
    // a quick release is taken once
    g_now = 5000;
    Ui_StampPress();
    g_now += 100;
    // The clock stands still between the two takes, so the second fails because the first used up
    // the stamp, not because time ran out.
    EXPECT_TRUE(Ui_TakeQuickRelease());
    EXPECT_FALSE(Ui_TakeQuickRelease());
    Ui_PressForget();
    lv_deinit();
}

}  // namespace
