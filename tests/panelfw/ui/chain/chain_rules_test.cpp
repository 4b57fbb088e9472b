// The chain's placement rules: moves along the chain, the types a unit may
// take, and the popups that tell why a change is refused.
#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "support/panel/popup_text.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/chain/chain_rules.h"
#include "panelfw/ui/chain/type_list.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/Core/ipc_req.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "platform/lvgl/lvgl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#ifndef SCOPED_TRACE  // the M33 image's test layer has none
#define SCOPED_TRACE(what) (void)(what)
#endif

namespace {

constexpr uint32_t kTool = 28;
constexpr uint32_t kDrive = 3;
constexpr uint32_t kTypeDrive = 0x03000001;
constexpr int32_t kNone = -1;

class ChainRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        NativeVar_ResetAll();
        UiChain_Reset();
        Ui_TypeListReset();
        UiRecord_Clear();
        lv_init();
        for (int i = 0; i < 2; ++i) {
            disp_[i] = lv_display_create(320, 240);
            buf_[i].assign(320 * 20 * 2, 0);
            lv_display_set_buffers(disp_[i], buf_[i].data(), nullptr, buf_[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
        }
        GuiStandin_Init(disp_[0], disp_[1]);
    }
    void TearDown() override
    {
        Ui_ClosePopup(1);
        for (lv_display_t* d : disp_)
            lv_display_delete(d);
        lv_deinit();
        Ui_PopupForget();
        Gui_Forget();
    }
    // A chain of the given units (the others empty), no routing reported.
    void Chain(std::initializer_list<std::pair<int, uint32_t>> units)
    {
        UiChain_SetRouting(0, static_cast<uint32_t>(kNone), static_cast<uint32_t>(kNone));
        UiUnitList l{};
        for (auto [n, type] : units) {
            l.category[n] = type == kTypeDrive ? kDrive : kTool;
            l.type[n] = type;
            l.on[n] = 1;
        }
        UiChain_ApplyUnitList(&l, 14);
    }
    // Routing units at split point s and mixer m (-1 none), as the chain
    // and the routing notification report them.
    void Routing(int s, int m)
    {
        UiUnitList l{};
        if (s >= 0) {
            l.category[s] = kTool;
            l.type[s] = kTypeSplitter;
        }
        if (m >= 0) {
            l.category[m] = kTool;
            l.type[m] = kTypeMixer;
        }
        UiChain_ApplyUnitList(&l, 14);
        UiChain_SetRouting(s >= 0 && m >= 0 ? 2 : 0, static_cast<uint32_t>(s), static_cast<uint32_t>(m));
    }
    // Row 0 of the type list holds `type`.
    void Row(uint32_t type, uint32_t unavailable = 0, const char* name = "Row", uint32_t share = 0)
    {
        Ui_TypeListSetEntry(0, type, unavailable, share, type == kTypeDrive ? kDrive : kTool, 0, 0);
        Ui_TypeListSetName(0, name);
        Ui_TypeListSort(1);
    }
    lv_display_t* disp_[2] = {};
    std::vector<uint8_t> buf_[2];
};

TEST_F(ChainRules, MovesKeepRoutingUnitsOnTheTopRowAndInOrder)
{
    struct Case {
        int s, m, from, to, code;
    };
    const Case cases[] = {
        {kNone, kNone, 0, 13, 0},
        // splitter at 2, mixer at 5: the mixer shifts to 4; before the splitter; off the top row
        {2, 5, 3, 6, 0},
        {2, 5, 5, 1, 2},
        {2, 5, 5, 9, 1},
        {2, 5, 2, 8, 1},   // the split point itself off the top row
        {2, 6, 9, 0, 3},   // the mixer would be pushed to 7
        {2, 5, 9, 0, 0},   // both shift and stay on top
        {2, 5, 0, 4, 0},   // the splitter shifts to 1, the mixer stays
        // mixer only at 6
        {kNone, 6, 8, 0, 3},
        {kNone, 6, 0, 3, 0},
        {kNone, 6, 6, 7, 1},
        {kNone, 6, 6, 0, 0},
        // splitter only at 6
        {6, kNone, 9, 2, 3},
        {6, kNone, 6, 7, 1},
        {6, kNone, 2, 9, 0},
        {kNone, 9, 9, 0, 0},  // already below: free to move
        {kNone, 9, 9, 12, 0},
        {10, kNone, 10, 8, 0},
        // both on the bottom row: only the order counts
        {8, 11, 11, 7, 2},
        {8, 11, 2, 12, 0},
        {8, 11, 11, 13, 0},
        // splitter on top, mixer below
        {6, 10, 10, 2, 2},
        {3, 9, 9, 12, 0},
        {3, 9, 3, 10, 2},  // the split point would land after the mixer
        // an order already wrong blocks nothing
        {5, 2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        char what[48];
        std::snprintf(what, sizeof what, "s %d m %d: %d -> %d", c.s, c.m, c.from, c.to);
        SCOPED_TRACE(what);
        Routing(c.s, c.m);
        EXPECT_EQ(UiChain_CheckMove(c.from, c.to), c.code);
    }
}

TEST_F(ChainRules, PlacementRefusalsWithTheirPopups)
{
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, uint32_t>> chain;
        int s, m;  // routing notification (-1 none), used when the chain is empty
        int32_t unit;
        uint32_t type, unavailable;
        int32_t code;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"send while a loop holds SUB OUT and SUB IN", {{1, kTypeFxLoop}}, kNone, kNone, 4, kTypeSend, 0, 4,
         "\u26A0 SUB OUT In Use", "SUB OUT is already used by another unit."},
        {"loop with only a return", {{3, kTypeReturn}}, kNone, kNone, 5, kTypeFxLoop, 0, 5, "\u26A0 SUB IN In Use",
         "SUB IN is already used by another unit."},
        {"return beside a loop", {{1, kTypeFxLoop}}, kNone, kNone, 4, kTypeReturn, 0, 5, "\u26A0 SUB IN In Use",
         "SUB IN is already used by another unit."},
        {"loop beside a loop", {{1, kTypeFxLoop}}, kNone, kNone, 4, kTypeFxLoop, 0, 6, "\u26A0 SUB OUT/IN In Use",
         "SUB OUT and SUB IN are already in use."},
        {"loop in place of the loop", {{4, kTypeFxLoop}}, kNone, kNone, 4, kTypeFxLoop, 0, 0, nullptr, nullptr},
        {"return beside a send", {{1, kTypeSend}}, kNone, kNone, 2, kTypeReturn, 0, 0, nullptr, nullptr},
        {"mixer on 2, splitter at 4", {}, 4, kNone, 2, kTypeMixer, 0, 9, "\u26A0 Invalid Order",
         "Place the Splitter before the Mixer."},
        {"mixer on 2, line selector at 4", {{4, kTypeLineSelector}}, kNone, kNone, 2, kTypeMixer, 0, 9,
         "\u26A0 Invalid Order", "Place the Line Selector before the Mixer."},
        {"mixer without a split point", {}, kNone, kNone, 2, kTypeMixer, 0, 7, "\u26A0 Split Point Required",
         "Add a Splitter or Line Selector before the Mixer."},
        {"mixer in place of the only splitter", {}, 2, kNone, 2, kTypeMixer, 0, 7, "\u26A0 Split Point Required",
         "Add a Splitter or Line Selector before the Mixer."},
        {"mixer after the splitter", {}, 1, kNone, 4, kTypeMixer, 0, 0, nullptr, nullptr},
        {"mixer on the bottom row", {}, 1, kNone, 9, kTypeMixer, 0, 2, "\u26A0 Invalid Position",
         "Splitter/Line Selector/Mixer can only be placed on the top row."},
        {"a second mixer", {}, 1, 5, 3, kTypeMixer, 0, 3, "\u26A0 Routing Limit",
         "Only one Splitter or Line Selector, and one Mixer, can be used."},
        {"splitter on unit 8", {}, kNone, kNone, 8, kTypeSplitter, 0, 2, "\u26A0 Invalid Position",
         "Splitter/Line Selector/Mixer can only be placed on the top row."},
        {"a second split point", {}, 1, kNone, 3, kTypeLineSelector, 0, 3, "\u26A0 Routing Limit",
         "Only one Splitter or Line Selector, and one Mixer, can be used."},
        {"splitter in place of the splitter", {}, 3, kNone, 3, kTypeSplitter, 0, 0, nullptr, nullptr},
        {"splitter after the mixer", {{3, kTypeMixer}}, kNone, kNone, 6, kTypeSplitter, 0, 9, "\u26A0 Invalid Order",
         "Place the Splitter before the Mixer."},
        {"another type on the split point while a mixer exists", {}, 2, 5, 2, kTypeDrive, 0, 8,
         "\u26A0 Mixer Placed", "Delete the Mixer first."},
        {"an unavailable row", {}, kNone, kNone, 0, kTypeDrive, 1, 1, "\u26A0 Process Overflow",
         "Not enough processing power for this effect."},
        {"a routing refusal before the power", {{1, kTypeSend}}, kNone, kNone, 4, kTypeSend, 1, 4,
         "\u26A0 SUB OUT In Use", "SUB OUT is already used by another unit."},
        {"an available drive", {{1, kTypeFxLoop}}, 2, 5, 4, kTypeDrive, 0, 0, nullptr, nullptr},
    };
    uint8_t report[344] = {};
    report[2] = 14;  // for no unit: the short overflow popup
    Api_SetUnitLoadReport(report);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.chain.size() != 0)
            Chain(c.chain);
        else
            Routing(c.s, c.m);
        set_var_edit_slot(c.unit);
        Row(c.type, c.unavailable);
        EXPECT_EQ(UiChain_CheckPlace(0), c.code);
        EXPECT_EQ(UiChain_CanPlace(0), c.code == 0);
        EXPECT_EQ(get_var_type_row_available_1(), c.code == 0);  // the row is greyed
        UiChain_ShowPlaceRefusal(c.code, 0);
        if (!c.title) {
            EXPECT_EQ(Ui_PopupBox(), nullptr);
            continue;
        }
        EXPECT_TRUE(PopupSays(Ui_PopupBox(), c.title));
        EXPECT_TRUE(PopupSays(Ui_PopupBox(), c.text));
        EXPECT_TRUE(PopupSays(Ui_PopupBox(), "OK"));
        EXPECT_EQ(Ui_GetPopupButtonCount(), 1u);
        Ui_ClosePopup(1);
    }
    // rows past the list or above 99 refuse nothing
    Routing(kNone, kNone);
    EXPECT_EQ(UiChain_CheckPlace(100), 0);
    EXPECT_TRUE(UiChain_CanPlace(100));
    EXPECT_EQ(UiChain_CheckPlace(5), 0);
}

// The dot colour of the legend row that names `name` (0 when none).
uint32_t LegendColour(lv_obj_t* obj, const char* name)
{
    if (!obj)
        return 0;
    if (lv_obj_check_type(obj, &lv_label_class) && std::strcmp(lv_label_get_text(obj), name) == 0) {
        lv_obj_t* dot = lv_obj_get_child(lv_obj_get_parent(obj), 0);
        return lv_color_to_u32(lv_obj_get_style_bg_color(dot, 0)) & 0xFFFFFF;
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(obj); i++)
        if (const uint32_t c = LegendColour(lv_obj_get_child(obj, static_cast<int32_t>(i)), name))
            return c;
    return 0;
}

TEST_F(ChainRules, OverflowForTheEditedUnitListsTheLoadReport)
{
    Chain({{1, kTypeDrive}, {2, kTypeFxLoop}});
    set_var_edit_slot(3);
    Row(kTypeDrive, 1, "", 35);
    uint8_t report[344] = {};
    report[0] = 120;
    report[2] = 3;  // the edited unit left out; limit 0 counts as 100
    auto unit = [&](int n, uint8_t load, uint8_t present, const char* name) {
        uint8_t* e = report + 4 + 24 * n;
        e[0] = load;
        e[1] = present;
        std::strncpy(reinterpret_cast<char*>(e + 2), name, 21);
    };
    unit(1, 40, 1, "Crunch");
    unit(2, 25, 1, "Loop");
    unit(5, 0, 1, "Idle");   // uses nothing
    unit(7, 30, 0, "Gone");  // not present
    Api_SetUnitLoadReport(report);
    ASSERT_EQ(UiChain_CheckPlace(0), 1);
    UiChain_ShowPlaceRefusal(1, 0);
    lv_obj_t* box = Ui_PopupBox();
    EXPECT_TRUE(PopupSays(box, "\u26A0 Process Overflow"));
    EXPECT_TRUE(PopupSays(box, "Used: 120 % / 100 %"));
    EXPECT_TRUE(PopupSays(box, "Crunch"));
    EXPECT_TRUE(PopupSays(box, "40 %"));
    EXPECT_TRUE(PopupSays(box, "Loop"));
    EXPECT_TRUE(PopupSays(box, "This effect"));
    EXPECT_TRUE(PopupSays(box, "35 %"));
    EXPECT_FALSE(PopupSays(box, "Idle"));
    EXPECT_FALSE(PopupSays(box, "Gone"));
    EXPECT_FALSE(PopupSays(box, "Not enough processing power"));
    // each line in its unit's colour: the drive's, the tool's, the new drive's
    EXPECT_EQ(LegendColour(box, "Crunch"), g_UiChainColours[3]);
    EXPECT_EQ(LegendColour(box, "Loop"), g_UiChainColours[11]);
    EXPECT_EQ(LegendColour(box, "This effect"), g_UiChainColours[3]);
    Ui_ClosePopup(1);
    // a named row and a limit of its own
    report[1] = 90;
    Api_SetUnitLoadReport(report);
    Row(kTypeDrive, 1, "Fuzz", 35);
    UiChain_ShowPlaceRefusal(1, 0);
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Used: 120 % / 90 %"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Fuzz"));
    EXPECT_FALSE(PopupSays(Ui_PopupBox(), "This effect"));
}

}  // namespace
