// Per-unit contexts over the static coefficient, data and external-RAM areas.
#include "fxcore/chain/abi/fx_unit_ctx.h"

namespace {

// 4096 and 768000 are both multiples of 128, so each unit's row keeps the alignment of the whole
// array.
alignas(128) float s_UnitCoe[kFxUnitCount][kUnitSliceBytes / sizeof(float)];
alignas(128) uint8_t s_UnitData[kFxUnitCount][kUnitSliceBytes];
alignas(128) uint8_t s_UnitExram[kFxUnitCount][kUnitExramBytes];
FxExramSlice s_Exram[kFxUnitCount];
uint32_t s_UnitWords[kFxUnitCount];
uint32_t s_PitchWords[kFxUnitCount];
FxUnitCtx s_Ctx[kFxUnitCount];

}  // namespace

void FxUnitCtx_Init(void)
{
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        s_Exram[u] = {s_UnitExram[u], s_UnitExram[u] + kUnitExramBytes, kUnitExramBytes};
        s_Ctx[u] = {u, 0, s_UnitCoe[u], s_UnitData[u], &s_Exram[u], &s_UnitWords[u], &s_PitchWords[u]};
    }
}

FxUnitCtx* FxUnitCtx_Get(uint32_t unit)
{
    // Until FxUnitCtx_Init has run, the context returned here holds null pointers, because static
    // storage starts as zeros.
    return unit < kFxUnitCount ? &s_Ctx[unit] : nullptr;
}
