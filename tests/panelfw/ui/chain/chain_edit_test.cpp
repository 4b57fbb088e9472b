// Chain editing on the described screens: moves sent to fxcore (merged and
// paced), the settle step, refusals, deleting a unit and picking a type.
#include "support/panel/popup_text.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/chain/chain_edit.h"
#include "panelfw/ui/chain/stomp.h"
#include "panelfw/ui/chain/type_list.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/home_objects.h"
#include "support/panel/edit_fixture.h"

#include "platform/lvgl/host/lv_host.h"
#include "tests/support/snapshot.h"

#include <string>

namespace {

constexpr uint32_t kDrive = 3, kTool = 28;
constexpr uint32_t kTypeDrive = 0x03000001, kTypeDelay = 0x08000002;
// Command ids of channel 2.
constexpr uint32_t kTypeChange = 15, kDelete = 20, kChainMove = 21, kUnitList = 29, kSceneParam = 38,
                   kOnOffAssign = 43, kStompSet = 252, kStompGet = 253;
using V = std::vector<uint32_t>;

class ChainEdit : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        Ui_ChainEditResetForTest();
        UiChain_Reset();
        Ui_StompReset();
        Ui_TypeListReset();
        lv_display_set_default(disp[1]);
        Ui_ScreenSet()->tables->create[kEdit_Unit_R]();
        lv_screen_load(Ui_Object(kEdit_Unit_R));
        lv_display_set_default(disp[0]);
        Ui_ScreenSet()->tables->create[kEdit_Unit_L]();
        lv_screen_load(Ui_Object(kEdit_Unit_L));
        set_var_ui_mode(3);
        set_var_program_number(1);
        set_var_rig_number(7);
        g_Sent.clear();
    }
    void TearDown() override
    {
        Ui_ClosePopup(1);
        Ui_ChainEditResetForTest();
        EditFixture::TearDown();
        Ui_PopupForget();
        Gui_Forget();
    }
    // The chain: units as (position, type), the splitter and mixer tools.
    void Chain(std::initializer_list<std::pair<int, uint32_t>> units)
    {
        UiUnitList l{};
        for (auto [n, type] : units) {
            l.category[n] = (type >> 24) == kDrive ? kDrive : (type >> 24) == 8 ? 8 : kTool;
            l.type[n] = type;
            l.on[n] = 1;
        }
        UiChain_ApplyUnitList(&l, 14);
    }
    // Lets ms pass with the timers run every 10 ms.
    void Pass(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 10) {
            Advance(10);
            lv_timer_handler();
        }
    }
    std::vector<SentRequest> Moves()
    {
        std::vector<SentRequest> m;
        for (const SentRequest& r : Take())
            if (r.cmd == kChainMove)
                m.push_back(r);
        return m;
    }
    void Press(int32_t box, lv_event_code_t code)
    {
        char name[40];
        std::snprintf(name, sizeof name, "fx%02d_2__panel_fxbox_dummy_1", box + 1);
        lv_obj_t* o = UiHome_Object(name);
        ASSERT_NE(o, nullptr) << name;
        lv_obj_send_event(o, code, nullptr);
    }
    void ClickPopupButton(const char* label)
    {
        lv_obj_t* box = Ui_PopupBox();
        ASSERT_NE(box, nullptr);
        lv_obj_t* hit = Find(box, label);
        ASSERT_NE(hit, nullptr) << label;
        lv_obj_send_event(lv_obj_get_parent(hit), LV_EVENT_CLICKED, nullptr);
        Ui_PopupApplyPending();  // the GUI task's turn runs the button
    }
    static lv_obj_t* Find(lv_obj_t* o, const char* text)
    {
        if (lv_obj_check_type(o, &lv_label_class) && std::strcmp(lv_label_get_text(o), text) == 0)
            return o;
        for (uint32_t i = 0; i < lv_obj_get_child_count(o); ++i)
            if (lv_obj_t* f = Find(lv_obj_get_child(o, static_cast<int32_t>(i)), text))
                return f;
        return nullptr;
    }
};

TEST_F(ChainEdit, EncoderStepsAreMergedAndPaced)
{
    Chain({{0, kTypeDrive}, {1, kTypeDelay}});
    set_var_edit_slot(0);
    action_chain_edit_enter();
    EXPECT_TRUE(Ui_SlotMoveMode());
    EXPECT_FALSE(Ui_SlotCanMoveLeft());
    EXPECT_TRUE(Ui_SlotCanMoveRight());
    // the first step goes out at once and the units change places in the view
    Ui_ChainMoveStep(1);
    std::vector<SentRequest> m = Moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].words, (V{0, 1}));
    EXPECT_EQ(get_var_edit_slot(), 1);
    EXPECT_EQ(UiChain_SlotTypeId(1), kTypeDrive);
    EXPECT_EQ(UiChain_SlotTypeId(0), kTypeDelay);
    EXPECT_STREQ(UiChain_SlotIcon(1), "icon_drive");
    EXPECT_TRUE(Ui_ChainMoveSettling());
    // two more within 200 ms wait for the answer
    Pass(100);
    Ui_ChainMoveStep(1);
    Pass(100);
    Ui_ChainMoveStep(1);
    EXPECT_TRUE(Moves().empty());
    EXPECT_EQ(get_var_edit_slot(), 3);
    // the answer releases one move from where the core has it to the last place
    EXPECT_TRUE(Ui_ChainMoveMatches(0, 1));
    EXPECT_FALSE(Ui_ChainMoveMatches(0, 3));
    Ui_ChainMoveReply(0);
    m = Moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].words, (V{1, 3}));
    // lists arriving while the move settles are ignored
    Chain({{0, kTypeDrive}});
    EXPECT_EQ(UiChain_SlotTypeId(3), kTypeDrive);
    // the answer lost: a step 500 ms after the send is sent from the place
    // the lost move went to; before that it waits
    Pass(250);
    Ui_ChainMoveStep(1);
    EXPECT_TRUE(Moves().empty());
    Pass(200);
    EXPECT_TRUE(Moves().empty());
    Ui_ChainMoveStep(1);
    EXPECT_TRUE(Moves().empty());
    Pass(60);
    Ui_ChainMoveStep(-1);
    m = Moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].words, (V{3, 4}));
    // quiet for 300 ms: the truth is read back, stomp targets only in stomp mode
    set_var_stomp_mode(1);
    Ui_ChainMoveReply(0);
    Pass(600);
    std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].cmd, kUnitList);
    EXPECT_EQ(s[0].words, (V{7}));
    EXPECT_EQ(s[1].cmd, kOnOffAssign);
    EXPECT_EQ(s[1].words, (V{1}));
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s[2 + k].cmd, kStompGet);
        EXPECT_EQ(s[2 + k].words, (V{k}));
    }
    EXPECT_FALSE(Ui_ChainMoveSettling());
    Pass(1000);
    EXPECT_TRUE(Take().empty());  // the timer rests
}

TEST_F(ChainEdit, EncoderMovesTheUnitOrStepsTheFocus)
{
    Chain({{2, kTypeDrive}});
    set_var_edit_slot(2);
    action_chain_edit_enter();
    auto turn = [this](int32_t d) {
        Advance(40);
        set_var_encoder_delta(d);
        Ui_ActionTable()[113]();
    };
    // armed: each turn one place, whatever its size
    turn(3);
    std::vector<SentRequest> m = Moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].words, (V{2, 3}));
    EXPECT_EQ(get_var_edit_slot(), 3);
    // pushed: the focus ring close, unit, delete; single steps wrap
    action_chain_edit_push();
    EXPECT_FALSE(Ui_SlotMoveMode());
    EXPECT_EQ(get_var_cursor_pos(), 1);
    EXPECT_EQ(get_var_cursor_visible(), 1);
    turn(2);  // the encoder action steps the ring
    EXPECT_EQ(get_var_cursor_pos(), 2);
    const int32_t ring[] = {0, 1, 2, 0};
    for (int32_t want : ring) {
        Ui_ChainEditCursorStep(1);
        EXPECT_EQ(get_var_cursor_pos(), want);
    }
    Ui_ChainEditCursorStep(-1);
    EXPECT_EQ(get_var_cursor_pos(), 2);
    set_var_cursor_pos(7);  // outside: counts as the unit
    Ui_ChainEditCursorStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 2);
    // a hidden cursor is only shown
    set_var_cursor_visible(0);
    turn(2);
    EXPECT_EQ(get_var_cursor_visible(), 1);
    EXPECT_EQ(get_var_cursor_pos(), 2);
    // an empty unit offers no delete
    set_var_edit_slot(11);
    set_var_cursor_pos(1);
    Ui_ChainEditCursorStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 0);
    set_var_edit_slot(3);
    // the push on the unit arms again
    set_var_cursor_pos(1);
    action_chain_edit_push();
    EXPECT_TRUE(Ui_SlotMoveMode());
    EXPECT_TRUE(Moves().empty());
}

TEST_F(ChainEdit, RefusalsLocalAndFromTheCore)
{
    // the splitter at 6 cannot leave the top row
    Chain({{5, kTypeDrive}, {6, kTypeSplitter}});
    set_var_edit_slot(6);
    action_chain_edit_enter();
    EXPECT_TRUE(Ui_SlotCanMoveLeft());
    EXPECT_FALSE(Ui_SlotCanMoveRight());
    Ui_ChainMoveStep(1);
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "\u26A0 Invalid Position"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Splitter/Mixer stays on the top row."));
    EXPECT_TRUE(Moves().empty());
    Ui_ClosePopup(1);
    // dragged onto a refused place: the popup only once the finger stays 300 ms
    Press(6, LV_EVENT_PRESSED);
    Press(8, LV_EVENT_PRESSING);
    Pass(100);
    Press(8, LV_EVENT_PRESSING);
    EXPECT_EQ(Ui_PopupBox(), nullptr);
    EXPECT_TRUE(Ui_ChainMoveState().refusalPending);
    Pass(250);
    Press(8, LV_EVENT_PRESSING);
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "\u26A0 Invalid Position"));
    Ui_ClosePopup(1);
    Press(8, LV_EVENT_PRESSING);
    EXPECT_EQ(Ui_PopupBox(), nullptr);  // once
    // a drag to an allowed place moves at once; the core refuses it
    Press(4, LV_EVENT_PRESSING);
    std::vector<SentRequest> m = Moves();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].words, (V{6, 4}));
    EXPECT_EQ(get_var_edit_slot(), 4);
    Ui_ChainMoveReply(2);
    EXPECT_EQ(get_var_edit_slot(), 6);  // the selection goes back
    std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, kUnitList);
    EXPECT_EQ(s[1].cmd, kOnOffAssign);
    EXPECT_FALSE(Ui_ChainMoveSettling());
    Ui_ChainMoveReply(0);  // nothing in flight: ignored
    EXPECT_TRUE(Take().empty());
}

TEST_F(ChainEdit, DeleteAsksAndReturnsHome)
{
    // a split point with a mixer after it stays
    Chain({{1, kTypeSplitter}, {4, kTypeMixer}});
    set_var_edit_slot(1);
    action_delete_confirm();
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "\u26A0 Mixer Placed"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Delete the Mixer first."));
    EXPECT_EQ(Ui_GetPopupButtonCount(), 1u);
    Ui_ClosePopup(1);
    // the engaged on/off control loses its last unit
    Chain({{2, kTypeDrive}});
    set_var_edit_slot(2);
    UiChain_SetSlotOnfAssigned(2, true);
    set_var_int_242(1);
    EXPECT_FALSE(Ui_EditedUnitEmpty());
    action_delete_confirm();
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Delete Effect"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Are you sure?"));
    EXPECT_EQ(Ui_GetPopupButtonCount(), 2u);
    ClickPopupButton("Cancel");
    EXPECT_TRUE(Take().empty());
    action_delete_confirm();
    ClickPopupButton("Execute");
    std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].cmd, kDelete);
    EXPECT_EQ(s[0].words, (V{2, 0}));
    EXPECT_EQ(s[1].cmd, kUnitList);
    EXPECT_EQ(s[2].cmd, kOnOffAssign);
    EXPECT_FALSE(UiChain_SlotOnfAssigned(2));
    EXPECT_EQ(get_var_int_242(), -1);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(lv_display_get_screen_active(disp[0]), Ui_Object(kHome_L));
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), Ui_Object(kHome_R));
    // an empty unit offers no delete
    set_var_edit_slot(9);
    EXPECT_TRUE(Ui_EditedUnitEmpty());
    EXPECT_TRUE(get_var_delete_hidden());
}

TEST_F(ChainEdit, PickSendsTheTypeAndAssigns)
{
    struct Case {
        const char* what;
        uint32_t type;
        bool stomp, unitEmpty;
        V assign;  // StompAssignSet's words, empty: none
        bool releasesControl;
    };
    const Case cases[] = {
        {"an empty unit in stomp mode goes to the first free footswitch", kTypeDelay, true, true, {1, 5}, false},
        {"program mode assigns nothing", kTypeDelay, false, true, {}, false},
        {"a unit that held an effect keeps its footswitches", kTypeDelay, true, false, {}, false},
        {"a splitter is never assigned and releases the control", kTypeSplitter, true, true, {}, true},
        {"nor is a mixer", kTypeMixer, true, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_StompReset();
        Chain(c.unitEmpty ? std::initializer_list<std::pair<int, uint32_t>>{{0, kTypeSplitter}}
                          : std::initializer_list<std::pair<int, uint32_t>>{{0, kTypeSplitter}, {5, kTypeDrive}});
        set_var_stomp_mode(c.stomp ? 1 : 0);
        set_var_footswitch_function_1(2);  // footswitch 0 is not a stomp
        Ui_TypeListClear();
        Ui_TypeListSetEntry(0, kTypeDrive, 0, 10, kDrive, 0, 0);
        Ui_TypeListSetEntry(1, c.type, 0, 10, c.type >> 24 == 8 ? 8 : kTool, 0, 0);
        Ui_TypeListSort(2);
        set_var_edit_slot(5);
        UiChain_SetSlotOnfAssigned(5, true);
        set_var_int_242(1);
        g_Sent.clear();
        set_var_type_chosen(1);
        action_type_pick();
        std::vector<SentRequest> s = Take();
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s[0].cmd, kTypeChange);
        EXPECT_EQ(s[0].words, (V{5, c.type}));
        EXPECT_EQ(s[1].cmd, kSceneParam);
        EXPECT_EQ(s[1].words, (V{5, 1}));
        if (c.assign.empty()) {
            EXPECT_EQ(s.size(), 2u);
        } else {
            ASSERT_EQ(s.size(), 7u);
            EXPECT_EQ(s[2].cmd, kStompSet);
            EXPECT_EQ(s[2].words, c.assign);
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(s[3 + k].words, (V{k}));
        }
        EXPECT_EQ(get_var_type_current_index(), 1);
        EXPECT_EQ(UiChain_SlotTypeId(5), c.type);
        EXPECT_EQ(UiChain_SlotOnfAssigned(5), !c.releasesControl);
        EXPECT_EQ(get_var_int_242(), c.releasesControl ? -1 : 1);
        if (c.releasesControl)
            EXPECT_TRUE(get_var_edit_unit_on());
    }
    // a refused row shows why and sends nothing
    Ui_TypeListSetEntry(1, kTypeSplitter, 0, 10, kTool, 0, 0);
    Ui_TypeListSort(2);
    set_var_edit_slot(9);
    set_var_type_chosen(1);
    action_type_pick();
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "\u26A0 Invalid Position"));
    EXPECT_TRUE(Take().empty());
}

TEST_F(ChainEdit, MissingEffectPopup)
{
    action_missing_effect();
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Missing Effect"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "This effect could not be found."));
    EXPECT_EQ(Ui_GetPopupButtonCount(), 1u);
}

// Edit_Unit on entry (build/snapshots/Edit_Unit_L/_R.png), then with the drive
// being moved (edit_unit_move_l/_r.png).
TEST_F(ChainEdit, PictureInMoveMode)
{
    Chain({{0, kTypeDrive}, {1, kTypeDelay}, {2, kTypeSplitter}, {9, kTypeDelay}});
    set_var_edit_slot(0);
    action_chain_edit_enter();
    const auto draw = [&](const char* left, const char* right) {
        for (int k = 0; k < 3; ++k) {
            Ui_FlowTick();
            set_var_ui_mode(3);
            Ui_TickScreen(kEdit_Unit_L);
            Ui_TickScreen(kEdit_Unit_R);
            Advance(10);
            lv_timer_handler();
        }
        for (int p = 0; p < 2; ++p) {
            const std::string path = SnapshotOutPath(p ? right : left);
            EXPECT_TRUE(LvHost_SaveDisplayPng(disp[p], path.c_str())) << path;
        }
    };
    draw("Edit_Unit_L", "Edit_Unit_R");
    Ui_ChainMoveStep(1);
    draw("edit_unit_move_l", "edit_unit_move_r");
    EXPECT_TRUE(get_var_slot_move_mode());
    EXPECT_TRUE(get_var_slot_can_move_left());
}

}  // namespace
