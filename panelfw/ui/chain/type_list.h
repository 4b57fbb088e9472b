#pragma once
// The effect type list of the Type_Change screens: at most 100 entries as
// the registry pages brought them, and the order the rows show them in.
// Runs under GuiMutex (the reply handlers hold it too).
#include "panelfw/ui/vars/ui_later.h"
#include "platform/lvgl/lvgl.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdint>

constexpr int32_t kTypeListRows = 100;

struct TypeListEntry {
    uint32_t type;
    char name[100];
    uint8_t category, subKind, source, unavailable, share;
};

// The entry row `row` shows (rows follow the display order), or null for a
// row outside the list.
const TypeListEntry* Ui_TypeListRow(int32_t row);
// Rows in the display order (min(count, 100) after the last sort).
int32_t Ui_TypeListRowCount(void);
// The list back to empty (power-on; tests).
void Ui_TypeListReset(void);

void Ui_TypeListUnloaded(lv_event_t* event);
void action_type_list_refresh(void);
// The row whose name labels scroll (-1: none); a scroll of the list clips
// the names until it ends, then the mark applies again.
void Ui_TypeListMarkRow(int32_t row);
void action_type_list_top(void);
// The key cursor on the Type_Change screens: the encoder's steps with the
// cursor shown, showing it, and the encoder push (action 107).
void Ui_TypeListCursorStep(int32_t delta);
void Ui_TypeListShowCursor(void);
void action_type_list_push(void);
// Chips, sort mode and flags back to their start (tests).
void Ui_TypeListViewReset(void);
