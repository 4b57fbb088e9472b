// The MIDI editor's edits, reported as the panel's chain commands report them.
#include "fxcore/link/api/chain/api_ipc_chain.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/link/api/chain/ipc_chain.h"

void API_Ipc_EffectTypeChange(uint32_t unit, uint32_t type)
{
    if (unit < kUnitCount)
        IpcChain_TypeChangeReport(unit, type);
}

void API_Ipc_ParamValueSet(uint32_t unit, uint32_t index, uint32_t value)
{
    if (unit < kUnitCount)
        IpcChain_ParamReport(unit, index, false, value);
}

void API_Ipc_EffectOnOffSet(uint32_t unit, uint32_t on)
{
    if (unit < kUnitCount)
        IpcChain_OnOffSetReport(unit, on != 0);
}
