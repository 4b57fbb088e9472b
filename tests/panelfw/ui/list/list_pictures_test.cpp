// Pictures of the list screens as the lists fill them (build/snapshots/list_*),
// the rig list against its reference.
#include "list_fixture.h"

#include "platform/lvgl/host/lv_host.h"
#include "tests/support/snapshot.h"

namespace listtest {
namespace {

class ListPictures : public ListScreens {
protected:
    void Save(const std::string& name)
    {
        // The flow and both left list screens are brought up to date first, so that the pictures
        // show the variables just set.
        Tick();
        Ui_TickScreen(kRig_List_L);
        Ui_TickScreen(kProgram_List_L);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp_[0], SnapshotOutPath(name + "_l").c_str()));
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp_[1], SnapshotOutPath(name + "_r").c_str()));
    }
    void Key(const char* keyboard, const char* text)
    {
        lv_obj_t* kb = Obj(keyboard);
        // The key is looked up by its label, so the test does not depend on its index in the
        // layout. The event is handled before the send returns, which is why the address of a
        // local will do.
        uint32_t id = uint32_t(Kbd_FindKey(kb, text));
        lv_obj_send_event(kb, LV_EVENT_VALUE_CHANGED, &id);
    }
};

TEST_F(ListPictures, RigList)
{
    FillRigs();
    // Rig 43 gets the overlong name and the cursor below goes to its row, 7 + 43 = 50, so the
    // picture shows how the marked row treats it.
    Ui_RigNameStore(43, "A name that is much too long for its row");
    OpenRigList(42);
    set_var_cursor_visible(1);
    set_var_cursor_pos(7 + 43);
    Ui_ListMarkRow();
    Save("list_rig");
    // Save writes the two files that are compared here. The other tests in this class only check
    // that their pictures can be written.
    EXPECT_TRUE(SnapshotMatches("list_rig_l", FX_LIST_SNAPSHOTS));
    EXPECT_TRUE(SnapshotMatches("list_rig_r", FX_LIST_SNAPSHOTS));
}

TEST_F(ListPictures, ProgramListAndItsKeyboard)
{
    set_var_rig_number(6);
    set_var_rig_name("Blues Driver");
    set_var_program_number(2);
    OpenProgramList(false);
    set_var_cursor_visible(1);
    set_var_cursor_pos(2);
    Save("list_program");
    action_program_rename_start();
    // The start action alone does not bring up the keyboard here, so its screen is loaded by hand
    // before the cursor is put on the keys.
    ShowRight(25, "Program_List_Keyboard_R");
    set_var_cursor_visible(1);
    set_var_cursor_pos(kKbdKeys);
    Kbd_Refresh();
    Save("list_program_rename");
    Key("rig_keyboard_l", ".!123");
    Save("list_program_keyboard_numbers");
}

TEST_F(ListPictures, RigKeyboardMoveAndCopy)
{
    FillRigs();
    OpenRigList(6);
    set_var_rig_name("Clean Lead");
    action_rig_rename_start();
    ShowRight(22, "Rig_List_Keyboard_R");
    set_var_cursor_visible(1);
    set_var_cursor_pos(kKbdKeys);
    Kbd_Refresh();
    Save("list_rig_rename");
    // Going back to the list pair gives the move a fresh start after the rename, and the copy
    // further down gets the same.
    Ui_ShowScreenPair(20, 21, "Rig_List_R");
    Tick();
    action_rig_move_start();
    // Rig 6 is the source, being the current one, and the selected row gives the destination, here
    // 2.
    set_var_rig_list_row(2);
    action_rig_list_select();
    ShowRight(26, "List_Move_R");
    set_var_cursor_visible(1);
    set_var_cursor_pos(232);
    Save("list_move");
    Ui_ShowScreenPair(20, 21, "Rig_List_R");
    Tick();
    action_rig_copy_start();
    set_var_rig_list_row(9);
    action_rig_list_select();
    ShowRight(27, "List_Copy_R");
    set_var_cursor_visible(1);
    set_var_cursor_pos(230);
    Save("list_copy");
    // a program copy shows the names without numbers
    Ui_ShowScreenPair(23, 24, "Program_List_R");
    set_var_program_name_1("Clean");
    set_var_program_name_4("Ambient");
    // Program 0 is the source and row 3 the destination, so the first and the last name are the
    // ones set above.
    set_var_program_number(0);
    Tick();
    action_program_copy_start();
    set_var_program_list_row(3);
    action_program_list_select();
    ShowRight(27, "List_Copy_R");
    Save("list_copy_program");
}

}  // namespace
}  // namespace listtest
