#include "fxcore/chain/builtin/fx_bypass.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/output.h"

void FxBypass_Apply(void)
{
    if (PatchData_GetAssignMask(0))
        Output2_FadeIn();
    else
        Output2_FadeOut();
}
