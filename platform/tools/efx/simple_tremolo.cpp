// A sine tremolo: rate 0.5 to 10.5 Hz, depth 0 to 100 %.
#include "fxcore/chain/abi/fx_package.h"

namespace {

// Coefficient words: 0 on/off, 1 depth, 2 phase step per sample, 4 the host's fade gain.
// Data slice: float word 0 the phase (0 to 1).
float Step(uint32_t rate)
{
    // The phase counts whole cycles, so the step is Hz over the sample rate of 48000. Rate 40
    // gives 4.5 Hz, or 0.00009375 per sample.
    return (0.5f + float(rate) * 0.1f) / 48000.0f;
}

void OnOff(FxUnitCtx* ctx, FxHostApi* api)
{
    float on = api->unitPrmGetLive(ctx->unit, 0) ? 1.0f : 0.0f;
    api->smoothFloatTime(&ctx->coe[0], on, 768.0f, 0);
}

void Rate(FxUnitCtx* ctx, FxHostApi* api)
{
    // Only the step changes and the phase runs on, so the wave has no jump when the rate moves.
    ctx->coe[2] = Step(api->unitPrmGetLive(ctx->unit, 2));
}

void Depth(FxUnitCtx* ctx, FxHostApi* api)
{
    api->smoothFloatTime(&ctx->coe[1], float(api->unitPrmGetLive(ctx->unit, 3)) * 0.01f, 768.0f, 0);
}

void Init(FxUnitCtx* ctx, FxHostApi* api)
{
    ctx->coe[0] = api->unitPrmGetLive(ctx->unit, 0) ? 1.0f : 0.0f;
    ctx->coe[1] = float(api->unitPrmGetLive(ctx->unit, 3)) * 0.01f;
    ctx->coe[2] = Step(api->unitPrmGetLive(ctx->unit, 2));
    reinterpret_cast<float*>(ctx->data)[0] = 0.0f;
}

void Process(FxUnitCtx* ctx, FxHostApi* api)
{
    float* buf = api->buffer;
    const float* c = ctx->coe;
    // A reference, so the phase carries over from one 64-sample block to the next.
    float& phase = reinterpret_cast<float*>(ctx->data)[0];
    for (uint32_t n = 0; n < 64; ++n) {
        api->smoothFloatTick(n);
        phase += c[2];
        // One subtraction is enough, as the largest step is 10.5 / 48000.
        if (phase >= 1.0f)
            phase -= 1.0f;
        float lfo = 0.5f + 0.5f * api->fSin(6.2831853f * phase);
        // The lfo runs from 0 to 1, so the gain only dips: depth 0.5 swings it between 1 and 0.5
        // before the fade.
        float g = (1.0f - c[0] * c[1] * lfo) * c[4];
        buf[n] *= g;
        buf[64 + n] *= g;
    }
}

// The row order sets the indexes the handlers read: 0 on/off, 2 rate, 3 depth.
const FxPrmDesc kTable[4] = {
    {1, 1, 0, 0, OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Init, Process, nullptr, 0, 0},
    {100, 40, 0, 0, Rate, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Depth, nullptr, nullptr, kPrmFlagLast, 0},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void GetFxPackage(FxPackage* pkg)
{
    pkg->count = 4;
    pkg->table = kTable;
    pkg->special = nullptr;
}
