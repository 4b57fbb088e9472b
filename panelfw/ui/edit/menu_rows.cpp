/*
 * Writes the contents of value rows into the native variable table for the system menu, the rig
 * menu and the looper. A writer checks its row index, turns row and field into a variable id and
 * stores through the table's setters. The full setters finish by having the slider module restyle
 * the row, after the limits are in place, because the style is chosen from the row's range.
 * System-menu and looper rows also keep their last written value in a static array, which the
 * cached getters return without reading the table.
 */
#include "panelfw/ui/edit/menu_rows.h"

#include "native_vars.h"
#include "panelfw/ui/edit/menu_slider.h"

namespace {

// Filled by MenuRow_Set and MenuRow_SetValue; a value put into the variable table by other means
// does not reach it.
int32_t s_menuCache[4];
int32_t s_looperCache[3];

const char* Text(const char* t) { return t ? t : ""; }
void SetInt(int32_t id, int32_t v) { NativeVarTable[id].set_int(v); }
void SetStr(int32_t id, const char* t) { NativeVarTable[id].set_string(Text(t)); }

// System-menu rows: five ids a row from menu_row_max_1 (max, min, name, text, value).
int32_t MenuId(int32_t row, int32_t field) { return kVar_menu_row_max_1 + 5 * row + field; }
// Offsets inside a row's five ids, in table order: the text of row 2 is kVar_menu_row_max_1 + 5 *
// 2 + 3.
enum { kMax, kMin, kName, kText, kValue };

// Rig-menu rows: rows 0..2 as the menu rows; rows 3 and 4 interleave.
struct RigIds {
    int32_t max, min, name, text, value;
};
// Does not check the row: callers must have limited it to 0..4 already.
RigIds RigRow(int32_t row)
{
    if (row < 3) {
        const int32_t b = kVar_rig_menu_row_max_1 + 5 * row;
        return {b, b + 1, b + 2, b + 3, b + 4};
    }
    // For the last two rows the ids are grouped by field, so k is 0 or 1 and row 4's max directly
    // follows row 3's max.
    const int32_t k = row - 3;
    return {kVar_rig_menu_row_max_4 + k, kVar_rig_menu_row_min_4 + k, kVar_rig_menu_row_name_4 + k,
            kVar_rig_menu_row_text_4 + k, kVar_rig_menu_row_value_4 + k};
}

struct LooperIds {
    int32_t value, min, max, text;
};
const LooperIds kLooper[3] = {
    {kVar_looper_time_value, kVar_looper_time_min, kVar_looper_time_max, kVar_looper_time_text},
    {kVar_looper_volume_value, kVar_looper_volume_min, kVar_looper_volume_max, kVar_looper_volume_text},
    {kVar_looper_stop_mode_value, kVar_looper_stop_mode_min, kVar_looper_stop_mode_max, kVar_looper_stop_mode_text},
};

}  // namespace

void MenuRow_Set(int32_t row, const char* label, int32_t min, int32_t max, int32_t value, const char* valueText,
                 int32_t style)
{
    if (row < 0 || row > 3)
        return;
    // Clear the extras first, so a row reused for another item does not keep the previous item's.
    // Callers must therefore set choices, flag, status and second text after MenuRow_Set, not
    // before it.
    MenuRow_SetChoices(row, "", "");
    MenuRow_SetFlag(row, 0);
    MenuRow_SetStatus(row, "");
    MenuRow_SetSecondText(row, "");
    SetStr(MenuId(row, kName), label);
    SetInt(MenuId(row, kMin), min);
    SetInt(MenuId(row, kMax), max);
    SetInt(MenuId(row, kValue), value);
    SetStr(MenuId(row, kText), valueText);
    s_menuCache[row] = value;
    MenuRow_ApplyStyle(row, style);
}

void MenuRow_SetChoices(int32_t row, const char* left, const char* right)
{
    if (row < 0 || row > 3)
        return;
    // Low and high texts alternate row by row, hence the stride of two: row 3 lies 6 ids after row
    // 0.
    SetStr(kVar_menu_row_low_text_1 + 2 * row, left);
    SetStr(kVar_menu_row_high_text_1 + 2 * row, right);
}
void MenuRow_SetFlag(int32_t row, int32_t flag)
{
    if (row >= 0 && row <= 3)
        SetInt(kVar_menu_row_kind_1 + row, flag);
}
void MenuRow_SetStatus(int32_t row, const char* text)
{
    if (row >= 0 && row <= 3)
        SetStr(kVar_menu_row_status_1 + row, text);
}
void MenuRow_SetSecondText(int32_t row, const char* text)
{
    if (row >= 0 && row <= 3)
        SetStr(kVar_menu_row_button_1 + row, text);
}
void MenuRow_SetValue(int32_t row, int32_t value, const char* text)
{
    if (row < 0 || row > 3)
        return;
    // The value is stored as given, without a check against the row's min and max.
    SetInt(MenuId(row, kValue), value);
    SetStr(MenuId(row, kText), text);
    s_menuCache[row] = value;
}
int32_t MenuRow_CachedValue(int32_t row) { return row >= 0 && row <= 3 ? s_menuCache[row] : 0; }

void RigRow_Set(int32_t row, const char* label, int32_t min, int32_t max, int32_t value, const char* valueText)
{
    if (row < 0 || row > 4)
        return;
    // There is a single pair of rig choice texts, so it is cleared when row 0 is filled and left
    // alone for the other rows.
    if (row == 0)
        RigRow_SetChoices("", "");
    const RigIds id = RigRow(row);
    SetStr(id.name, label);
    SetInt(id.min, min);
    SetInt(id.max, max);
    SetInt(id.value, value);
    SetStr(id.text, valueText);
    // Styled through the operations registered for mode 6; while that mode has none, nothing is
    // restyled.
    MenuRow_ApplyStyle(row, 6);
}
void RigRow_SetValue(int32_t row, int32_t value, const char* text)
{
    if (row < 0 || row > 4)
        return;
    const RigIds id = RigRow(row);
    SetInt(id.value, value);
    SetStr(id.text, text);
}
void RigRow_SetChoices(const char* left, const char* right)
{
    SetStr(kVar_rig_menu_row_low_text_1, left);
    SetStr(kVar_rig_menu_row_high_text_1, right);
}

void LooperRow_Set(int32_t row, int32_t min, int32_t max, int32_t value, const char* text)
{
    if (row < 0 || row > 2)
        return;
    SetInt(kLooper[row].min, min);
    SetInt(kLooper[row].max, max);
    SetInt(kLooper[row].value, value);
    SetStr(kLooper[row].text, text);
    s_looperCache[row] = value;
    MenuRow_ApplyStyle(row, 14);
}
void LooperRow_SetValue(int32_t row, int32_t value, const char* text)
{
    if (row < 0 || row > 2)
        return;
    SetInt(kLooper[row].value, value);
    SetStr(kLooper[row].text, text);
    s_looperCache[row] = value;
}
int32_t LooperRow_CachedValue(int32_t row) { return row >= 0 && row <= 2 ? s_looperCache[row] : 0; }
