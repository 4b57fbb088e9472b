// The press stamp (a key press less than 500 ms ago) and the pending view: the
// cursor position a screen returns to when the next one closes.
#include "native_vars.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/home/home_actions.h"

namespace {

constexpr uint32_t kRecentMs = 500;

struct Press {
    uint32_t stamp;
    uint8_t stamped;
    uint8_t kind;
    uint32_t value;
    uint8_t keep;
};
Press s_press;

// Unsigned subtraction survives the tick counter's wrap: stamp 0xFFFFFFF0 and now 0x10 give 32 ms.
bool Fresh() { return s_press.stamped && lv_tick_get() - s_press.stamp < kRecentMs; }

}  // namespace

void Ui_StampPress(void)
{
    s_press.stamp = lv_tick_get();
    s_press.stamped = 1;
}

bool Ui_IsRecentPress(void) { return Fresh(); }

bool Ui_TakeQuickRelease(void)
{
    const bool quick = Fresh();
    // Cleared so that one press counts as quick at most once.
    s_press.stamped = 0;
    return quick;
}

void Ui_SetPendingView(int32_t kind, int32_t value)
{
    s_press.kind = uint8_t(kind);
    s_press.value = uint32_t(value);
}

void Ui_KeepPendingView(void) { s_press.keep = 1; }

// Slots 0 to 13 become 3 to 16 and values 0 to 3 become 17 to 20, so slot 5 gives 8. 0 means no
// view. Reading uses the view up.
int32_t Ui_TakePendingView(void)
{
    int32_t view = 0;
    if (s_press.kind == 1 && get_var_edit_slot() >= 0 && get_var_edit_slot() < 14)
        view = get_var_edit_slot() + 3;
    else if (s_press.kind == 2 && s_press.value < 4)
        view = int32_t(s_press.value) + 17;
    s_press.kind = 0;
    s_press.keep = 0;
    return view;
}

void Ui_EndMarkedPress(int32_t position)
{
    set_var_cursor_visible(Ui_TakeQuickRelease() ? 1 : 0);
    set_var_cursor_pos(position);
    Ui_UnmarkObject();
    // A kept view survives one end of a press; the next one drops it.
    if (s_press.keep)
        s_press.keep = 0;
    else
        s_press.kind = 0;
}

void Ui_PressForget(void) { s_press = Press{}; }
