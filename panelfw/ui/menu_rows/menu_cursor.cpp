/*
 * Decides from the shared edit and cursor flags which of a menu's callbacks an encoder turn or
 * push reaches; the edit flag is tested first.
 */
#include "panelfw/ui/menu_rows/menu_cursor.h"

#include "native_vars.h"

void MenuCursor_Turn(const MenuCursorOps& ops, int32_t sum)
{
    if (get_var_menu_value_edit()) {
        ops.editStep(sum);
        return;
    }
    if (get_var_menu_cursor_hidden()) {
        set_var_menu_cursor_hidden(0);
        return;
    }
    // Only cursor movement is clamped and rate limited; editStep above gets the full sum.
    Ui_RateLimitedStep(ops.cursorStep, Ui_EncoderClamp(sum));
}

void MenuCursor_Press(const MenuCursorOps& ops)
{
    if (get_var_menu_value_edit()) {
        set_var_menu_value_edit(0);
        if (ops.editEnd)
            ops.editEnd();
        set_var_menu_cursor_hidden(0);
        return;
    }
    if (get_var_menu_cursor_hidden()) {
        set_var_menu_cursor_hidden(0);
        return;
    }
    ops.select();
}

void MenuCursor_EditRow(void)
{
    set_var_menu_value_edit(1);
    set_var_menu_cursor_hidden(1);
}
