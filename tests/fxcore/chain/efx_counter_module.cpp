// Test module: counts its process calls in its own static data and in the unit's slices.
#include "fxcore/chain/abi/fx_package.h"

namespace {

// Units that share one loaded copy add to the same counter, while their slices stay separate.
uint32_t s_Calls;  // one per loaded copy

void OnOff(FxUnitCtx* ctx, FxHostApi* api)
{
    ctx->coe[0] = api->unitPrmGetLive(ctx->unit, 0) ? 1.0f : 0.0f;
}

void Init(FxUnitCtx* ctx, FxHostApi*)
{
    // Words 1 and 2 of the slice are left alone, so a tempo count survives a second Init.
    s_Calls = 0;
    reinterpret_cast<uint32_t*>(ctx->data)[0] = 0;
}

void Process(FxUnitCtx* ctx, FxHostApi* api)
{
    ++s_Calls;
    uint32_t* d = reinterpret_cast<uint32_t*>(ctx->data);
    d[0] += 1;
    // Word 0 counts this unit, word 1 the whole copy: after two calls for one unit and one for
    // another, the second unit holds 1 and 3.
    d[1] = s_Calls;
    *ctx->unitWord = ctx->unit + 100;
    api->buffer[0] = float(s_Calls);
}

void Tempo(FxUnitCtx* ctx, FxHostApi*)
{
    reinterpret_cast<uint32_t*>(ctx->data)[2] += 1;
}

const FxPrmDesc kTable[5] = {
    {1, 1, 0, 0, OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Init, Process, nullptr, 0, 0},
    {10, 3, 0, 4, nullptr, nullptr, nullptr, 0, 0},
    {1, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagSync2Way, 0},
    {200, 20, 0, 100, nullptr, nullptr, nullptr, kPrmFlagSyncRange | kPrmFlagLast, 0},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void GetFxPackage(FxPackage* pkg)
{
    pkg->count = 5;
    pkg->table = kTable;
    pkg->special = nullptr;
    pkg->tempo = Tempo;
}
