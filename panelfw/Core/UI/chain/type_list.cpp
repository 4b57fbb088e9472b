/*
 * Holds the rows of the effect-type list in two arrays: the entries by received index, and an
 * order that maps a shown row to its entry. The entries are filled first, then Ui_TypeListSort
 * sets how many rows there are and in which order. After a reset the row look-ups find nothing
 * until that call.
 */
#include "panelfw/Core/UI/chain/type_list.h"

#include "native_vars.h"
#include "panelfw/Core/ui_calls.h"

#include <cstring>

namespace {

TypeListEntry s_entries[kTypeListRows];
uint8_t s_order[kTypeListRows];
int32_t s_rows;

bool Valid(uint32_t index) { return index < static_cast<uint32_t>(kTypeListRows); }

}  // namespace

const TypeListEntry* Ui_TypeListRow(int32_t row)
{
    // A row outside 0 to s_rows - 1 gives null, which Ui_TypeListRowName turns into an empty text.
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
    Ui_EffectListLocate();
}

void Ui_TypeListSetEntry(uint32_t index, uint32_t typeId, uint32_t unavailable, uint32_t share, uint32_t category,
                         uint32_t subKind, uint32_t source)
{
    if (!Valid(index))
        return;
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
    // strncpy adds no NUL when the name fills the copied length, so the last byte is set by hand.
    std::strncpy(to, name ? name : "", sizeof s_entries[index].name - 1);
    to[sizeof s_entries[index].name - 1] = '\0';
}

// The received order; the "A-Z" order comes with the sort menu.
void Ui_TypeListSort(uint32_t count)
{
    // Clamped to the table: a count of 0 gives no rows, one above kTypeListRows gives
    // kTypeListRows.
    s_rows = count < 1 ? 0 : count > static_cast<uint32_t>(kTypeListRows) ? kTypeListRows : static_cast<int32_t>(count);
    for (int32_t r = 0; r < s_rows; ++r)
        s_order[r] = static_cast<uint8_t>(r);
}

const char* Ui_TypeListRowName(int32_t row)
{
    const TypeListEntry* e = Ui_TypeListRow(row);
    return e ? e->name : "";
}
