// Parameter rows, note glyphs, category tables, start-state requests and
// object helpers.
#include "panelfw/ui/gui/ui_helpers.h"

#include "native_vars.h"
#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/ipc_req.h"

#include <cstring>

namespace {

// Backs the twelve parameter rows of the edit view and offers small services to the screens. A
// row's limits and split are kept in s_rows, while its name, value, slider range and texts are UI
// variables; setting a row or its value ends in ApplyRange, which derives the slider range and
// hands it to the edit view as well. Effect categories are looked up in kSelectors and two
// switches, and start-state requests go out through the IpcReq calls. One object at a time can
// carry the selection mark, held in s_marked.
constexpr uint32_t kRows = 12;

struct Row {
    int32_t min, max, split;
};
Row s_rows[kRows];
// Zero-based row numbers, with -1 for no highlighted row; each is mirrored in its UI variable.
int32_t s_highlightA = -1;
int32_t s_highlightB = -1;
lv_obj_t* s_marked;

// The variable ids of the rows must be consecutive, since a row's id is the first row's id plus
// the row number.
int32_t NameVar(uint32_t r) { return kVar_param_name_1 + static_cast<int32_t>(r); }
int32_t ValueVar(uint32_t r) { return kVar_param_value_1 + static_cast<int32_t>(r); }
int32_t MinVar(uint32_t r) { return kVar_param_min_1 + static_cast<int32_t>(r); }
int32_t MaxVar(uint32_t r) { return kVar_param_max_1 + static_cast<int32_t>(r); }
int32_t TextVar(uint32_t r) { return kVar_param_text_1 + static_cast<int32_t>(r); }
// Low and high texts advance by two ids per row, so row 3 lies 6 after the first row's id. A
// change to the numbering of these variables has to keep that step.
int32_t LowVar(uint32_t r) { return kVar_param_low_text_1 + 2 * static_cast<int32_t>(r); }
int32_t HighVar(uint32_t r) { return kVar_param_high_text_1 + 2 * static_cast<int32_t>(r); }

// The slider range of a value: the part of [min, max] the split puts it in.
void SliderRange(const Row& row, int32_t value, int32_t* lo, int32_t* hi)
{
    *lo = row.min;
    *hi = row.max;
    // With 0..200 and split 100, the value 100 gives 0..100 and 101 gives 101..200. A split of 0
    // leaves the full range.
    if (row.split > 0) {
        if (value <= row.split)
            *hi = row.split;
        else
            *lo = row.split + 1;
    }
}

void ApplyRange(uint32_t r, int32_t value)
{
    int32_t lo = 0, hi = 0;
    SliderRange(s_rows[r], value, &lo, &hi);
    UiVar_SetInt(MinVar(r), lo);
    UiVar_SetInt(MaxVar(r), hi);
    Ui_EditParamSetRange(r, lo, hi, value);
}

void SetConverted(int32_t var, const char* text)
{
    // Room for 63 bytes and the terminator, which is at most 15 note glyphs; longer text is cut. A
    // null text is stored as empty.
    char buf[64];
    Ui_CopyWithNoteGlyphs(text ? text : "", buf, sizeof buf);
    UiVar_SetString(var, buf);
}

// Switching a row off has an effect only while that row is the highlighted one. After row 2 on,
// row 5 on, row 2 off, row 5 stays highlighted, so the order of the calls for the old and new row
// does not matter.
void Highlight(int32_t* which, int32_t var, uint32_t row, uint32_t on)
{
    if (on)
        *which = static_cast<int32_t>(row);
    else if (*which == static_cast<int32_t>(row))
        *which = -1;
    UiVar_SetInt(var, *which);
}

struct Selector {
    uint8_t count;
    uint8_t categories[8];
    uint8_t mask;
};
// The position in this table is the selector number. Categories 20 and 23 appear under selectors
// 3, 4 and 6, and only the masks 1, 2 and 4 tell these apart.
const Selector kSelectors[] = {
    {1, {0}, 7},  {1, {1}, 7},         {1, {2}, 7},  {3, {20, 23, 3}, 1}, {3, {20, 23, 4}, 2},
    {2, {27, 5}, 7}, {2, {20, 23}, 4}, {1, {6}, 7},  {1, {7}, 7},         {1, {8}, 7},
    {1, {9}, 7},  {1, {11}, 7},        {1, {28}, 7},
};
constexpr uint32_t kSelectorCount = sizeof kSelectors / sizeof kSelectors[0];

// Runs while LVGL deletes the marked object, so that Ui_UnmarkObject cannot later touch freed
// memory.
void OnMarkedDeleted(lv_event_t* e)
{
    if (lv_event_get_target(e) == s_marked)
        s_marked = nullptr;
}

}  // namespace

void Ui_SetParamRow(uint32_t row, const char* name, int32_t minimum, int32_t maximum, int32_t value, uint32_t split,
                    uint32_t keepValue)
{
    if (row >= kRows)
        return;
    s_rows[row] = {minimum, maximum, static_cast<int32_t>(split)};
    UiVar_SetString(NameVar(row), name ? name : "");
    // The kept value replaces the argument before ApplyRange, so the split is decided by the value
    // that is really shown.
    if (keepValue)
        value = UiVar_Int(ValueVar(row));
    UiVar_SetInt(ValueVar(row), value);
    ApplyRange(row, value);
    // The choice texts are emptied here, so Ui_SetParamChoiceTexts has to follow this call, not
    // precede it. The row's own text is left as it was.
    UiVar_SetString(LowVar(row), "");
    UiVar_SetString(HighVar(row), "");
}

void Ui_SetParamValue(uint32_t row, uint32_t value)
{
    if (row >= kRows)
        return;
    UiVar_SetInt(ValueVar(row), static_cast<int32_t>(value));
    // The range is derived again because a new value may cross the split. With split 100, going
    // from 100 to 101 switches the slider to the upper part.
    ApplyRange(row, static_cast<int32_t>(value));
}

void Ui_SetParamText(uint32_t row, const char* text)
{
    if (row < kRows)
        SetConverted(TextVar(row), text);
}

void Ui_SetParamChoiceTexts(uint32_t row, const char* first, const char* second)
{
    if (row >= kRows)
        return;
    SetConverted(LowVar(row), first);
    SetConverted(HighVar(row), second);
}

void Ui_SetHighlightA(uint32_t row, uint32_t on) { Highlight(&s_highlightA, kVar_highlight_row_a, row, on); }
void Ui_SetHighlightB(uint32_t row, uint32_t on) { Highlight(&s_highlightB, kVar_highlight_row_b, row, on); }

// Names, texts and highlights are reset, while the values and the limits in s_rows stay and can
// still be read through the getters.
void Ui_ClearParamRows(void)
{
    for (uint32_t r = 0; r < kRows; r++) {
        UiVar_SetString(NameVar(r), "");
        UiVar_SetString(TextVar(r), "");
        UiVar_SetString(LowVar(r), "");
        UiVar_SetString(HighVar(r), "");
    }
    s_highlightA = s_highlightB = -1;
    UiVar_SetInt(kVar_highlight_row_a, -1);
    UiVar_SetInt(kVar_highlight_row_b, -1);
}

int32_t Ui_GetParamRowMin(uint32_t row) { return row < kRows ? s_rows[row].min : 0; }
int32_t Ui_GetParamRowMax(uint32_t row) { return row < kRows ? s_rows[row].max : 0; }
int32_t Ui_GetParamRowSplit(uint32_t row) { return row < kRows ? s_rows[row].split : 0; }
int32_t Ui_GetParamRowValue(uint32_t row) { return row < kRows ? UiVar_Int(ValueVar(row)) : 0; }
const char* Ui_GetParamRowText(uint32_t row) { return row < kRows ? UiVar_String(TextVar(row)) : ""; }

void Ui_CopyWithNoteGlyphs(const char* src, char* dst, uint32_t size)
{
    // U+1D162, U+1D161, U+1D160, U+1D15F, U+1D15E for the bytes 22..26
    static const uint8_t kLast[] = {0xA2, 0xA1, 0xA0, 0x9F, 0x9E};
    uint32_t n = 0;
    for (; *src; src++) {
        const uint8_t c = static_cast<uint8_t>(*src);
        if (c >= 22 && c <= 26) {
            // Four bytes plus the terminator must fit, so a glyph is never split: a size of 5
            // holds exactly one.
            if (n + 4 >= size)
                break;
            dst[n++] = static_cast<char>(0xF0);
            dst[n++] = static_cast<char>(0x9D);
            dst[n++] = static_cast<char>(0x85);
            // The first three bytes are common to the five glyphs and only the last differs: byte
            // 24 picks kLast[2], 0xA0, giving U+1D160.
            dst[n++] = static_cast<char>(kLast[c - 22]);
        } else {
            if (n + 1 >= size)
                break;
            dst[n++] = static_cast<char>(c);
        }
    }
    // Written even when nothing was copied, so size must be at least 1;
    // Ui_CopyWithNoteGlyphsChecked tests that and the pointers.
    dst[n] = 0;
}

void Ui_CopyWithNoteGlyphsChecked(const char* src, char* dst, uint32_t size)
{
    if (src && dst && size >= 1)
        Ui_CopyWithNoteGlyphs(src, dst, size);
}

int32_t Ui_SlotCategoryOf(uint32_t category, uint32_t subKind) { return UiChain_ColourIndexFor(category, subKind); }

uint32_t Ui_GetListCategoryMembers(uint32_t selector, uint32_t* out)
{
    if (!out)
        return 0;
    // An unknown selector is answered like selector 0: category 0 here, and mask 7 in
    // Ui_GetListCategoryMask.
    if (selector >= kSelectorCount) {
        out[0] = 0;
        return 1;
    }
    const Selector& s = kSelectors[selector];
    for (uint32_t i = 0; i < s.count && i < 8; i++)
        out[i] = s.categories[i];
    return s.count;
}

uint32_t Ui_GetListCategoryMask(uint32_t selector) { return selector < kSelectorCount ? kSelectors[selector].mask : 7; }

// The first match in table order wins, and subKind 0 ignores the masks. Category 20 gives selector
// 3 for subKind 0 or 1, 4 for 2 and 6 for 4. No match gives 0, which is also the selector of
// category 0.
uint32_t Ui_FindListCategory(uint32_t category, uint32_t subKind)
{
    for (uint32_t sel = 0; sel < kSelectorCount; sel++) {
        const Selector& s = kSelectors[sel];
        for (uint32_t i = 0; i < s.count; i++)
            if (s.categories[i] == category && (subKind == 0 || (s.mask & subKind) != 0))
                return sel;
    }
    return 0;
}

const char* Ui_ModelSourceLabel(uint32_t category)
{
    switch (category) {
    case 3:
    case 4:
        return "MODELING";
    case 5:
        return "MULTI LAYER IR";
    case 20:
        return "DAZ";
    case 23:
        return "NAM";
    case 27:
        return "IR";
    default:
        return "";
    }
}

// Covers the same categories as Ui_ModelSourceLabel, so a category added to one belongs in the
// other too.
uint32_t Ui_ModelSourceCode(uint32_t category)
{
    switch (category) {
    case 3:
    case 4:
        return 1;
    case 5:
        return 4;
    case 20:
        return 2;
    case 23:
        return 3;
    case 27:
        return 5;
    default:
        return 0;
    }
}

void Ui_RequestInitialState(void)
{
    IpcReq_PatchInfoGet(0);
    IpcReq_CurrentSceneGet();
    // Asks for the program number held in the UI variable at the moment of the call.
    IpcReq_OnOffAssignGet(static_cast<uint32_t>(get_var_program_number()));
    Ui_RequestFootswitchStates();
    IpcReq_BpmGet();
    IpcReq_RoutingAssignGet();
    IpcReq_StompModeGet();
}

void Ui_RequestFootswitchStates(void)
{
    for (uint32_t k = 0; k < 4; k++)
        IpcReq_SceneSlotModeGet(k);
}

void Ui_RequestAutoSave(void) { IpcReq_AutoSaveGet(); }

void Ui_MarkObject(lv_obj_t* obj)
{
    // Clearing the old mark first keeps a single object marked, and marking the same object twice
    // does not register the delete handler twice. A null object just clears the mark.
    Ui_UnmarkObject();
    if (!obj)
        return;
    s_marked = obj;
    lv_obj_add_state(obj, LV_STATE_DISABLED);
    lv_obj_add_event_cb(obj, OnMarkedDeleted, LV_EVENT_DELETE, nullptr);
}

void Ui_UnmarkObject(void)
{
    if (!s_marked)
        return;
    lv_obj_remove_state(s_marked, LV_STATE_DISABLED);
    // Without this, an object marked repeatedly would collect one more delete handler each time.
    lv_obj_remove_event_cb(s_marked, OnMarkedDeleted);
    s_marked = nullptr;
}

lv_obj_t* Ui_MarkedObject(void) { return s_marked; }

void Ui_ClickObject(lv_obj_t* obj)
{
    // The handlers run before this returns, with no press or release event around the click.
    if (obj)
        lv_obj_send_event(obj, LV_EVENT_CLICKED, nullptr);
}

void Ui_SetBgAndBorderColor(lv_obj_t* obj, uint32_t rgb)
{
    if (!obj)
        return;
    lv_obj_set_style_bg_color(obj, lv_color_hex(rgb), 0);
    lv_obj_set_style_border_color(obj, lv_color_hex(rgb), 0);
}

void Ui_SetExtClickArea(lv_obj_t* obj, int32_t pixels)
{
    if (obj)
        lv_obj_set_ext_click_area(obj, pixels);
}

void Ui_MakeNotClickable(lv_obj_t* obj)
{
    if (obj)
        lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
}

lv_indev_t* Ui_FindPointerInputOf(lv_obj_t* obj)
{
    if (!obj)
        return nullptr;
    lv_display_t* d = lv_obj_get_display(obj);
    // Each panel has its own touch input, so the display must match as well as the type; null is
    // returned when none does.
    for (lv_indev_t* i = lv_indev_get_next(nullptr); i; i = lv_indev_get_next(i))
        if (lv_indev_get_type(i) == LV_INDEV_TYPE_POINTER && lv_indev_get_display(i) == d)
            return i;
    return nullptr;
}
