// Live record writes.
#include "fxcore/chain/edit/unit_prm.h"

#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/module/dll_system.h"

// Stores the live word before running the record's on-change, so the callback already finds the
// new value; a unit or record out of range is ignored.
void UnitPrm_SetLive(uint32_t unit, uint32_t record, uint32_t value, uint32_t call)
{
    if (unit >= kUnitCount || record >= kUnitPrmWords)
        return;
    g_LiveUnitPrm[unit].word[record] = value;
    if (!call)
        return;
    const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, record);
    if (d && d->onChange)
        d->onChange(FxUnitCtx_Get(unit), FxHostApi_Get());
}
