#pragma once
// The encoder and push of the menus with value rows (rig menu, system menu,
// tuner): while a row's value is edited a turn changes it and a push ends the
// edit; a hidden cursor is first shown again; else a turn steps the cursor
// and a push acts on what it is on.
#include <cstdint>

#include "panelfw/ui/gui/ui_steps.h"

struct MenuCursorOps {
    // A turn of sum steps on the edited row's value.
    void (*editStep)(int32_t sum);
    // The cursor moved by the (clamped) steps.
    UiStepFn cursorStep;
    // A push on the row or control under the cursor.
    void (*select)(void);
    // When an edit ends by a push, before the cursor shows (may be null).
    void (*editEnd)(void);
};

void MenuCursor_Turn(const MenuCursorOps& ops, int32_t sum);
void MenuCursor_Press(const MenuCursorOps& ops);
// The row under the cursor goes into value edit; the cursor hides.
void MenuCursor_EditRow(void);
