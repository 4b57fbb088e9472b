// The rig and program lists on the described screens: selecting, moving,
// copying, renaming and deleting, read as requests at fxcore's end of the link.
#include "list_fixture.h"

#include "panelfw/ui/vars/ui_later.h"
#include "panelfw/Core/ipc_req.h"

namespace listtest {
namespace {

using P = std::pair<uint32_t, uint32_t>;

TEST_F(ListScreens, MovingRigFiveToTwoPreviewsThenRotatesTheCache)
{
    FillRigs();
    OpenRigList(5);
    EXPECT_EQ(get_var_ui_mode(), 11);
    // Opening the list asks for names from the current rig on, not from 0.
    EXPECT_EQ(Sent2(), (Cmds{{kPatchNameRead, 5}}));
    EXPECT_STREQ(get_var_list_title(), "Rig List");
    action_rig_move_start();
    // Rig rows start at cursor position 7, so the source, rig 5, is at 12.
    EXPECT_EQ(get_var_cursor_pos(), 7 + 5);
    EXPECT_STREQ(get_var_list_title(), "Rig Move");
    // Numbers are shown from 1 with three digits while rigs count from 0, so rig 5 reads 006
    // though its test name is "Rig 005".
    EXPECT_STREQ(Ui_ListSrcNumText(), "006");
    EXPECT_STREQ(Ui_ListSrcName(), "Rig 005");
    set_var_rig_list_row(2);
    action_rig_list_select();
    EXPECT_STREQ(Ui_ListDstNumText(), "003");
    // Rig 5 is taken out and put in at 2, which pushes 2, 3 and 4 one place down. Rigs 0, 1 and 6
    // lie outside the moved range and must stay.
    const char* want[] = {"Rig 000", "Rig 001", "Rig 005", "Rig 002", "Rig 003", "Rig 004", "Rig 006"};
    for (int32_t r = 0; r < 7; ++r)
        EXPECT_STREQ(Ui_RigRowName(r), want[r]) << r;
    EXPECT_EQ(Ui_ListShownRig(), 2);
    // The preview is local: until the move is executed, nothing goes out.
    EXPECT_TRUE(Requests().empty());
    action_list_execute();
    const Reqs r = Requests();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].cmd, kPatchMove);
    EXPECT_EQ(r[0].Word(0), 5u);
    EXPECT_EQ(r[0].Word(1), 2u);
    // The read above took all the messages, so a second one finds none.
    EXPECT_EQ(Sent2(), Cmds{});
    Cmds rest;
    for (size_t i = 1; i < r.size(); ++i)
        rest.emplace_back(r[i].cmd, r[i].Word(0));
    // The follow-up requests name rig 2, as the current rig goes along with the move. The scene
    // request carries no payload, and Word(0) then gives 0xFFFFFFFF.
    EXPECT_EQ(rest, (Cmds{{kPatchNameRead, 0}, {kPatchListGet, 2}, {kPatchNameGet, 2}, {kPatchUnitListGet, 2},
                          {kCurrentSceneGet, 0xFFFFFFFFu}}));
    // The cache itself now has the order that the preview showed, without waiting for an answer
    // from fxcore.
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(Ui_RigNameCached(i), want[i]) << i;
    EXPECT_EQ(get_var_rig_number(), 2);
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    EXPECT_EQ(Ui_ListState().op, kListOpNone);
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
    EXPECT_EQ(get_var_cursor_pos(), 2) << "back on Move";
}

TEST_F(ListScreens, CopyingProgramZeroToThreeChangesOnlyThatName)
{
    set_var_program_number(0);
    OpenProgramList(false);
    EXPECT_EQ(get_var_ui_mode(), 12);
    EXPECT_EQ(Sent2(), (Cmds{{kPatchListGet, 0}}));
    action_program_copy_start();
    EXPECT_EQ(get_var_list_op(), 2);
    EXPECT_STREQ(Ui_ListSrcNumText(), "") << "programs have no numbers";
    EXPECT_EQ(Ui_ListKindIsProgram(), 1);
    set_var_program_list_row(3);
    action_program_list_select();
    // Row 3 already previews the copied name, while row 1 shows that a copy shifts nothing, unlike
    // a move.
    EXPECT_STREQ(Ui_ProgramRowName(3), "Clean");
    EXPECT_STREQ(Ui_ProgramRowName(1), "Crunch");
    action_list_execute();
    const Reqs r = Requests();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].cmd, kProgramCopy);
    // The second word is the destination.
    EXPECT_EQ(r[0].Word(1), 3u);
    Cmds rest;
    for (size_t i = 1; i < r.size(); ++i)
        rest.emplace_back(r[i].cmd, r[i].Word(0));
    // The copy becomes the selected program, so the scene and its on/off assignments are asked for
    // by number 3; the other two zeros in the patch requests are the current rig.
    EXPECT_EQ(rest, (Cmds{{kSceneSelect, 3}, {kPatchListGet, 0}, {kPatchUnitListGet, 0}, {kOnOffAssignGet, 3},
                          {kSceneParamGet, 0}, {kCurrentSceneGet, 0xFFFFFFFFu}}));
    EXPECT_STREQ(get_var_program_name_1(), "Clean");
    EXPECT_STREQ(get_var_program_name_2(), "Crunch");
    EXPECT_STREQ(get_var_program_name_3(), "Lead");
    EXPECT_STREQ(get_var_program_name_4(), "Clean");
    EXPECT_STREQ(get_var_right_screen_name(), "Program_List_R");
}

TEST_F(ListScreens, MovingAProgramReordersTheNames)
{
    set_var_program_number(3);
    OpenProgramList(false);
    Requests();
    action_program_move_start();
    set_var_program_list_row(1);
    action_program_list_select();
    // Program 3 goes in at 1, so Crunch and Lead each slide down one place and Clean stays first.
    EXPECT_STREQ(Ui_ProgramRowName(1), "Ambient");
    EXPECT_STREQ(Ui_ProgramRowName(2), "Crunch");
    EXPECT_STREQ(Ui_ProgramRowName(3), "Lead");
    action_list_execute();
    EXPECT_EQ(Requests()[0].cmd, kProgramMove);
    EXPECT_STREQ(get_var_program_name_2(), "Ambient");
    EXPECT_STREQ(get_var_program_name_3(), "Crunch");
    EXPECT_STREQ(get_var_program_name_4(), "Lead");
}

TEST_F(ListScreens, TheCurrentRigsRowGoesHomeAnotherSelects)
{
    FillRigs();
    OpenRigList(4);
    Requests();
    set_var_rig_list_row(9);
    action_rig_list_select();
    // Selecting another rig sends one request and stays on the list. No answer is fed back here,
    // so rig 4 remains the current one, which the second half of the test relies on.
    EXPECT_EQ(Sent2(), (Cmds{{kPatchSelectReq, 9}}));
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
    EXPECT_EQ(get_var_cursor_visible(), 0) << "a touch hides the cursor";
    EXPECT_EQ(get_var_cursor_pos(), 7 + 9);
    set_var_rig_list_row(4);
    action_rig_list_select();
    Tick();
    // Going Home may send other requests; what matters is that the rig is not selected again.
    for (const Req& r : Requests())
        EXPECT_NE(r.cmd, kPatchSelectReq);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(get_var_ui_mode(), 0);
}

TEST_F(ListScreens, ProgramRowsSelectOrGoHome)
{
    set_var_program_number(1);
    set_var_rig_number(7);
    OpenProgramList(true);
    Requests();
    set_var_program_list_row(2);
    action_program_list_select();
    // A program changes at once, without an answer from fxcore, so the same row pressed again
    // below counts as the current one and leads Home.
    EXPECT_EQ(get_var_program_number(), 2);
    // The 7 is the current rig, the two 2s are the new program.
    EXPECT_EQ(Sent2(), (Cmds{{kSceneSelect, 2}, {kSceneParamGet, 0}, {kPatchUnitListGet, 7}, {kOnOffAssignGet, 2}}));
    set_var_program_list_row(2);
    action_program_list_select();
    Tick();
    for (const Req& r : Requests())
        EXPECT_NE(r.cmd, kSceneSelect);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
}

// Opened from a footswitch's popup on Home, the way back puts the cursor on
// that footswitch's program box.
TEST_F(ListScreens, BackHomeTheCursorIsOnTheProgramBox)
{
    // A footswitch from 0 up decides the box and beats the program: footswitch 2 with program 0
    // gives 19. With -1 the program decides, so program 1 gives 18.
    const struct {
        int32_t footswitch, program, pos;
    } rows[] = {{2, 0, 17 + 2}, {0, 3, 17}, {-1, 1, 17 + 1}};
    for (const auto& r : rows) {
        set_var_program_number(r.program);
        set_var_assign_footswitch(r.footswitch);
        // Clears the view and the cursor left by the row before, so that the position checked
        // comes from this round.
        Ui_SetPendingView(0, 0);
        set_var_cursor_pos(0);
        OpenProgramList(true);
        action_list_close_rig();  // the close button
        Tick();
        EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
        EXPECT_EQ(get_var_cursor_pos(), r.pos) << r.footswitch;
    }
}

// Leaving with work that would be lost asks first.
TEST_F(ListScreens, ExitQuestions)
{
    FillRigs();
    struct Row {
        void (*start)();
        int32_t dst;  // -1: a rename
        const char* typed;
        const char* title;  // null: no question
    };
    // A question comes only when something would be lost. Copying rig 3 onto itself or leaving its
    // name as it was loses nothing, so these two rows close straight away.
    const Row rows[] = {
        {action_rig_copy_start, 8, nullptr, "Copy Not Executed"},
        {action_rig_copy_start, 3, nullptr, nullptr},  // destination = source
        {action_rig_move_start, 9, nullptr, "Move Not Executed"},
        {action_rig_rename_start, -1, nullptr, nullptr},  // unchanged
        {action_rig_rename_start, -1, "X", "Rename Not Executed"},
    };
    for (const Row& r : rows) {
        OpenRigList(3);
        r.start();
        if (r.dst >= 0) {
            set_var_rig_list_row(r.dst);
            action_rig_list_select();
            ShowRight(27, "List_Copy_R");
        } else {
            ShowRight(22, "Rig_List_Keyboard_R");
            // The text is added to the name already in the field, so "Rig 003" becomes "Rig 003X"
            // and counts as changed.
            if (r.typed)
                lv_textarea_add_text(Kbd_Field(), r.typed);
        }
        Requests();
        action_list_close_home();
        Tick();
        if (r.title) {
            EXPECT_EQ(Ui_IsPopupShown(), 1u) << r.title;
            // The operation stays alive behind the question; only the Exit button ends it.
            EXPECT_NE(Ui_ListState().op, kListOpNone);
            PopupButton(1);  // Exit
        }
        EXPECT_EQ(Ui_IsPopupShown(), 0u);
        EXPECT_EQ(Ui_ListState().op, kListOpNone) << (r.title ? r.title : "");
        EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
        // The reopened list may read its names again, but the abandoned operation must not be the
        // first thing sent.
        EXPECT_TRUE(Requests().empty() || Requests()[0].cmd == kPatchNameRead);
    }
}

TEST_F(ListScreens, RenameSendsTheNameAndAnEmptyTextNothing)
{
    FillRigs();
    OpenRigList(3);
    action_rig_rename_start();
    EXPECT_EQ(get_var_list_op(), 3);
    ShowRight(22, "Rig_List_Keyboard_R");
    Ui_TickScreen(kRig_List_L);
    EXPECT_FALSE(Hidden("rig_list_rename_grayout"));
    EXPECT_STREQ(lv_textarea_get_text(Kbd_Field()), "Rig 003");
    Requests();
    lv_textarea_set_text(Kbd_Field(), "");
    action_rig_rename_apply();
    // An empty name is refused without ending the rename, so the second apply below works without
    // a new start.
    EXPECT_TRUE(Requests().empty());
    lv_textarea_set_text(Kbd_Field(), "Dream Tone");
    action_rig_rename_apply();
    const Reqs r = Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].cmd, kPatchNameSet);
    // The name travels in a fixed field of 33 bytes, though "Dream Tone" has only ten characters.
    EXPECT_EQ(r[0].payload.size(), 33u);
    EXPECT_EQ(r[0].Text(0), "Dream Tone");
    // After the rename the names are read again, both for the list and for the current rig.
    EXPECT_EQ(r[1].cmd, kPatchNameRead);
    EXPECT_EQ(r[2].cmd, kPatchNameGet);
    EXPECT_EQ(get_var_list_op(), 0);
}

TEST_F(ListScreens, DeleteAsksThenEmptiesTheCurrentRig)
{
    FillRigs();
    OpenRigList(41);
    Requests();
    set_var_cursor_visible(1);
    set_var_cursor_pos(7 + 60);  // the highlighted row is not what is deleted
    action_rig_delete_confirm();
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    EXPECT_EQ(Ui_ListState().deletePending, 1);
    EXPECT_EQ(get_var_cursor_pos(), 5);
    lv_obj_t* box = Ui_PopupBox();
    ASSERT_NE(box, nullptr);
    bool found = false;
    // The label has no name to look it up by, so the whole tree under the box is walked with a
    // stack. The text sought joins the number counted from 1, 042, with the name of rig 41.
    std::vector<lv_obj_t*> todo{box};
    while (!todo.empty()) {
        lv_obj_t* o = todo.back();
        todo.pop_back();
        if (lv_obj_check_type(o, &lv_label_class) && std::string(lv_label_get_text(o)) == "042: Rig 041")
            found = true;
        for (uint32_t i = 0; i < lv_obj_get_child_count(o); ++i)
            todo.push_back(lv_obj_get_child(o, int32_t(i)));
    }
    EXPECT_TRUE(found) << "the popup's text";
    PopupButton(0);  // Cancel
    // Cancel must drop the pending delete as well as send nothing, so the delete is asked for
    // afresh before Execute.
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Ui_ListState().deletePending, 0);
    action_rig_delete_confirm();
    UiRecord_Clear();
    PopupButton(1);  // Execute
    // Rig 41, the current one, is emptied and not rig 60 under the cursor. Then the names, the
    // scene, the mode of each of the four slots and the rig's info are read again.
    EXPECT_EQ(Sent2(), (Cmds{{kPatchInit, 41}, {kPatchNameRead, 0}, {kCurrentSceneGet, 0xFFFFFFFFu},
                             {kSceneSlotModeGet, 0}, {kSceneSlotModeGet, 1}, {kSceneSlotModeGet, 2},
                             {kSceneSlotModeGet, 3}, {kPatchInfoGet, 0}}));
}

TEST_F(ListScreens, EncoderOverTheRigRows)
{
    FillRigs(12);
    OpenRigList(11);
    set_var_cursor_visible(1);
    struct Row {
        int32_t from, delta, to;
    };
    // With 12 rigs the rows take positions 7 to 18, and 0 is the close button. Position 10 turned
    // by 20 would be 30 and is held at 18. The panels 1 to 6 form a ring of their own: nine steps
    // from 2 are one full round and three more, which ends at 5.
    const Row rows[] = {
        {7 + 11, 1, 0},        // the last row wraps to the close button
        {0, 1, 7},             // and on to row 0
        {0, -1, 7 + 11},
        {7 + 3, 20, 7 + 11},   // a fast turn stops at the last row
        {7 + 3, -20, 0},       // and at the close button
        {1, -1, 6}, {6, 1, 1}, {2, 9, 5},  // the panels: six in a ring, anchored at 6
    };
    for (const Row& r : rows) {
        set_var_cursor_pos(r.from);
        Turn(action_rig_list_encoder, r.delta);
        EXPECT_EQ(get_var_cursor_pos(), r.to) << r.from << " " << r.delta;
    }
    // the first turn with the cursor hidden only shows it
    set_var_cursor_visible(0);
    Turn(action_rig_list_encoder, 1);
    EXPECT_EQ(get_var_cursor_visible(), 1);
    // The last row of the table left the cursor at 5, and the turn that shows it must not move it.
    EXPECT_EQ(get_var_cursor_pos(), 5);
}

TEST_F(ListScreens, StompModeHidesAndSkipsTheProgramPanel)
{
    FillRigs();
    set_var_stomp_mode(1);
    OpenRigList(0);
    Tick();
    EXPECT_TRUE(Hidden("panel_program"));
    set_var_cursor_visible(1);
    // The program panel is position 1. The ring closes over it both ways, 6 to 2 and 2 to 6, but a
    // cursor still standing on 1 can leave it.
    const std::pair<int32_t, int32_t> rows[] = {{1, 2}, {2, 3}, {6, 2}, {2, 6}};
    const int32_t deltas[] = {1, 1, 1, -1};
    for (size_t i = 0; i < 4; ++i) {
        set_var_cursor_pos(rows[i].first);
        Turn(action_rig_list_encoder, deltas[i]);
        EXPECT_EQ(get_var_cursor_pos(), rows[i].second) << i;
    }
    // pressing on the current rig's row goes to the first panel shown
    set_var_cursor_pos(7);
    action_rig_list_press();
    EXPECT_EQ(get_var_cursor_pos(), 2);
}

TEST_F(ListScreens, StompModeSwitchedOnLeavesTheProgramList)
{
    for (bool fromHome : {false, true}) {
        OpenProgramList(fromHome);
        Ui_ListUpdateAsync(2);
        // The update is only queued by the call above; the timers carry it out and Tick() then
        // makes the screen change.
        Timers(20);
        Tick();
        EXPECT_STREQ(get_var_right_screen_name(), fromHome ? "Home_R" : "Rig_List_R");
        Ui_ShowScreenPair(1, 2, "Home_R");
        Tick();
    }
    // nothing is queued outside the lists
    Ui_ListUpdateAsync(2);
    Timers(20);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
}

// Name pages from the current rig 150: to the end, then from 0.
TEST_F(ListScreens, RigNamesPagedFromTheCurrentRig)
{
    // The replies below go through the handler table, so the handlers have to be in place first.
    ApiReply_Init();
    set_var_rig_count(0);
    OpenRigList(150);
    // With a count of 0 there is no row to scroll to, so the placing waits for the first page,
    // which brings the total.
    EXPECT_EQ(Ui_ListState().placeDeferred, 1) << "no rig yet";
    EXPECT_EQ(Sent2(), (Cmds{{kPatchNameRead, 150}}));
    auto page = [](uint32_t first, uint32_t count) {
        // A page is 12 bytes of first rig, count and total, then 37 bytes for each rig: a 4-byte
        // number and a 33-byte name. The second record thus starts at byte 49 and its name at 53.
        std::vector<uint8_t> p(12 + 37 * count, 0);
        IpcMessage_WriteU32(&p[0], first);
        IpcMessage_WriteU32(&p[4], count);
        IpcMessage_WriteU32(&p[8], 200);
        for (uint32_t k = 0; k < count; ++k) {
            IpcMessage_WriteU32(&p[12 + 37 * k], first + k);
            std::snprintf(reinterpret_cast<char*>(&p[12 + 37 * k + 4]), 33, "Name %u   ", first + k);
        }
        return p;
    };
    auto reply = [&](uint32_t first, uint32_t count) {
        const std::vector<uint8_t> p = page(first, count);
        const IpcMsgRef r = {kPatchNameRead, 1, 0, uint32_t(p.size()), p.data()};
        // The table has one entry for each command and kind; the 1 picks the same kind as the
        // second field of the message.
        g_IpcCh2Table[kPatchNameRead * kIpcKindCount + 1](&r);
    };
    reply(150, 25);
    EXPECT_EQ(get_var_rig_count(), 200);
    EXPECT_EQ(Ui_ListState().placeDeferred, 0);
    const VirtualList v = Ui_RigVList();
    // The current rig is placed in the second row, with 149 above it, which is why row name 2 at
    // the end is "Name 150".
    EXPECT_EQ(UiVList_FirstVisible(&v), 149);
    // Each answer triggers the next read: 150 + 25 gives 175, and 175 + 25 reaches the total of
    // 200, so reading goes on from 0. Once 0 to 149 have arrived every rig is known and nothing
    // more is asked.
    EXPECT_EQ(Sent2(), (Cmds{{kPatchNameRead, 175}}));
    reply(175, 25);
    EXPECT_EQ(Sent2(), (Cmds{{kPatchNameRead, 0}}));
    reply(0, 150);
    EXPECT_TRUE(Requests().empty());
    EXPECT_STREQ(Ui_RigNameCached(160), "Name 160") << "trailing blanks trimmed";
    EXPECT_STREQ(Ui_RigNameCached(3), "Name 3");
    EXPECT_STREQ(get_var_rig_row_name_2(), "Name 150");
}

// The variables of the screens: numbers, hidden rows and the grey-out.
TEST_F(ListScreens, RowNumbersAndHiddenRows)
{
    FillRigs(103);
    OpenRigList(0);
    Tick();
    EXPECT_STREQ(lv_label_get_text(Obj("patch_row_1__label_patch_num")), "001");
    const VirtualList v = Ui_RigVList();
    UiVList_ScrollTo(&v, 42);
    Tick();
    const int32_t first = UiVList_FirstVisible(&v);
    // Scrolling to 42 leaves one row above it, so row 2 shows rig 42 under the number 043.
    ASSERT_EQ(first, 41);
    EXPECT_STREQ(lv_label_get_text(Obj("patch_row_2__label_patch_num")), "043");
    EXPECT_STREQ(lv_label_get_text(Obj("patch_row_2__label_patch")), "Rig 042");
    UiVList_ScrollTo(&v, 102);
    Tick();
    // At the end the list cannot scroll on, so the eight rows hold rigs 95 to 102, numbered 096 to
    // 103.
    EXPECT_STREQ(lv_label_get_text(Obj("patch_row_8__label_patch_num")), "103");
    EXPECT_STREQ(lv_label_get_text(Obj("patch_row_1__label_patch_num")), "096");
    // fewer rigs than rows: the rows past the count are hidden
    set_var_rig_count(5);
    UiVList_ScrollTo(&v, 0);
    Tick();
    EXPECT_FALSE(Hidden("patch_row_5"));
    EXPECT_TRUE(Hidden("patch_row_6"));
    EXPECT_TRUE(Hidden("patch_row_8"));
}


// While the list scrolls its names are clipped; afterwards only the marked row scrolls.
TEST_F(ListScreens, ScrollingClipsThenMarksAgain)
{
    FillRigs();
    OpenRigList(42);
    set_var_cursor_visible(1);
    set_var_cursor_pos(7 + 44);
    Ui_ListMarkRow();
    lv_obj_t* list = Obj("list_patch");
    // The scroll events are sent by hand, so the list does not move and rig 44 keeps its row.
    lv_obj_send_event(list, LV_EVENT_SCROLL_BEGIN, nullptr);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(lv_label_get_long_mode(Obj(("patch_row_" + std::to_string(k) + "__label_patch").c_str())),
                  LV_LABEL_LONG_CLIP);
    lv_obj_send_event(list, LV_EVENT_SCROLL_END, nullptr);
    const VirtualList v = Ui_RigVList();
    const int32_t first = UiVList_FirstVisible(&v);
    for (int k = 1; k <= 8; ++k) {
        lv_obj_t* l = Obj(("patch_row_" + std::to_string(k) + "__label_patch").c_str());
        EXPECT_EQ(lv_label_get_long_mode(l), LV_LABEL_LONG_SCROLL_CIRCULAR);
        const lv_anim_t* a = lv_obj_get_style_anim(l, LV_PART_MAIN);
        ASSERT_NE(a, nullptr);
        // Row k shows rig first + k - 1. All rows get the scrolling mode, and the delay tells them
        // apart: 1280 ms for the marked one, and 2^30 ms, about twelve days, keeps the others
        // still.
        EXPECT_EQ(lv_anim_get_delay(a), first + k - 1 == 44 ? 1280u : 1073741824u) << k;
    }
}

// fxcore's answer to a scene change ends a pending program operation (the
// reply's handler queues the update; it must not hold GuiMutex then).
TEST_F(ListScreens, ASceneAnswerEndsAPendingProgramCopy)
{
    ApiReply_Init();
    set_var_program_number(0);
    OpenProgramList(false);
    action_program_copy_start();
    ASSERT_EQ(Ui_ListState().op, kListOpCopy);
    std::vector<uint8_t> p(4, 0);
    // The answer names program 2, not the copy's source 0, so the checks show both the operation
    // ended and the new number taken over.
    IpcMessage_WriteU32(&p[0], 2);
    const IpcMsgRef r = {kSceneSelect, 1, 0, 4, p.data()};
    g_IpcCh2Table[kSceneSelect * kIpcKindCount + 1](&r);
    // The handler has only queued the update, so nothing shows before the timers have run.
    Timers(20);
    Tick();
    EXPECT_EQ(Ui_ListState().op, kListOpNone);
    EXPECT_EQ(get_var_program_copy_mode(), false);
    EXPECT_STREQ(get_var_right_screen_name(), "Program_List_R");
    EXPECT_EQ(get_var_program_number(), 2);
}

// Touches through the described screens' flow: Home's rig name, a row, the
// Rename panel and its keyboard, Move and its screen.
TEST_F(ListScreens, TouchesThroughTheFlow)
{
    FillRigs();
    set_var_rig_number(12);
    set_var_rig_name("Rig 012");
    Click(Obj("panel_rig_name_dummy"));
    Tick();
    EXPECT_EQ(get_var_ui_mode(), 11);
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
    // Opening the list this way may send more than the name read, so the requests are searched for
    // it.
    bool read = false;
    for (const Req& r : Requests())
        read = read || (r.cmd == kPatchNameRead && r.Word(0) == 12);
    EXPECT_TRUE(read);
    EXPECT_EQ(get_var_cursor_pos(), 7 + 12);
    // the row showing rig 14
    const VirtualList v = Ui_RigVList();
    // Only eight row objects exist and are reused while scrolling, so rig 14's row is counted from
    // the first visible one. Object names count from 1, hence k + 1.
    const int32_t k = 14 - UiVList_FirstVisible(&v);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 8);
    Click(Obj(("patch_row_" + std::to_string(k + 1) + "__patch_item").c_str()));
    Tick();
    EXPECT_EQ(Sent2(), (Cmds{{kPatchSelectReq, 14}}));
    // Rename: the keyboard opens with the name, the operation survives the change
    Click(Obj("panel_rename_1"));
    Tick();
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_Keyboard_R");
    EXPECT_EQ(get_var_list_op(), 3);
    EXPECT_STREQ(get_var_list_title(), "Rig Rename");
    // No answer to the selection of rig 14 was given, so rig 12 is still current and its name is
    // the one offered.
    EXPECT_STREQ(lv_textarea_get_text(Obj("rig_name_ta_r")), "Rig 012");
    lv_textarea_set_text(Obj("rig_name_ta_r"), "Twin Reverb");
    Click(Obj("rig_connect_btn_1_r"));
    Tick();
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
    const Reqs r = Requests();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].cmd, kPatchNameSet);
    EXPECT_EQ(r[0].Text(0), "Twin Reverb");
    // Move: the move screen, then Cancel back without a request
    Click(Obj("panel_move_1"));
    Tick();
    EXPECT_STREQ(get_var_right_screen_name(), "List_Move_R");
    EXPECT_EQ(get_var_rig_move_mode(), true);
    Click(Obj("button_move_cancel"));
    Tick();
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
    EXPECT_EQ(get_var_rig_move_mode(), false);
    // The rename's requests were read above, so an empty list here means that neither opening nor
    // cancelling the move sent one.
    EXPECT_TRUE(Sent2().empty());
    // the close arrow: Home
    Click(Obj("close_dummy_7"));
    Tick();
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(get_var_ui_mode(), 0);
}

}  // namespace
}  // namespace listtest
