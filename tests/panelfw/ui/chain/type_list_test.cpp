// The effect type list on the Type_Change screens: the order of its rows,
// the filter chips, the requests a category button and a chip make, the
// sort menu and where the current effect is found.
#include "panelfw/ui/gui/gui_later.h"
#include "panelfw/ui/chain/chain_edit.h"
#include "panelfw/ui/chain/type_list.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/home_objects.h"
#include "support/panel/edit_fixture.h"

#include "platform/lvgl/host/lv_host.h"
#include "tests/support/snapshot.h"

#include <string>

namespace {

constexpr uint32_t kTypeInfo = 59, kCategoryList = 257, kTypeCount = 23;
using V = std::vector<uint32_t>;

class TypeList : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        UiChain_Reset();
        Ui_TypeListReset();
        Ui_TypeListViewReset();
        lv_display_set_default(disp[1]);
        Ui_ScreenSet()->tables->create[kType_Change_R]();
        lv_screen_load(Ui_Object(kType_Change_R));
        lv_display_set_default(disp[0]);
        lv_screen_load(Ui_Object(kType_Change_L));
        set_var_ui_mode(2);
        set_var_edit_slot(4);
        g_Sent.clear();
    }
    void TearDown() override
    {
        Ui_TypeListViewReset();
        EditFixture::TearDown();
    }
    void Fill(std::initializer_list<std::pair<uint32_t, const char*>> rows, uint32_t category = 8)
    {
        Ui_TypeListClear();
        uint32_t i = 0;
        for (auto [type, name] : rows) {
            Ui_TypeListSetEntry(i, type, 0, 5, category, 0, 0);
            Ui_TypeListSetName(i++, name);
        }
        set_var_type_count(static_cast<int32_t>(i));
        Ui_TypeListSort(i);
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> n;
        for (int32_t r = 0; r < Ui_TypeListRowCount(); ++r)
            n.push_back(Ui_TypeListRowName(r));
        return n;
    }
    // The categories of the last count request (its first bytes).
    static std::vector<uint32_t> Categories(const SentRequest& r)
    {
        std::vector<uint8_t> b;
        for (uint32_t w : r.words)
            for (int k = 0; k < 4; ++k)
                b.push_back(static_cast<uint8_t>(w >> (8 * k)));
        std::vector<uint32_t> c;
        for (uint32_t i = 0; i < b[0]; ++i)
            c.push_back(b[1 + i]);
        return c;
    }
    void Open(int32_t selector)
    {
        set_var_type_category(selector);
        action_type_list_open();
    }
};

TEST_F(TypeList, DefaultKeepsArrivalAndAzFoldsCase)
{
    Fill({{1, "delay"}, {2, "Analog"}, {3, "DELAY"}, {4, ""}, {5, "Delay Tape"}, {6, "analog"}, {7, "[Bit]"}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"delay", "Analog", "DELAY", "", "Delay Tape", "analog", "[Bit]"}));
    action_type_sort_az();
    EXPECT_EQ(Ui_TypeListSortMode(), 1);
    // empty first, a prefix before what extends it, case-only twins in
    // arrival order; '[' (0x5B) before the folded letters
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "[Bit]", "Analog", "analog", "delay", "DELAY", "Delay Tape"}));
    // a new list keeps the mode
    Fill({{9, "b"}, {8, "A"}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "b"}));
    action_type_sort_default();
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "A"}));
    // the current effect is found in the shown order
    Ui_TypeListSetCurrentType(8);
    EXPECT_EQ(get_var_type_current_index(), 1);
    Ui_TypeListSetCurrentType(77);
    EXPECT_EQ(get_var_type_current_index(), -1);
    Ui_TypeListSort(0);
    EXPECT_TRUE(Names().empty());
}

TEST_F(TypeList, CategoryButtonsChipsAndTheirRequests)
{
    Open(3);  // drive: DAZ, NAM and built-in drives
    std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].cmd, kTypeInfo);
    EXPECT_EQ(s[0].words[0], 4u);
    EXPECT_EQ(s[1].cmd, kCategoryList);
    EXPECT_EQ(s[2].cmd, kTypeCount);
    EXPECT_EQ(Categories(s[2]), (V{20, 23, 3}));
    EXPECT_EQ(s[2].words[2] >> 8 & 0xFF, 1u);  // the drive sub-kind mask (bytes 9..12)
    // the first page holds NAM and built-in drives only
    Ui_TypeListBuildChips((1u << 23) | (1u << 3));
    ASSERT_EQ(Ui_TypeListChipCount(), 2);
    EXPECT_STREQ(Ui_TypeListChipText(0), "NAM");
    EXPECT_STREQ(Ui_TypeListChipText(1), "MODELING");
    EXPECT_STREQ(Ui_TypeListChipText(2), "");
    EXPECT_EQ(Ui_TypeListChipTag(0), 3);
    EXPECT_EQ(Ui_TypeListChipTag(1), 1);
    EXPECT_TRUE(Ui_TypeListChipOn(0) && Ui_TypeListChipOn(1));
    Ui_TypeListBuildChips(0);  // later pages build nothing
    EXPECT_EQ(Ui_TypeListChipCount(), 2);
    // chips off one by one: the request follows; all off asks for no category
    action_type_chip_1();
    s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Categories(s[0]), (V{3}));
    action_type_chip_2();
    s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Categories(s[0]), V{});
    action_type_chip_3();  // no third chip
    EXPECT_TRUE(Take().empty());
    // the same button again asks nothing; another one does
    Open(3);
    EXPECT_TRUE(Take().empty());
    Open(1);  // dynamics: one category, no chips
    s = Take();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(Categories(s[2]), (V{1}));
    Ui_TypeListBuildChips(1u << 1);
    EXPECT_EQ(Ui_TypeListChipCount(), 0);
    // an unknown page mask takes the selector's first categories
    Open(5);
    Take();
    Ui_TypeListBuildChips(0);
    ASSERT_EQ(Ui_TypeListChipCount(), 2);
    EXPECT_STREQ(Ui_TypeListChipText(0), "IR");
    EXPECT_STREQ(Ui_TypeListChipText(1), "MULTI LAYER IR");
}

// A touch anywhere on a chip reaches the chip's click; a write of a chip's
// selected state toggles it only when it differs.
TEST_F(TypeList, ChipTouchesAndStateWritesToggleTheChip)
{
    Open(3);
    Ui_TypeListBuildChips((1u << 23) | (1u << 3));
    set_var_right_screen_name("Type_Change_R");
    Ui_FlowTick();
    lv_obj_update_layout(Ui_Object(kType_Change_R));
    Take();
    for (const char* part : {"chip_1_panel", "chip_1_label"}) {
        lv_obj_t* o = UiHome_Object(part);
        ASSERT_NE(o, nullptr) << part;
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        lv_point_t centre = {(a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2};
        EXPECT_EQ(lv_indev_search_obj(Ui_Object(kType_Change_R), &centre), UiHome_Object("chip_1")) << part;
    }
    const struct {
        bool write;
        bool on;        // chip 1 after the write
        bool asks;      // a new count request
    } cases[] = {{true, true, false}, {false, false, true}, {false, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        set_var_type_chip_on_1(c.write);
        EXPECT_EQ(Ui_TypeListChipOn(0), c.on) << c.write;
        std::vector<SentRequest> s = Take();
        EXPECT_EQ(!s.empty() && s.back().cmd == kTypeCount, c.asks) << c.write;
    }
    set_var_type_chip_on_3(false);  // no third chip
    EXPECT_TRUE(Take().empty());
}

// A pick marks its row: only that row's names scroll; while the list
// scrolls every name is clipped, when it ends the mark applies again; a
// refresh clears it.
TEST_F(TypeList, APickMarksItsRowAndScrollingClipsThenMarksAgain)
{
    Open(9);
    Fill({{0x09000001, "Analog"}, {0x09000002, "Tape"}, {0x09000003, "Digital"}, {0x09000004, "Shimmer"}},
         9);
    set_var_right_screen_name("Type_Change_R");
    Ui_FlowTick();
    auto label = [](int k, int c) {
        return UiHome_Object(("type_" + std::to_string(k) + "__label_type_" + std::to_string(c)).c_str());
    };
    auto scrolling = [&](int k, int c) {
        const lv_anim_t* a = lv_obj_get_style_anim(label(k, c), LV_PART_MAIN);
        return a && lv_anim_get_delay(a) < 100000u;
    };
    set_var_type_chosen(2);
    action_type_pick();
    for (int k = 1; k <= 8; ++k)
        for (int c = 1; c <= 2; ++c)
            EXPECT_EQ(scrolling(k, c), k == 3) << k << "/" << c;
    lv_obj_t* list = UiHome_Object("list_type");
    lv_obj_send_event(list, LV_EVENT_SCROLL_BEGIN, nullptr);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(lv_label_get_long_mode(label(k, 1)), LV_LABEL_LONG_CLIP) << k;
    lv_obj_send_event(list, LV_EVENT_SCROLL_END, nullptr);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(lv_label_get_long_mode(label(k, 1)), LV_LABEL_LONG_SCROLL_CIRCULAR) << k;
        EXPECT_EQ(scrolling(k, 1), k == 3) << k;
    }
    action_type_list_refresh();
    EXPECT_FALSE(scrolling(3, 1));
}

// The flow refreshes the list when type_count changes, which may be before
// the pages that fill its rows arrive: the list's height follows the count,
// so the rows filled later are shown.
TEST_F(TypeList, TheListFitsTheCountItsPagesFillLater)
{
    Open(4);
    set_var_right_screen_name("Type_Change_R");
    lv_obj_t* list = UiHome_Object("list_type");
    for (auto [count, rows] : {std::pair{16, 8}, std::pair{3, 3}, std::pair{0, 0}}) {
        Ui_TypeListClear();
        set_var_type_count(count);
        Ui_FlowTick();  // the count's change runs the refresh, no page here yet
        for (int i = 0; i < count; ++i) {
            Ui_TypeListSetEntry(static_cast<uint32_t>(i), 0x04000001u + static_cast<uint32_t>(i), 0, 5, 4, 0, 0);
            Ui_TypeListSetName(static_cast<uint32_t>(i), "Amp");
        }
        Ui_TypeListSort(static_cast<uint32_t>(count));
        Ui_FlowTick();
        lv_obj_update_layout(list);
        EXPECT_EQ(lv_obj_get_height(list), rows * 47) << count;
    }
}

TEST_F(TypeList, SortMenuAndLeavingResetTheMode)
{
    action_type_sort_menu();
    EXPECT_EQ(Ui_TypeListSortOpen(), 1);
    EXPECT_EQ(get_var_cursor_pos(), 18);
    lv_refr_now(nullptr);
    // a touch inside the menu keeps it, outside closes it
    lv_area_t a;
    lv_obj_get_coords(UiHome_Object("panel_sort_item_bg"), &a);
    Ui_TypeListCloseSortOnTouch(1, a.x1 + 2, a.y1 + 2);
    EXPECT_EQ(Ui_TypeListSortOpen(), 1);
    Ui_TypeListCloseSortOnTouch(1, 5, 230);
    EXPECT_EQ(Ui_TypeListSortOpen(), 0);
    action_type_sort_menu();
    action_type_sort_az();
    EXPECT_EQ(Ui_TypeListSortOpen(), 0);
    EXPECT_EQ(get_var_cursor_pos(), 17);
    EXPECT_EQ(Ui_TypeListSortMode(), 1);
    action_type_sort_az();  // the same again changes nothing
    EXPECT_EQ(Ui_TypeListSortMode(), 1);
    // the screens left and entered again: "Default"
    Open(9);
    Ui_TypeListUnloaded(nullptr);
    EXPECT_EQ(Ui_TypeListSortMode(), 0);
    Take();
    Open(9);  // rebuilt: asks again even for the same button
    EXPECT_EQ(Take().size(), 3u);
}

TEST_F(TypeList, CurrentEffectPlacesTheCursor)
{
    UiUnitList l{};
    l.category[4] = 8;
    l.type[4] = 0x08000002;
    l.on[4] = 1;
    UiChain_ApplyUnitList(&l, 14);
    struct Case {
        const char* what;
        uint32_t current;
        int32_t index, cursor;
    };
    const Case cases[] = {
        {"row 0 is not scrolled to: the first visible row", 0x08000001, 0, 21},
        {"row 5", 0x08000006, 5, 26},
        {"not in the list", 0x08000077, -1, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_TypeListUnloaded(nullptr);
        Open(9);
        Fill({{0x08000001, "a"}, {0x08000002, "b"}, {0x08000003, "c"}, {0x08000004, "d"}, {0x08000005, "e"},
              {0x08000006, "f"}, {0x08000007, "g"}});
        Ui_TypeListSetCurrentType(c.current);
        Ui_EffectListRestore();
        EXPECT_EQ(get_var_type_current_index(), c.index);
        EXPECT_EQ(get_var_cursor_pos(), c.cursor);
    }
}

TEST_F(TypeList, KeyCursorRingsAndPush)
{
    Open(3);
    Take();
    Fill({{1, "a"}, {2, "b"}, {3, "c"}});
    Ui_TypeListBuildChips((1u << 23) | (1u << 3));
    // the list side: rows, the title, the chips, the sort button; single steps wrap
    set_var_cursor_pos(21);
    const int32_t ring[] = {22, 23, 13, 14, 15, 17, 21};
    for (int32_t want : ring) {
        Ui_TypeListCursorStep(1);
        EXPECT_EQ(get_var_cursor_pos(), want);
    }
    Ui_TypeListCursorStep(-1);
    EXPECT_EQ(get_var_cursor_pos(), 17);
    // larger steps stop at the ring's ends, cut at the title
    set_var_cursor_pos(22);
    Ui_TypeListCursorStep(5);
    EXPECT_EQ(get_var_cursor_pos(), 23);
    Ui_TypeListCursorStep(-20);
    EXPECT_EQ(get_var_cursor_pos(), 13);
    // the buttons and the close control: thirteen places
    set_var_cursor_pos(11);
    Ui_TypeListCursorStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 12);
    Ui_TypeListCursorStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 0);
    // the sort menu open: its two entries
    action_type_sort_menu();
    Ui_TypeListCursorStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 19);
    Ui_TypeListCursorStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 18);
    // push: hidden shows; on "A-Z" chooses it and closes the menu
    set_var_cursor_visible(0);
    action_type_list_push();
    EXPECT_EQ(get_var_cursor_visible(), 1);
    set_var_cursor_pos(19);
    action_type_list_push();
    EXPECT_EQ(Ui_TypeListSortMode(), 1);
    EXPECT_EQ(Ui_TypeListSortOpen(), 0);
    // on the title: back to the button of the selector
    set_var_cursor_pos(13);
    action_type_list_push();
    EXPECT_EQ(get_var_cursor_pos(), 2);
    // on a chip: the chip's click turns it off and asks again
    set_var_cursor_pos(15);
    action_type_list_push();
    Ui_FlowTick();
    EXPECT_FALSE(Ui_TypeListChipOn(1));
    std::vector<SentRequest> s;
    for (const SentRequest& r : Take())
        if (r.cmd == kTypeCount)
            s.push_back(r);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Categories(s[0]), (V{23}));
}

// Type_Change with a drive list, its two chips and the sort menu open
// (build/snapshots/type_change_l/_r.png); the right panel against its reference.
TEST_F(TypeList, PictureWithChipsAndSortMenu)
{
    Open(3);
    Fill({{0x17000001, "NAM Plexi Crunch"}, {0x03000001, "Tube Screamer"}, {0x03000002, "Fuzz Face"},
          {0x17000002, "NAM Klon"}, {0x03000003, "Rat"}},
         3);
    Ui_TypeListBuildChips((1u << 23) | (1u << 3));
    action_type_chip_2();  // MODELING off
    Fill({{0x17000001, "NAM Plexi Crunch"}, {0x17000002, "NAM Klon"}}, 23);
    action_type_sort_menu();
    for (int k = 0; k < 3; ++k) {
        Ui_FlowTick();
        set_var_ui_mode(2);
        Ui_TickScreen(kType_Change_L);
        Ui_TickScreen(kType_Change_R);
        Advance(10);
        lv_timer_handler();
    }
    lv_obj_update_layout(Ui_Object(kType_Change_R));
    for (int p = 0; p < 2; ++p) {
        const std::string path = SnapshotOutPath(p ? "type_change_r" : "type_change_l");
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp[p], path.c_str())) << path;
    }
    EXPECT_TRUE(SnapshotMatches("type_change_r", FX_CHAIN_SNAPSHOTS));
}

}  // namespace
