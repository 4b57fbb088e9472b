// The IR cabinet module. Ramped words are read with single loads: the
// smoothing ramps write them while control threads may write them directly.
#include "fxcore/chain/builtin/fx_ir.h"

#include "fxcore/core/base/dsp_math.h"
#include "fxcore/core/audio/dsp/biquad_section.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/models/ir_conv.h"
#include "fxcore/models/kir.h"

#include <cstdio>
#include <cstdlib>

// Blends a stereo block with its mono sum after two tone sections and a convolution. Init fills
// the coefficient slice, loads the impulse response into external RAM and sets up the convolution
// state behind it. The setters read live record values and either hand over new tone coefficients
// or start ramps, which Process advances sample by sample as it reads them. The convolved signal
// has a gain of its own that starts at 0 and is raised by a deferred callback after init or
// switching on.
static_assert(sizeof(FxIrCoe) <= kUnitSliceBytes);
static_assert(offsetof(FxIrCoe, irGain) == 3 * sizeof(float));
static_assert(offsetof(FxIrCoe, hostFade) == 4 * sizeof(float));
static_assert(sizeof(FxIrData) == 8 * sizeof(float));
// The state begins right after 2048 float taps (8192 bytes) and must still end inside the unit's
// external RAM.
static_assert(kFxIrStateOffset + sizeof(IrConvState) <= kUnitExramBytes);

namespace {

constexpr uint32_t kRecOnOff = 0;
constexpr uint32_t kRecLow = 2;
constexpr uint32_t kRecHigh = 3;
constexpr uint32_t kRecBalance = 4;
constexpr uint32_t kRecVolume = 5;
constexpr float kRamp = 768.0f;
constexpr uint32_t kIrGainDelayMs = 50;

constexpr float kLowGain[3] = {-15.0f, 0.0f, 15.0f};
// Eleven points across the knob's 0..100: cuts move 3 dB per point, boosts 2.5 dB, and 0 dB falls
// on 50, where FxIr_SetHigh changes type and frequency.
constexpr float kHighGain[11] = {-15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 2.5f, 5.0f, 7.5f, 10.0f, 12.5f};
constexpr float kHighQ[11] = {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.7f, 0.8f, 0.9f};

// Filled by position, so the order must follow FxIrCoe. Both tone sections start as 1 and four
// zeros, which passes the signal unchanged.
constexpr FxIrCoe kInitialCoe = {
    1.0f, 0, 1.0f, 0.0f, 1.0f,
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    1.0f, 1.0f,
    80.0f, 80.0f,
    1.0f,
    9,
    4000.0f, 3200.0f,
};

FxIrCoe* Coe(FxUnitCtx* ctx) { return reinterpret_cast<FxIrCoe*>(ctx->coe); }
FxIrData* Data(FxUnitCtx* ctx) { return reinterpret_cast<FxIrData*>(ctx->data); }
uint32_t Live(FxUnitCtx* ctx, FxHostApi* api, uint32_t record) { return api->unitPrmGetLive(ctx->unit, record); }
float* IrBuffer(FxUnitCtx* ctx) { return reinterpret_cast<float*>(ctx->exram->base); }
IrConvState* ConvState(FxUnitCtx* ctx) { return reinterpret_cast<IrConvState*>(ctx->exram->base + kFxIrStateOffset); }

// Copies what fits; returns the full text's length.
uint32_t Text(const char* text, int n, char* dst, uint32_t size)
{
    if (dst && size > 0)
        std::snprintf(dst, size, "%s", text);
    return n < 0 ? 0 : uint32_t(n);
}

// The kRec constants index this table, so moving a record means changing them too.
const FxPrmDesc kTable[6] = {
    {1, 0, 0, 0, FxIr_OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, FxIr_Init, FxIr_Process, nullptr, 0, 0},
    {100, 50, 0, 0, FxIr_SetLow, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, FxIr_SetHigh, nullptr, nullptr, 0, 0},
    {200, 200, 0, 0, FxIr_SetBalance, nullptr, FxIr_BalanceText, 0, 0},
    {510, 270, 0, 0, FxIr_SetVolume, nullptr, FxIr_VolumeText, kPrmFlagLast, 0},
};

}  // namespace

void FxIr_GetPackage(FxPackage* package)
{
    FxPackage_Fill(package, kTable, 6);
}

void FxIr_Process(FxUnitCtx* ctx, FxHostApi* api)
{
    FxIrCoe* c = Coe(ctx);
    FxIrData* d = Data(ctx);
    float* L = api->buffer;
    float* R = L + 64;
    alignas(16) float mono[64];
    alignas(16) float wet[64];
    for (int n = 0; n < 64; ++n)
        mono[n] = 0.5f * (L[n] + R[n]);
    BiquadSection_Run(c->low, d->low, mono, 64);
    BiquadSection_Run(c->high, d->high, mono, 64);
    IrConv_Process(ConvState(ctx), mono, wet);
    for (int n = 0; n < 64; ++n) {
        // Ticked before the loads, so that each sample uses the ramp values of its own step.
        api->smoothFloatTick(uint32_t(n));
        const float mix = SharedWord_Load(&c->mix);
        const float volume = SharedWord_Load(&c->volume);
        const float fade = SharedWord_Load(&c->hostFade);
        const float balDry = SharedWord_Load(&c->balDry);
        const float e = wet[n] * SharedWord_Load(&c->irGain) * SharedWord_Load(&c->balWet);
        const float l = L[n], r = R[n];
        // With mix at 0 only l * fade remains, so volume and balance act on the effect path alone.
        // Both channels share e but keep their own dry sample.
        L[n] = ((e + l * balDry) * mix * volume + l * (1.0f - mix)) * fade;
        R[n] = ((e + r * balDry) * mix * volume + r * (1.0f - mix)) * fade;
    }
}

void FxIr_SetLow(FxUnitCtx* ctx, FxHostApi* api)
{
    FxIrCoe* c = Coe(ctx);
    const int32_t v = int32_t(Live(ctx, api, kRecLow));
    const float corner = v < 50 ? c->lowFreqBelow50 : c->lowFreqFrom50;
    const float gain = DspMath_TableInterp(101, v, kLowGain, 3);
    // Designed in a local and handed over whole, so the coefficients Process reads are not built
    // up in place.
    FxBiquadCoef tmp;
    api->biquadDefault(&tmp, c->lowType, corner, gain, 0.0f, c->lowQ);
    api->handoffCopy32(&c->low, &tmp, sizeof tmp);
}

void FxIr_SetHigh(FxUnitCtx* ctx, FxHostApi* api)
{
    FxIrCoe* c = Coe(ctx);
    const int32_t v = int32_t(Live(ctx, api, kRecHigh));
    const uint32_t type = v < 50 ? 8 : 10;
    const float freq = v < 50 ? c->highFreqBelow50 : c->highFreqFrom50;
    const float gain = DspMath_TableInterp(101, v, kHighGain, 11);
    const float q = DspMath_TableInterp(101, v, kHighQ, 11);
    FxBiquadCoef tmp;
    api->biquadDefault(&tmp, type, freq, gain, 0.0f, q);
    api->handoffCopy32(&c->high, &tmp, sizeof tmp);
}

void FxIr_SetBalance(FxUnitCtx* ctx, FxHostApi* api)
{
    FxIrCoe* c = Coe(ctx);
    const int32_t v = int32_t(Live(ctx, api, kRecBalance));
    // Balance works on the distance from the centre: 40 and 160 both give x = 60. The two curves
    // run with swapped end values, so wet and dry move against each other, and below 100 the wet
    // sign is flipped.
    const int32_t x = v >= 100 ? v - 100 : 100 - v;
    const float dry = api->curveValue(101, 2, x, 0.0f, 1.0f);
    float wet = api->curveValue(101, 2, x, 1.0f, 0.0f);
    if (v < 100)
        wet = -wet;
    api->smoothFloatTime(&c->balDry, dry, kRamp, 0);
    api->smoothFloatTime(&c->balWet, wet, kRamp, 0);
}

void FxIr_SetVolume(FxUnitCtx* ctx, FxHostApi* api)
{
    const int32_t v = int32_t(Live(ctx, api, kRecVolume));
    // The two slopes meet at 150, which is -30 dB; 450 is 0 dB and 510 is +6 dB. The 4 dB added on
    // the next line does not appear in the displayed text.
    const float db = v <= 150 ? 0.2f * float(v) - 60.0f : 0.1f * float(v) - 45.0f;
    api->smoothFloatTime(&Coe(ctx)->volume, api->dbToGain(db + 4.0f), kRamp, 0);
}

void FxIr_IrGainOn(FxUnitCtx* ctx, FxHostApi* api)
{
    api->smoothFloatTime(&Coe(ctx)->irGain, 1.0f, kRamp, 0);
}

void FxIr_OnOff(FxUnitCtx* ctx, FxHostApi* api)
{
    FxIrCoe* c = Coe(ctx);
    if (Live(ctx, api, kRecOnOff) == 0) {
        // Cleared before the ramps start, or a queued FxIr_IrGainOn could raise irGain again after
        // the fade-out.
        api->qfuncClearUnit(ctx, api);
        api->smoothFloatTime(&c->mix, 0.0f, kRamp, 0);
        api->smoothFloatTime(&c->irGain, 0.0f, kRamp, 0);
    } else {
        api->smoothFloatTime(&c->mix, 1.0f, kRamp, 0);
        api->qfuncSetSlot[0](FxIr_IrGainOn, kIrGainDelayMs, ctx->unit);
    }
}

uint32_t FxIr_BalanceText(uint32_t value, char* dst, uint32_t size)
{
    const long d = long(value) - 100;
    char tmp[24];
    const int n = std::snprintf(tmp, sizeof tmp, d > 0 ? "+%ld" : "%ld", d);
    return Text(tmp, n, dst, size);
}

uint32_t FxIr_VolumeText(uint32_t value, char* dst, uint32_t size)
{
    char tmp[32];
    int n;
    if (value == 450) {
        n = std::snprintf(tmp, sizeof tmp, "0.0dB");
    } else {
        const long v = long(value);
        // Tenths of a dB: 270 gives -180, shown as -18.0dB. The sign is printed apart because -1 /
        // 10 is 0 in integers, which would lose the minus of -0.1dB.
        const long tenths = v <= 150 ? 2 * v - 600 : v - 450;
        const long a = std::labs(tenths);
        n = std::snprintf(tmp, sizeof tmp, "%c%ld.%lddB", tenths < 0 ? '-' : '+', a / 10, a % 10);
    }
    return Text(tmp, n, dst, size);
}

void FxIr_Init(FxUnitCtx* ctx, FxHostApi* api)
{
    // Has to come before the tone setters, which read their corner frequencies, type and Q from
    // this slice.
    api->memCopy(ctx->coe, &kInitialCoe, sizeof kInitialCoe);
    api->memFill(ctx->data, 0, sizeof(FxIrData));
    SharedWord_Store(&Coe(ctx)->irGain, 0.0f);
    // The response must be in the buffer before IrConv_Init is given it.
    Kir_ApplyUnit(ctx->unit, IrBuffer(ctx));
    IrConv_Init(ConvState(ctx), IrBuffer(ctx));
    api->qfuncSetSlot[0](FxIr_IrGainOn, kIrGainDelayMs, ctx->unit);
    FxIr_SetLow(ctx, api);
    FxIr_SetHigh(ctx, api);
    FxIr_SetVolume(ctx, api);
    FxIr_SetBalance(ctx, api);
}
