// The blank package: the two pseudo-records only; the buffer passes unchanged.
#include "fxcore/chain/builtin/fx_blank.h"

namespace {

void OnOff(FxUnitCtx* ctx, FxHostApi* api)
{
    api->smoothFloatTime(&ctx->coe[0], 1.0f, 768.0f, 0);
}

void Nothing(FxUnitCtx*, FxHostApi*) {}

const FxPrmDesc kTable[2] = {
    {1, 0, 0, 0, OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 0, 0, Nothing, Nothing, nullptr, kPrmFlagBlankType | kPrmFlagLast, 0},
};

}  // namespace

void FxBlank_GetPackage(FxPackage* pkg)
{
    pkg->count = 2;
    pkg->table = kTable;
}
