/*
 * Runs the effect type list: its data, its display order, the category chips, the sort menu and
 * the key cursor. Opening the list or toggling a chip clears the rows and asks for a new count;
 * Ui_TypeListBegin stores that count, Ui_TypeListSetEntry and Ui_TypeListSetName fill entries by
 * index, and Ui_TypeListSort then makes them readable as rows. Row getters go through s_order, so
 * an entry index and a display row are different numbers once sorted by name. s_v carries the view
 * flags from an open or a click to the later refresh and restore calls that act on them.
 */
#include "panelfw/ui/chain/type_list.h"

#include "native_vars.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/ui/list/ui_vlist.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/ui_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

TypeListEntry s_entries[kTypeListRows];
// Maps a display row to an index in s_entries; a byte is enough for 100 entries.
uint8_t s_order[kTypeListRows];
// Rows that s_order covers, set by the sort; it can lag behind type_count while entries are
// arriving.
int32_t s_rows;

bool Valid(uint32_t index) { return index < static_cast<uint32_t>(kTypeListRows); }

constexpr int32_t kRowHeight = 47, kRowObjects = 8, kMaxChips = 3, kFirstRowCursor = 21;

// A selector's categories (at most 8) and sub-kind mask.
struct Selector {
    uint8_t categories[8];
    uint32_t count, mask;
};
Selector SelectorOf(int32_t s)
{
    // Anything outside 1..12 is looked up as selector 0.
    const uint32_t sel = s >= 1 && s <= 12 ? static_cast<uint32_t>(s) : 0;
    uint32_t c[8] = {};
    Selector out{};
    out.count = Ui_GetListCategoryMembers(sel, c);
    for (uint32_t i = 0; i < out.count && i < 8; ++i)
        out.categories[i] = static_cast<uint8_t>(c[i]);
    out.mask = Ui_GetListCategoryMask(sel);
    return out;
}

struct Chip {
    uint8_t category;
    bool on;
};
// View state that outlives a single call; the initial values are also what Ui_TypeListViewReset
// restores.
struct View {
    Chip chips[kMaxChips];
    int32_t chipCount = 0;
    // Set on loading a category and used up by the next Ui_TypeListBuildChips, so a chip toggle
    // does not rebuild the chips.
    bool chipsPending = false;
    // 0 keeps the entry order, 1 sorts by name.
    int32_t sortMode = 0;
    bool sortOpen = false;
    uint32_t currentType = 0;
    // The category loaded last; opening the same one again skips the requests.
    int32_t lastSelector = -1;
    // Each is a one-shot request: go to the current type, scroll to the top at the next refresh,
    // put the cursor on the first row.
    bool restore = false, scrollTop = false, firstRow = false;
    // openedByKey delays showing the cursor until the restore; rebuild marks the first open after
    // the screen was unloaded.
    bool openedByKey = false, rebuild = true;
    int32_t markedRow = -1;  // the row whose names scroll, -1 none
};
View s_v;

int32_t Rows() { return s_rows; }
// The rows type_count announces, filled or not yet.
int32_t AnnouncedRows() { return std::clamp<int32_t>(get_var_type_count(), 0, kTypeListRows); }

// Looked up anew on each call, so no object pointer is kept across a rebuilt screen.
VirtualList List()
{
    return VirtualList{UiHome_Object("list_type"), UiHome_Object("scroll_anchor"),
                       UiHome_Object("item_pool_container"), kRowHeight, kRowObjects, 0, Rows};
}

// Only the two name labels of the marked row scroll.
void ApplyMark()
{
    const VirtualList v = List();
    lv_obj_t* labels[kRowObjects * 2];
    for (int32_t k = 0; k < kRowObjects; ++k)
        for (int32_t c = 0; c < 2; ++c) {
            char name[40];
            std::snprintf(name, sizeof name, "type_%d__label_type_%d", static_cast<int>(k + 1), static_cast<int>(c + 1));
            // The two labels of one pooled row lie next to each other, matching the 2 passed to
            // UiVList_MarkRow.
            labels[k * 2 + c] = UiHome_Object(name);
        }
    UiVList_MarkRow(&v, labels, 2, s_v.markedRow);
}

void ClearMark()
{
    s_v.markedRow = -1;
    ApplyMark();
}

void Scrolled(lv_event_t* e) { Ui_StopLabelScroll(lv_event_get_current_target_obj(e)); }

void ScrollEnded(lv_event_t* e)
{
    Ui_StartLabelScroll(lv_event_get_current_target_obj(e));
    ApplyMark();
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte order with A..Z folded; a prefix sorts first.
int Compare(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Compared as unsigned bytes, so UTF-8 characters beyond ASCII sort after the letters
        // instead of before them.
        const unsigned char x = static_cast<unsigned char>(Fold(*a)), y = static_cast<unsigned char>(Fold(*b));
        if (x != y || x == 0)
            return x < y ? -1 : x > y ? 1 : 0;
    }
}

void Order()
{
    for (int32_t r = 0; r < s_rows; ++r)
        s_order[r] = static_cast<uint8_t>(r);
    if (s_v.sortMode != 1)
        return;
    for (int32_t i = 1; i < s_rows; ++i) {  // insertion: equal names keep their order
        const uint8_t e = s_order[i];
        int32_t j = i;
        // Strictly greater, so equal names stop the shift: "b", "A", "a" give the order 1, 2, 0.
        for (; j > 0 && Compare(s_entries[s_order[j - 1]].name, s_entries[e].name) > 0; --j)
            s_order[j] = s_order[j - 1];
        s_order[j] = e;
    }
}

// Cursor on `pos`, hidden unless a key was just used.
void CursorTo(int32_t pos)
{
    if (!Ui_IsRecentPress())
        set_var_cursor_visible(0);
    set_var_cursor_pos(pos);
}

void AskCount(const uint8_t* categories, uint32_t n)
{
    // Set with the request so that the refresh for the new rows starts at the top.
    s_v.scrollTop = true;
    IpcReq_EffectTypeCountGet(categories, n, SelectorOf(get_var_type_category()).mask);
}

void SetSortMode(int32_t mode)
{
    s_v.sortOpen = false;
    CursorTo(17);
    // Choosing the active mode again only closes the menu and puts the cursor back on the sort
    // button.
    if (mode == s_v.sortMode)
        return;
    s_v.sortMode = mode;
    Order();
    // The current type sits in another row after reordering, so its index is searched again.
    Ui_EffectListLocate();
    const VirtualList v = List();
    UiVList_Reset(&v);
    if (v.list)
        lv_obj_invalidate(v.list);
}

void ToggleChip(int32_t k)
{
    if (k >= s_v.chipCount)
        return;
    CursorTo(14 + k);
    ClearMark();
    s_v.chips[k].on = !s_v.chips[k].on;
    // The request carries the categories of the chips that are on; with all chips off it goes out
    // with a count of 0.
    uint8_t categories[kMaxChips];
    uint32_t n = 0;
    for (int32_t i = 0; i < s_v.chipCount; ++i)
        if (s_v.chips[i].on)
            categories[n++] = s_v.chips[i].category;
    // Cleared before asking, so rows of the old filter do not stay on screen until the answer.
    Ui_TypeListClear();
    AskCount(categories, n);
}

// Index k belongs to selector k + 1, which is why the cursor goes to the category minus 1.
const char* const kButtons[12] = {"category_dynamics", "category_filter",      "category_drive",
                                  "category_amp",      "category_cabinet",     "category_amp_cabinet",
                                  "category_modulation", "category_sfx",       "category_delay",
                                  "category_reverb",   "category_pedal",       "category_tool"};

lv_obj_t* Button(int32_t k)
{
    if (k < 0 || k > 11)
        return nullptr;
    char name[48];
    std::snprintf(name, sizeof name, "%s__category", kButtons[k]);
    return UiHome_Object(name);
}

// The button or row the cursor stands on, scrolled into view.
void Reveal(int32_t pos)
{
    // Positions 12..20 need no scrolling and fall through both branches.
    if (pos >= 0 && pos <= 11) {
        if (lv_obj_t* b = Button(pos))
            lv_obj_scroll_to_view(b, LV_ANIM_OFF);
    } else if (pos >= kFirstRowCursor) {
        const VirtualList v = List();
        UiVList_EnsureVisible(&v, pos - kFirstRowCursor);
    }
}

bool InRect(lv_obj_t* o, int32_t x, int32_t y)
{
    if (!o)
        return false;
    lv_area_t a;
    lv_obj_get_coords(o, &a);
    // LVGL areas include their x2 and y2 pixels, hence <= on both ends.
    return x >= a.x1 && x <= a.x2 && y >= a.y1 && y <= a.y2;
}

}  // namespace

const TypeListEntry* Ui_TypeListRow(int32_t row)
{
    // Points into the static entries, so the contents change with the next clear or fill; do not
    // keep it across one.
    return row >= 0 && row < s_rows ? &s_entries[s_order[row]] : nullptr;
}

int32_t Ui_TypeListRowCount(void) { return s_rows; }

void Ui_TypeListReset(void)
{
    std::memset(s_entries, 0, sizeof s_entries);
    std::memset(s_order, 0, sizeof s_order);
    s_rows = 0;
}

void Ui_TypeListClear(void)
{
    Ui_TypeListReset();
    set_var_type_count(0);
    // With no rows left this sets the current index to -1.
    Ui_EffectListLocate();
}

void Ui_TypeListSetEntry(uint32_t index, uint32_t typeId, uint32_t unavailable, uint32_t share, uint32_t category,
                         uint32_t subKind, uint32_t source)
{
    if (!Valid(index))
        return;
    // Addressed by entry index, not by row; the new data takes its place in the display order only
    // at the next Ui_TypeListSort.
    TypeListEntry& e = s_entries[index];
    e.type = typeId;
    e.unavailable = static_cast<uint8_t>(unavailable);
    e.share = static_cast<uint8_t>(share);
    e.category = static_cast<uint8_t>(category);
    e.subKind = static_cast<uint8_t>(subKind);
    e.source = static_cast<uint8_t>(source);
}

void Ui_TypeListSetName(uint32_t index, const char* name)
{
    if (!Valid(index))
        return;
    char* to = s_entries[index].name;
    // Copies at most 99 bytes, and the next line adds the terminator that strncpy omits when the
    // name fills them.
    std::strncpy(to, name ? name : "", sizeof s_entries[index].name - 1);
    to[sizeof s_entries[index].name - 1] = '\0';
}

const char* Ui_TypeListRowName(int32_t row)
{
    const TypeListEntry* e = Ui_TypeListRow(row);
    return e ? e->name : "";
}

void Ui_TypeListSort(uint32_t count)
{
    // Clamped to what s_entries can hold: 0 stays 0, 250 becomes 100.
    s_rows = count < 1 ? 0 : count > static_cast<uint32_t>(kTypeListRows) ? kTypeListRows : static_cast<int32_t>(count);
    Order();
}

void Ui_TypeListBuildChips(uint32_t mask)
{
    if (!s_v.chipsPending)
        return;
    s_v.chipsPending = false;
    const Selector sel = SelectorOf(get_var_type_category());
    s_v.chipCount = 0;
    // A single category leaves nothing to filter, so no chips are shown.
    if (sel.count == 1)
        return;
    for (uint32_t i = 0; i < sel.count && s_v.chipCount < kMaxChips; ++i) {
        const uint8_t c = sel.categories[i];
        // A mask of 0 lets every category through; otherwise its bit must be set, so 0x24 keeps
        // categories 2 and 5. The test c < 32 keeps the shift defined.
        if (mask == 0 || (c < 32 && (mask >> c) & 1))
            s_v.chips[s_v.chipCount++] = {c, true};
    }
}

int32_t Ui_TypeListChipCount() { return s_v.chipCount; }
const char* Ui_TypeListChipText(int32_t k)
{
    return k >= 0 && k < s_v.chipCount ? Ui_ModelSourceLabel(s_v.chips[k].category) : "";
}
bool Ui_TypeListChipOn(int32_t k) { return k >= 0 && k < s_v.chipCount && s_v.chips[k].on; }

void Ui_TypeListWriteChipOn(int32_t k, bool on)
{
    // Acts only on a real change, because each toggle clears the list and sends a new request.
    if (k >= 0 && k < s_v.chipCount && s_v.chips[k].on != on)
        ToggleChip(k);
}
int32_t Ui_TypeListChipTag(int32_t k)
{
    return k >= 0 && k < s_v.chipCount ? static_cast<int32_t>(Ui_ModelSourceCode(s_v.chips[k].category)) : 0;
}
int32_t Ui_TypeListRowTag(int32_t row)
{
    const TypeListEntry* e = Ui_TypeListRow(row);
    return e ? static_cast<int32_t>(Ui_ModelSourceCode(e->category)) : 0;
}
int32_t Ui_TypeListSortMode() { return s_v.sortMode; }
int32_t Ui_TypeListSortOpen() { return s_v.sortOpen ? 1 : 0; }
int32_t Ui_TypeListFirstRow()
{
    const VirtualList v = List();
    return UiVList_FirstVisible(&v);
}

void Ui_TypeListSetCurrentType(uint32_t type)
{
    s_v.currentType = type;
    Ui_EffectListLocate();
}

void Ui_EffectListLocate(void)
{
    int32_t found = -1;
    const int32_t n = AnnouncedRows();
    // Type 0 means none and matches nothing; the search stops at the smaller of the announced and
    // the sorted rows.
    for (int32_t r = 0; s_v.currentType != 0 && r < n && r < s_rows && found < 0; ++r)
        if (s_entries[s_order[r]].type == s_v.currentType)
            found = r;
    set_var_type_current_index(found);
}

void Ui_EffectListRestore(void)
{
    const VirtualList v = List();
    const int32_t pos = get_var_cursor_pos();
    // The list may have shrunk under the cursor: with 5 rows the last position is 25, so 30
    // becomes 25; with no rows it goes to the title at 13.
    if (get_var_ui_mode() == 2 && pos >= kFirstRowCursor + s_rows) {
        if (s_rows > 0) {
            set_var_cursor_pos(kFirstRowCursor + s_rows - 1);
            UiVList_EnsureVisible(&v, s_rows - 1);
        } else {
            set_var_cursor_pos(13);
        }
    }
    bool byKey = false;
    if (s_v.restore) {
        s_v.restore = false;
        const int32_t current = get_var_type_current_index();
        // Row 0 and "not found" take the other branch, where the cursor goes to the first visible
        // row without scrolling.
        if (current >= 1) {
            UiVList_ScrollTo(&v, current);
            // Dropped so that a later refresh does not undo the scroll to the current type.
            s_v.scrollTop = false;
            set_var_cursor_pos(kFirstRowCursor + current);
        } else {
            set_var_cursor_pos(kFirstRowCursor + UiVList_FirstVisible(&v));
        }
        if (s_v.openedByKey) {
            s_v.openedByKey = false;
            set_var_cursor_visible(1);
            byKey = true;
        }
    }
    // Follows a category button pushed by key: the cursor jumps from the button to the first row
    // of the new list.
    if (s_v.firstRow && !byKey) {
        s_v.firstRow = false;
        set_var_cursor_pos(kFirstRowCursor);
        set_var_cursor_visible(1);
    }
    ClearMark();
}

void Ui_TypeListScrollToInitial(uint32_t row)
{
    // Only applies while a restore is pending, so it cannot move a list the user is already
    // scrolling.
    if (!s_v.restore || row < 1)
        return;
    s_v.scrollTop = false;
    const VirtualList v = List();
    UiVList_ScrollTo(&v, static_cast<int32_t>(row));
}

void action_type_list_refresh(void)
{
    // Fitted to the rows type_count announces: the pages that fill them may
    // still be on their way.
    VirtualList v = List();
    // Only this local copy counts announced rows; the other calls work with the sorted ones.
    v.rowCount = AnnouncedRows;
    UiVList_FitHeight(&v);
    if (s_v.scrollTop) {
        // Cleared on use, so later refreshes keep the scroll position.
        s_v.scrollTop = false;
        UiVList_Reset(&v);
    }
    if (v.list)
        lv_obj_invalidate(v.list);
    ClearMark();
}

void Ui_TypeListMarkRow(int32_t row)
{
    s_v.markedRow = row;
    ApplyMark();
}

void action_type_list_top(void)
{
    const VirtualList v = List();
    UiVList_Reset(&v);
}

void action_type_list_open(void)
{
    // Remembers which objects already have callbacks: reopening adds no duplicates, while a
    // recreated object has a new pointer and is hooked again.
    static lv_obj_t* s_hooked[2];
    lv_obj_t* const hooks[2] = {Ui_Object(kType_Change_L), UiHome_Object("list_type")};
    if (hooks[0] && hooks[0] != s_hooked[0]) {
        s_hooked[0] = hooks[0];
        lv_obj_add_event_cb(hooks[0], Ui_TypeListUnloaded, LV_EVENT_SCREEN_UNLOADED, nullptr);
    }
    if (hooks[1] && hooks[1] != s_hooked[1]) {
        s_hooked[1] = hooks[1];
        lv_obj_add_event_cb(hooks[1], Scrolled, LV_EVENT_SCROLL_BEGIN, nullptr);
        lv_obj_add_event_cb(hooks[1], ScrollEnded, LV_EVENT_SCROLL_END, nullptr);
    }
    const VirtualList v = List();
    // The first open after an unload sets up category and cursor; the other branch is a category
    // change on a screen that is still up.
    if (s_v.rebuild) {
        s_v.rebuild = false;
        Ui_RestartLabelScroll("Type_Change_L");
        Ui_RestartLabelScroll("Type_Change_R");
        s_v.sortOpen = false;
        const int32_t u = get_var_edit_slot();
        // An empty slot has no type to return to, so it starts in a fixed category; a filled one
        // asks for a restore to its current type.
        const bool empty = UiChain_SlotCategory(u) == 0 && UiChain_SlotTypeId(u) == 0;
        if (empty)
            set_var_type_category(static_cast<int32_t>(Ui_FindListCategory(1, 0)));
        else
            s_v.restore = true;
        UiVList_Reset(&v);
        set_var_cursor_pos(kFirstRowCursor);
        s_v.firstRow = false;
        ClearMark();
        // A visible cursor means the screen was entered by key. It is hidden while the rows load,
        // and Ui_EffectListRestore shows it again.
        if (get_var_cursor_visible()) {
            s_v.openedByKey = true;
            set_var_cursor_visible(0);
        }
    } else {
        const int32_t s = get_var_type_category();
        s_v.sortOpen = false;
        UiVList_Reset(&v);
        s_v.openedByKey = false;
        CursorTo(s - 1);
        ClearMark();
        // The same category is still loaded, so the rows stay and only a pending jump to the first
        // row is carried out here.
        if (s == s_v.lastSelector) {
            if (s_v.firstRow) {
                s_v.firstRow = false;
                set_var_cursor_pos(kFirstRowCursor);
                set_var_cursor_visible(1);
            }
            return;
        }
    }
    const int32_t s = get_var_type_category();
    s_v.lastSelector = s;
    // Forgotten before the requests, so the old type cannot be located among the new rows.
    s_v.currentType = 0;
    Ui_TypeListClear();
    const uint32_t unit = static_cast<uint32_t>(get_var_edit_slot());
    IpcReq_EffectTypeInfoGet(unit);
    IpcReq_EffectCategoryListGet(unit);
    const Selector sel = SelectorOf(s);
    // The chips are not known yet, so the count below is asked for all categories of the selector.
    s_v.chipsPending = true;
    s_v.chipCount = 0;
    Ui_TypeListClear();
    AskCount(sel.categories, sel.count);
}

void action_type_chip_1() { ToggleChip(0); }
void action_type_chip_2() { ToggleChip(1); }
void action_type_chip_3() { ToggleChip(2); }

void action_type_sort_menu()
{
    if (s_v.sortOpen) {
        s_v.sortOpen = false;
        CursorTo(17);
        return;
    }
    s_v.sortOpen = true;
    for (int32_t k = 0; k < 3; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "panel_sort_item%d_gray", static_cast<int>(k + 1));
        // Only the item of the active mode gets an opaque background.
        if (lv_obj_t* o = UiHome_Object(name))
            lv_obj_set_style_bg_opa(o, k == s_v.sortMode ? 255 : 0, 0);
    }
    CursorTo(18 + s_v.sortMode);
}

void action_type_sort_default() { SetSortMode(0); }
void action_type_sort_az() { SetSortMode(1); }

void Ui_TypeListCloseSortOnTouch(uint32_t, int32_t x, int32_t y)
{
    if (!s_v.sortOpen)
        return;
    // A touch inside either panel leaves the menu open for that panel's own action.
    if (InRect(UiHome_Object("panel_sort_item_bg"), x, y) || InRect(UiHome_Object("panel_dummy_sort"), x, y))
        return;
    s_v.sortOpen = false;
}

void Ui_TypeListUnloaded(lv_event_t*)
{
    s_v.openedByKey = false;
    // Makes the next open run the full setup, with the sort mode back at entry order.
    s_v.rebuild = true;
    s_v.sortMode = 0;
    s_v.sortOpen = false;
}

void Ui_TypeListShowCursor(void)
{
    set_var_cursor_visible(1);
    if (!s_v.sortOpen)
        Reveal(get_var_cursor_pos());
}

void Ui_TypeListCursorStep(int32_t d)
{
    const int32_t pos = get_var_cursor_pos();
    if (s_v.sortOpen) {
        // Any position other than 19 counts as the first item.
        const int32_t i = pos == 19 ? 1 : 0;
        set_var_cursor_pos(18 + Ui_StepIndex(i, 2, d, 0));
        return;
    }
    // The category buttons and close form a ring of their own; the encoder does not step from here
    // into the rows.
    if (pos >= 0 && pos <= 12) {
        const int32_t next = Ui_StepIndex(pos, 13, d, 12);
        set_var_cursor_pos(next);
        Reveal(next);
        return;
    }
    // rows, the title, the chips, the sort button
    int32_t ring[kTypeListRows + 5];
    int32_t n = 0;
    const int32_t count = get_var_type_count() < kTypeListRows ? get_var_type_count() : kTypeListRows;
    for (int32_t r = 0; r < count; ++r)
        ring[n++] = kFirstRowCursor + r;
    const int32_t title = n;
    ring[n++] = 13;
    for (int32_t k = 0; k < s_v.chipCount; ++k)
        ring[n++] = 14 + k;
    ring[n++] = 17;
    // A position outside the ring, such as a row that is gone, steps from the title.
    int32_t index = title;
    for (int32_t i = 0; i < n; ++i)
        if (ring[i] == pos)
            index = i;
    const int32_t next = ring[Ui_StepIndex(index, n, d, title)];
    set_var_cursor_pos(next);
    Reveal(next);
}

void action_type_list_push(void)
{
    // With the cursor hidden, the first push only shows it and triggers nothing.
    if (!get_var_cursor_visible()) {
        Ui_TypeListShowCursor();
        return;
    }
    // Stamped before the click, so that CursorTo in the clicked action sees a recent press and
    // keeps the cursor visible.
    Ui_StampPress();
    const int32_t pos = get_var_cursor_pos();
    if (pos >= 0 && pos <= 11) {
        s_v.firstRow = true;
        Ui_ClickObject(Button(pos));
    } else if (pos == 12) {
        Ui_ClickObject(UiHome_Object("close_dummy_1"));
    } else if (pos == 13) {
        const int32_t s = get_var_type_category();
        // Pushing the title leads to the button of the current category, or to the first button
        // when none is valid.
        const int32_t b = s >= 1 && s <= 12 ? s - 1 : 0;
        set_var_cursor_pos(b);
        Reveal(b);
    } else if (pos >= 14 && pos <= 16) {
        char name[16];
        std::snprintf(name, sizeof name, "chip_%d", static_cast<int>(pos - 13));
        Ui_ClickObject(UiHome_Object(name));
    } else if (pos == 17) {
        action_type_sort_menu();
    } else if (pos == 18 || pos == 19) {
        SetSortMode(pos - 18);
    } else if (pos >= kFirstRowCursor) {
        const VirtualList v = List();
        // Rows are drawn by 8 pooled objects, so the row is turned into its place on screen: row
        // 12 with row 10 first gives k = 3 and clicks "type_3__type". A row scrolled out of the
        // pool is not clicked.
        const int32_t r = pos - kFirstRowCursor, k = r - UiVList_FirstVisible(&v) + 1;
        if (k >= 1 && k <= kRowObjects && r < get_var_type_count()) {
            char name[24];
            std::snprintf(name, sizeof name, "type_%d__type", static_cast<int>(k));
            Ui_ClickObject(UiHome_Object(name));
        }
    }
}

void Ui_TypeListViewReset(void) { s_v = View{}; }

void Ui_TypeListBegin(uint32_t count)
{
    // Must come before the count is stored, since the clear sets type_count to 0.
    Ui_TypeListClear();
    set_var_type_count(static_cast<int32_t>(count));
}

// The announced number, which may be ahead of Ui_TypeListRowCount until the entries are sorted.
int32_t Ui_TypeListCount(void) { return get_var_type_count(); }
