/*
 * Sorts a raw divider reading into an id and keeps both panels' ids in atomics; setting any other
 * panel is ignored.
 */
#include "panelfw/Core/lcd_id.h"

namespace {

uint32_t s_Id[2];

}  // namespace

uint32_t Lcd_ClassifyId(uint32_t raw)
{
    return raw < 464 ? 0 : raw < 608 ? 1 : raw < 864 ? 2 : 3;
}

uint32_t Lcd_GetPanelId(uint32_t panel)
{
    return panel < 2 ? __atomic_load_n(&s_Id[panel], __ATOMIC_RELAXED) : 0;
}

void Lcd_SetPanelId(uint32_t panel, uint32_t id)
{
    if (panel < 2)
        __atomic_store_n(&s_Id[panel], id, __ATOMIC_RELAXED);
}
