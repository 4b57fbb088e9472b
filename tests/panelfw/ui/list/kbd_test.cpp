// The text keyboard of the rename screens: pages, held delete, the OK
// button, the encoder ring and touches, and names longer than the field.
#include "list_fixture.h"

namespace listtest {
namespace {

// Works the rename keyboard through key events, encoder steps and presses, and checks the text,
// the selected key, the OK button and the requests sent. OpenRename brings up the rig rename
// screen and stores its keyboard and OK button, which the helpers then use. The Bluetooth test
// opens another screen and sets only kb, so OkDisabled cannot be used there. Timed behaviour
// advances through Timers, and Requests is called before a step to drop what was sent earlier.
class Keyboard : public ListScreens {
protected:
    // Rig rename on Rig_List_Keyboard_R with the current rig's name.
    void OpenRename(const char* name)
    {
        FillRigs();
        OpenRigList(3);
        // The field is filled from this variable when the rename starts, so the name has to be set
        // first.
        set_var_rig_name(name);
        action_rig_rename_start();
        ShowRight(22, "Rig_List_Keyboard_R");
        kb = Obj("rig_keyboard_r");
        ok = Obj("rig_connect_btn_1_r");
        ASSERT_NE(kb, nullptr);
        ASSERT_EQ(Kbd_Field(), Obj("rig_name_ta_r"));
    }
    // Finds the key by its label on the page now shown, so a label from another page fails here.
    // The assertion leaves only this helper, and the test goes on.
    void Key(const char* text)
    {
        const int32_t k = Kbd_FindKey(kb, text);
        ASSERT_GE(k, 0) << text;
        uint32_t id = uint32_t(k);
        lv_obj_send_event(kb, LV_EVENT_VALUE_CHANGED, &id);
    }
    std::string Text() { return lv_textarea_get_text(Kbd_Field()); }
    uint32_t Selected() { return lv_buttonmatrix_get_selected_button(kb); }
    bool OkDisabled() { return lv_obj_has_state(ok, LV_STATE_DISABLED); }
    lv_obj_t* kb = nullptr;
    lv_obj_t* ok = nullptr;
};

const char kLong[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 characters

TEST_F(Keyboard, ANameLongerThanTheFieldIsCutOnlyWhenEdited)
{
    OpenRename(kLong);
    // The field takes 28 of the 32 characters, and that cut alone does not count as a change.
    EXPECT_EQ(Text(), std::string(kLong, 28));
    EXPECT_EQ(Kbd_TextChanged(), 0u);
    Requests();
    // closing asks nothing
    action_list_close_home();
    Tick();
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
    // OK renames nothing
    OpenRename(kLong);
    Requests();
    // With no edit the shortened text must not be sent, or it would replace the full name.
    action_rig_rename_apply();
    for (const Req& r : Requests())
        EXPECT_NE(r.cmd, kPatchNameSet);
    // one character deleted: the 27 left are the new name
    OpenRename(kLong);
    Requests();
    Key("\xE2\x8C\xAB");
    EXPECT_EQ(Kbd_TextChanged(), 1u);
    action_rig_rename_apply();
    const Reqs r = Requests();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].cmd, kPatchNameSet);
    EXPECT_EQ(r[0].Text(0), std::string(kLong, 27));
}

TEST_F(Keyboard, HeldDeleteByTheEncoderRepeatsThenClearsOnce)
{
    OpenRename("abcdefghijklmnopqrstuvwxyz");
    set_var_cursor_visible(1);
    set_var_cursor_pos(kKbdKeys);
    // Kbd_Press acts on what the cursor is on, so the cursor is put on the keys and the delete key
    // selected. The press itself removes one character, 26 to 25.
    lv_buttonmatrix_set_selected_button(kb, uint32_t(Kbd_FindKey(kb, "\xE2\x8C\xAB")));
    Kbd_Press(4);
    EXPECT_EQ(Text().size(), 25u);
    // every 100 ms one more; the first repeat stamps the hold
    for (size_t i = 1; i <= 11; ++i) {
        // The stamp falls at 100 ms, so the eleventh repeat comes 1000 ms after it and still takes
        // a single character, leaving 14. The next one clears them all.
        Timers(100);
        EXPECT_EQ(Text().size(), 25u - i) << i;
    }
    Timers(100);  // 1100 ms after the stamp
    EXPECT_EQ(Text(), "");
    EXPECT_TRUE(OkDisabled());
    // Delete is still held here, so new text shows whether the repeats go on after the clearing.
    lv_textarea_set_text(Kbd_Field(), "xyz");
    Timers(300);
    EXPECT_EQ(Text(), "xyz") << "cleared once";
    // released and pressed again: single characters first
    Kbd_KeyReleased();
    Kbd_Press(4);
    EXPECT_EQ(Text(), "xy");
    Timers(100);
    EXPECT_EQ(Text(), "x");
    Kbd_KeyReleased();
    Timers(300);
    EXPECT_EQ(Text(), "x");
}

TEST_F(Keyboard, HeldDeleteByTouch)
{
    OpenRename("abcdefghij");
    lv_obj_send_event(kb, LV_EVENT_LONG_PRESSED, nullptr);
    Key("\xE2\x8C\xAB");
    EXPECT_EQ(Text(), "abcdefghi");
    // Touch deletes only when a key event arrives: this second removes nothing, and the event
    // after it takes one character. The event at 1100 ms clears the rest, the same limit as for
    // the encoder.
    Timers(1000);
    Key("\xE2\x8C\xAB");
    EXPECT_EQ(Text(), "abcdefgh");
    Timers(100);
    Key("\xE2\x8C\xAB");
    EXPECT_EQ(Text(), "");
    // The release ends the hold, so the next delete takes one character again instead of clearing.
    lv_obj_send_event(kb, LV_EVENT_RELEASED, nullptr);
    lv_textarea_set_text(Kbd_Field(), "ab");
    Key("\xE2\x8C\xAB");
    EXPECT_EQ(Text(), "a");
}

TEST_F(Keyboard, OkFollowsTheTextAndPagesKeepTheSelection)
{
    OpenRename("");
    EXPECT_TRUE(OkDisabled()) << "an empty name";
    Key("q");
    EXPECT_EQ(Text(), "q");
    EXPECT_FALSE(OkDisabled());
    Key("Space");
    EXPECT_EQ(Text(), "q ");
    // Changing the page also moves the selection to the key that leads back, which has a different
    // label on the new page.
    Key("\xE2\x87\xA7");  // shift
    EXPECT_EQ(Selected(), uint32_t(Kbd_FindKey(kb, "\xE2\xAC\x86")));
    Key("Q");
    EXPECT_EQ(Text(), "q Q");
    Key(".!123");
    EXPECT_EQ(Selected(), uint32_t(Kbd_FindKey(kb, "ABC"))) << "from upper case";
    Key("ABC");
    // Going back to lower case first makes the number page offer "abc" instead of "ABC" as its way
    // back.
    Key("\xE2\xAC\x86");
    Key(".!123");
    EXPECT_EQ(Kbd_FindKey(kb, "#+="), -1) << "no symbol page for names";
    Key("7");
    EXPECT_EQ(Text(), "q Q7");
    Key("abc");
    EXPECT_EQ(Kbd_FindKey(kb, "q"), 0);
    EXPECT_EQ(Selected(), uint32_t(Kbd_FindKey(kb, ".!123")));
    while (!Text().empty())
        Key("\xE2\x8C\xAB");
    EXPECT_TRUE(OkDisabled());
}

TEST_F(Keyboard, TheBluetoothNameHasTheSymbolPage)
{
    set_var_ui_mode(5);
    ShowRight(40, "Menu_Bt_Name_R");
    kb = Obj("bt_name_keyboard");
    ASSERT_EQ(Kbd_Field(), Obj("bt_name_ta"));
    Key(".!123");
    Key("#+=");
    EXPECT_EQ(Selected(), uint32_t(Kbd_FindKey(kb, "123")));
    Key("@");
    EXPECT_EQ(Text(), "@");
    Key("123");
    EXPECT_EQ(Selected(), uint32_t(Kbd_FindKey(kb, "#+=")));
}

TEST_F(Keyboard, EncoderRingAndTouches)
{
    OpenRename("Tone");
    set_var_cursor_visible(1);
    const int32_t keys = int32_t(lv_buttonmatrix_get_button_count(kb));
    // A toKey of -1 means the step ends off the keys, so the selected key is not checked.
    struct Row {
        int32_t from, fromKey, delta, to, toKey;
    };
    // The ring runs close, field, OK and then the keys one by one. From key 5, a turn of 3 lands
    // on key 8, while -99 runs back past OK and the field to close.
    const Row rows[] = {
        {kKbdClose, 0, 1, kKbdField, -1},  {kKbdField, 0, 1, kKbdOk, -1},  {kKbdOk, 0, 1, kKbdKeys, 0},
        {kKbdKeys, keys - 1, 1, kKbdClose, -1},  // single steps wrap
        {kKbdClose, 0, -1, kKbdKeys, keys - 1},
        {kKbdClose, 0, 99, kKbdKeys, keys - 1},  // fast turns stop at the ends
        {kKbdKeys, 5, -99, kKbdClose, -1},  {kKbdKeys, 5, 3, kKbdKeys, 8},
    };
    for (const Row& r : rows) {
        set_var_cursor_pos(r.from);
        lv_buttonmatrix_set_selected_button(kb, uint32_t(r.fromKey));
        Kbd_Step(r.delta);
        EXPECT_EQ(get_var_cursor_pos(), r.to) << r.from << "/" << r.fromKey << " " << r.delta;
        if (r.toKey >= 0)
            EXPECT_EQ(Selected(), uint32_t(r.toKey));
        // The keyboard shows key focus only while the cursor is on the keys.
        EXPECT_EQ(lv_obj_has_state(kb, LV_STATE_FOCUS_KEY), r.to == kKbdKeys);
    }
    // the field: a press edits the text cursor, a turn moves it
    set_var_cursor_pos(kKbdField);
    // The press switches editing on, and a second press ends it. Meanwhile turns move the text
    // cursor and not the ring: from the end of "Tone", 4 goes to 2, and -9 stops at 0.
    Kbd_Press(4);
    EXPECT_EQ(Kbd_TextEditing(), 1u);
    Kbd_Step(-2);
    EXPECT_EQ(lv_textarea_get_cursor_pos(Kbd_Field()), 2u);
    Kbd_Step(-9);
    EXPECT_EQ(lv_textarea_get_cursor_pos(Kbd_Field()), 0u);
    Kbd_Press(4);
    EXPECT_EQ(Kbd_TextEditing(), 0u);
    // a touch on the keys hides the cursor on 222
    g_ms += 1000;
    set_var_cursor_pos(kKbdOk);
    lv_obj_send_event(kb, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(get_var_cursor_visible(), 0);
    EXPECT_EQ(get_var_cursor_pos(), kKbdKeys);
    // OK by the encoder: back to Rename and the name applied
    set_var_cursor_visible(1);
    set_var_cursor_pos(kKbdOk);
    Requests();
    action_rig_list_encoder();  // no turn: nothing
    action_rig_list_press();
    Tick();
    EXPECT_EQ(get_var_cursor_pos(), 4);
    EXPECT_STREQ(get_var_right_screen_name(), "Rig_List_R");
}

}  // namespace
}  // namespace listtest
