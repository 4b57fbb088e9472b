/*
 * Derives the state of output 2 from assign mask 0 of the current patch.
 */
#include "fxcore/chain/builtin/fx_bypass.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/output2.h"

void FxBypass_Apply(void)
{
    Output2_Follow(FxBypass_SendOn());
}

uint32_t FxBypass_SendOn(void)
{
    return PatchData_GetAssignMask(0) != 0 ? 1u : 0u;
}
