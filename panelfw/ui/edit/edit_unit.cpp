// What the editor asks of the chain about the open unit.
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/home/chain_view.h"

// The effect list's selector that holds the unit's category and sub-kind.
int32_t Ui_TypeCategoryOf(uint32_t slot)
{
    const int32_t u = static_cast<int32_t>(slot);
    return static_cast<int32_t>(Ui_FindListCategory(UiChain_SlotCategory(u), UiChain_SlotSubKind(u)));
}
