/*
 * Stores the live unit records and reads single words from them, giving 0 for a unit or word out
 * of range.
 */
#include "fxcore/chain/abi/unit_prm.h"

UnitPrm g_LiveUnitPrm[kUnitCount];

uint32_t UnitPrm_GetLive(uint32_t unit, uint32_t idx)
{
    if (unit >= kUnitCount || idx >= kUnitPrmWords)
        return 0;
    return g_LiveUnitPrm[unit].word[idx];
}

uint32_t UnitPrm_GetLiveOnOff(uint32_t unit)
{
    return unit < kUnitCount ? g_LiveUnitPrm[unit].word[0] : 0u;
}
