#pragma once
// The parameter rows of the edit view, the note-glyph text copy, the effect
// categories' colour indexes and list selectors, the start-state requests and
// small object helpers. The row functions run with GuiMutex held and take no
// lock themselves.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"
#include "platform/lvgl/lvgl.h"

// Rows 0..11 (shown as 1..12); higher rows are ignored. A split point s > 0
// shows values up to s on [min, s] and values above it on [s + 1, max].
// keepValue: the row's shown value stays (the reply did not carry a new one).
void Ui_ClearParamRows(void);
int32_t Ui_GetParamRowMin(uint32_t row);
int32_t Ui_GetParamRowMax(uint32_t row);
int32_t Ui_GetParamRowSplit(uint32_t row);
int32_t Ui_GetParamRowValue(uint32_t row);
const char* Ui_GetParamRowText(uint32_t row);

// Copies src into dst (size bytes, always terminated); bytes 22..26 become the
// note glyphs (thirty-second to half note, four bytes each). Stops where the
// next character would leave no room for the terminator.
void Ui_CopyWithNoteGlyphs(const char* src, char* dst, uint32_t size);
void Ui_CopyWithNoteGlyphsChecked(const char* src, char* dst, uint32_t size);

// Colour index of a unit of that effect category and sub-kind.
int32_t Ui_SlotCategoryOf(uint32_t category, uint32_t subKind);
// The effect type list's selectors 0..12: their categories (at most 8 copied
// to out; the count returned) and sub-kind masks.
uint32_t Ui_GetListCategoryMembers(uint32_t selector, uint32_t* out);
uint32_t Ui_GetListCategoryMask(uint32_t selector);
uint32_t Ui_FindListCategory(uint32_t category, uint32_t subKind);
const char* Ui_ModelSourceLabel(uint32_t category);
uint32_t Ui_ModelSourceCode(uint32_t category);

void Ui_RequestAutoSave(void);

// The selection mark: LV_STATE_DISABLED on the marked object, forgotten when
// that object is deleted.
void Ui_MarkObject(lv_obj_t* obj);
void Ui_UnmarkObject(void);
lv_obj_t* Ui_MarkedObject(void);

// Press stamp and pending view (also declared for Home in home_actions.h).
// Pending view kinds: 1 the edited unit (edit_slot + 3), 2 footswitch value
// (value + 17); a kept view survives one Ui_EndMarkedPress.
bool Ui_TakeQuickRelease(void);  // a fresh stamp; the stamp is used up
void Ui_PressForget(void);       // tests: no stamp, no pending view
void Ui_ClickObject(lv_obj_t* obj);
void Ui_SetBgAndBorderColor(lv_obj_t* obj, uint32_t rgb);
void Ui_SetExtClickArea(lv_obj_t* obj, int32_t pixels);
void Ui_MakeNotClickable(lv_obj_t* obj);
lv_indev_t* Ui_FindPointerInputOf(lv_obj_t* obj);
