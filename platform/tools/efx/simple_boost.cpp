// A clean boost: one level control, 0 to +12 dB; off passes the signal unchanged.
#include "fxcore/chain/abi/fx_package.h"

#include <cstdio>

namespace {

// Coefficient words: 0 on/off mix, 1 level gain, 4 the host's fade gain.
float LevelGain(FxHostApi* api, uint32_t level)
{
    // Each step is 0.12 dB: level 50 gives 6 dB, level 100 gives 12 dB.
    return api->dbToGain(float(level) * 0.12f);
}

void OnOff(FxUnitCtx* ctx, FxHostApi* api)
{
    float on = api->unitPrmGetLive(ctx->unit, 0) ? 1.0f : 0.0f;
    api->smoothFloatTime(&ctx->coe[0], on, 768.0f, 0);
}

void Level(FxUnitCtx* ctx, FxHostApi* api)
{
    // Index 2 is the row of Level in kTable; row 1 holds Init and Process.
    api->smoothFloatTime(&ctx->coe[1], LevelGain(api, api->unitPrmGetLive(ctx->unit, 2)), 768.0f, 0);
}

void Init(FxUnitCtx* ctx, FxHostApi* api)
{
    // Written directly rather than smoothed, so the unit starts at its settings without a ramp.
    ctx->coe[0] = api->unitPrmGetLive(ctx->unit, 0) ? 1.0f : 0.0f;
    ctx->coe[1] = LevelGain(api, api->unitPrmGetLive(ctx->unit, 2));
}

void Process(FxUnitCtx* ctx, FxHostApi* api)
{
    float* buf = api->buffer;
    const float* c = ctx->coe;
    for (uint32_t n = 0; n < 64; ++n) {
        api->smoothFloatTick(n);
        // Off leaves only the fade gain, on gives the level gain times the fade. Halfway, with a
        // level gain of 3, g is 1 + 0.5 * 2 = 2 before the fade.
        float g = (1.0f + c[0] * (c[1] - 1.0f)) * c[4];
        buf[n] *= g;
        buf[64 + n] *= g;
    }
}

uint32_t LevelText(uint32_t value, char* dst, uint32_t size)
{
    // Integer arithmetic cuts the second decimal: 33 gives 396, shown as "+3.9 dB".
    int n = std::snprintf(dst, size, "+%u.%u dB", value * 12 / 100, (value * 12 % 100) / 10);
    return n < 0 ? 0 : uint32_t(n);
}

const FxPrmDesc kTable[3] = {
    {1, 1, 0, 0, OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Init, Process, nullptr, 0, 0},
    {100, 50, 0, 0, Level, nullptr, LevelText, kPrmFlagLast, 0},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void GetFxPackage(FxPackage* pkg)
{
    pkg->count = 3;
    pkg->table = kTable;
    pkg->special = nullptr;
}
