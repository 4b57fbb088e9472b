/*
 * Supplies the texts and numbers the rig and program lists show, from one shared state and a cache
 * of up to 200 rig names. Names enter through Ui_RigListBegin and Ui_RigNameStore and leave
 * through the row name functions, which show the list as it would look afterwards while a move or
 * copy is being placed. The list objects are looked up by name in the set given to
 * UiList_UseScreenSet, so until that is called the lookups answer null.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/list/ui_list.h"
#include "panelfw/ui/list/ui_list_state.h"
#include "panelfw/ui/vars/ui_later.h"

namespace {

constexpr int32_t kRowHeight = 47;

ListState s_l;
ListCursor s_c = {-1, -1, -1, -1};
const UiScreenSet* s_set;
// The rig list object's slot, found once per screen set.
const UiScreenSet* s_slotSet;
int32_t s_listSlot = -1;

// The name row `row` shows with a pending move or copy of its kind.
template <typename NameFn>
const char* Preview(int32_t row, bool picking, bool copying, NameFn name)
{
    // A move from 2 to 5 shows old rows 3, 4, 5 in rows 2, 3, 4 and old row 2 in row 5; from 5 to
    // 2, rows 3, 4, 5 show old rows 2, 3, 4. A copy changes only the destination row. Until both
    // ends are set the plain name stands.
    const int32_t src = s_c.src, dst = s_c.dst;
    if (!picking || src < 0 || dst < 0)
        return name(row);
    if (row == dst)
        return name(src);
    if (!copying) {
        if (src < dst && row >= src && row < dst)
            return name(row + 1);
        if (src > dst && row > dst && row <= src)
            return name(row - 1);
    }
    return name(row);
}

}  // namespace

ListState& UiList_State(void) { return s_l; }
ListCursor& UiList_Cursor(void) { return s_c; }
void UiList_UseScreenSet(const UiScreenSet* set) { s_set = set; }

lv_obj_t* UiList_Named(const char* name)
{
    if (!s_set || !s_set->names)
        return nullptr;
    for (uint32_t k = 0; k < s_set->count; ++k)
        if (s_set->names[k] && std::strcmp(s_set->names[k], name) == 0)
            return s_set->objects[k];
    return nullptr;
}

lv_obj_t* UiList_RigListObject(void)
{
    if (!s_set || !s_set->names)
        return nullptr;
    // The search runs again only when the set changes, and a missing name stays remembered as -1.
    // Just the slot is kept; the object is read afresh from the set on each call.
    if (s_set != s_slotSet) {
        s_slotSet = s_set;
        s_listSlot = -1;
        for (uint32_t k = 0; k < s_set->count; ++k)
            if (s_set->names[k] && std::strcmp(s_set->names[k], "list_patch") == 0)
                s_listSlot = static_cast<int32_t>(k);
    }
    return s_listSlot >= 0 ? s_set->objects[s_listSlot] : nullptr;
}

int32_t UiList_RigCount(void) { return std::clamp<int32_t>(get_var_rig_count(), 0, kListRigs); }
bool UiList_RigPicking(void) { return get_var_rig_move_mode() || get_var_rig_copy_mode(); }
bool UiList_ProgramPicking(void) { return get_var_program_move_mode() || get_var_program_copy_mode(); }
const char* UiList_RigName(int32_t i) { return i >= 0 && i < kListRigs ? s_l.rigNameCache[i] : ""; }

const char* UiList_ProgramName(int32_t i)
{
    switch (i) {
    case 0: return get_var_program_name_1();
    case 1: return get_var_program_name_2();
    case 2: return get_var_program_name_3();
    case 3: return get_var_program_name_4();
    default: return "";
    }
}

void UiList_Copy32(char out[33], const char* in) { std::snprintf(out, 33, "%.32s", in ? in : ""); }

VirtualList Ui_RigVList(void)
{
    return VirtualList{UiList_RigListObject(), UiList_Named("scroll_anchor_patch"),
                       UiList_Named("item_pool_container_patch"), kRowHeight, 8, 1, UiList_RigCount};
}

// The variables of the screens.
int32_t Ui_RigListFirstRow()
{
    // The anchor and pool stay null because UiVList_FirstVisible reads neither, which saves two
    // name searches.
    const VirtualList v{UiList_RigListObject(), nullptr, nullptr, kRowHeight, 8, 1, UiList_RigCount};
    return UiVList_FirstVisible(&v);
}
int32_t Ui_RigListMarkedRow() { return Ui_ListShownRig(); }
int32_t Ui_ProgramListMarkedRow() { return Ui_ListShownProgram(); }
const char* Ui_ListSrcNumText() { return s_l.srcNumText; }
const char* Ui_ListSrcName() { return s_l.srcName; }
const char* Ui_ListDstNumText() { return s_l.dstNumText; }
const char* Ui_ListDstName() { return s_l.dstName; }
int32_t Ui_ListKindIsProgram() { return s_l.kind == kListKindProgram; }
const char* Ui_RigNameCached(int32_t index) { return UiList_RigName(index); }

void Ui_ListFormatEntry(int32_t index, char numText[4], char name[33])
{
    if (s_l.kind == kListKindProgram) {
        numText[0] = '\0';
        UiList_Copy32(name, index >= 0 && index <= 3 ? UiList_ProgramName(index) : "");
        return;
    }
    // Rigs are numbered from one, so index 0 gives 001; the clamp to 999 keeps three digits and
    // the terminator within the four bytes.
    std::snprintf(numText, 4, "%03d", static_cast<int>(std::clamp<int32_t>(index + 1, 0, 999)));
    UiList_Copy32(name, UiList_RigName(index));
}

const char* Ui_RigRowName(int32_t row)
{
    return Preview(row, s_l.kind == kListKindRig && UiList_RigPicking(), get_var_rig_copy_mode(), UiList_RigName);
}

const char* Ui_ProgramRowName(int32_t row)
{
    return Preview(row, s_l.kind == kListKindProgram && UiList_ProgramPicking(), get_var_program_copy_mode(),
                   UiList_ProgramName);
}

int32_t Ui_ListShownRig(void)
{
    // While a target is being picked the mark follows the destination, not the current rig.
    if (s_l.kind == kListKindRig && UiList_RigPicking() && s_c.src >= 0 && s_c.dst >= 0)
        return s_c.dst;
    return get_var_rig_number();
}

int32_t Ui_ListShownProgram(void)
{
    if (s_l.kind == kListKindProgram && UiList_ProgramPicking() && s_c.src >= 0 && s_c.dst >= 0)
        return s_c.dst;
    return get_var_program_number();
}

void Ui_RigNameStore(uint32_t index, const char* name)
{
    if (index < static_cast<uint32_t>(kListRigs))
        UiList_Copy32(s_l.rigNameCache[index], name);
}

void Ui_RigListBegin(uint32_t total)
{
    set_var_rig_count(static_cast<int32_t>(total));
    // Names from the new total up are blanked; those below it keep their old text until
    // Ui_RigNameStore replaces them.
    for (uint32_t i = total; i < static_cast<uint32_t>(kListRigs); ++i)
        Ui_RigNameStore(i, "");
}
