// The NAM amp module. Ramped words are read with single loads: the smoothing
// ramps write them while control threads may write them directly.
#include "fxcore/chain/builtin/fx_nam.h"

#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/chain/abi/fx_model_out.h"
#include "fxcore/core/audio/dsp/biquad_section.h"
#include "fxcore/models/biquad.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/nam/engines/nam_engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs the mono sum of a stereo block through the unit's model instance, alias suppression, three
// tone sections and a DC blocker, and mixes the result with the dry input. Init applies the model
// to the unit before it asks for the instance and its level, then applies the input, volume and
// tone knobs and prewarms the engine. The setters read live record values; gains travel as ramped
// words in the coefficient slice, tone sections as whole coefficient sets. Filter history lives in
// the data slice.
static_assert(sizeof(FxNamCoe) <= kUnitSliceBytes);
static_assert(sizeof(FxNamData) <= kUnitSliceBytes);
static_assert(offsetof(FxNamCoe, hostFade) == 4 * sizeof(float));

namespace {

constexpr uint32_t kRecOnOff = 0;
constexpr uint32_t kRecInput = 2;
constexpr uint32_t kRecVolume = 3;
constexpr uint32_t kRecBass = 4;
constexpr uint32_t kRecSwitch = 8;
constexpr float kRamp = 768.0f;

// Knob value v gives (v / 10 - 5) * scale dB, so 75 on the bass band is 2.5 * 4 = +10 dB. qCut
// serves negative gains, qBoost positive ones.
struct ToneBand {
    int32_t type;  // the model host's designer: 0 peaking, 1 low shelf, 2 high shelf
    float freq, qCut, qBoost, scale;
};
// Must keep the order of the records from kRecBass on and of Section, since one band number
// indexes all three.
constexpr ToneBand kTone[3] = {
    {1, 150.0f, 0.707f, 0.707f, 4.0f},   // Bass, ±20 dB
    {0, 425.0f, 1.5f, 0.7f, 3.0f},       // Middle, ±15 dB
    {2, 1800.0f, 0.707f, 0.707f, 2.0f},  // Treble, ±10 dB
};

FxNamCoe* Coe(FxUnitCtx* ctx) { return reinterpret_cast<FxNamCoe*>(ctx->coe); }
FxNamData* Data(FxUnitCtx* ctx) { return reinterpret_cast<FxNamData*>(ctx->data); }
uint32_t Live(FxUnitCtx* ctx, FxHostApi* api, uint32_t record) { return api->unitPrmGetLive(ctx->unit, record); }

FxBiquadCoef* Section(FxNamCoe* c, uint32_t band)
{
    // Anything but 0 or 1 means treble; FxNam_ApplyTone turns away bands above 2 beforehand.
    return band == 0 ? &c->bass : band == 1 ? &c->middle : &c->treble;
}

FxNamCoe InitialCoe()
{
    FxNamCoe c;
    // This zeroes the tone sections too, and all-zero coefficients would mute the signal, so
    // FxNam_Init resets them afterwards.
    std::memset(&c, 0, sizeof c);
    c.mix = 1.0f;
    c.volume = 1.0f;
    c.word3 = 1.0f;
    c.hostFade = 1.0f;
    c.level = 1.0f;
    c.input = 1.0f;
    c.fade = 1.0f;
    return c;
}

// Parameters 5 and 7..15: accepted, unused.
void Nothing(FxUnitCtx*, FxHostApi*) {}

// Parameter n sits at index n + 2, and the kRec constants rely on that; the unused records keep
// the later ones in place.
const FxPrmDesc kTable[18] = {
    {1, 0, 0, 0, FxNam_OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, FxNam_Init, FxNam_Process, nullptr, 0, 0},
    {400, 200, 0, 0, FxNam_SetInput, nullptr, FxNam_InputText, 0, 0},
    {100, 50, 0, 0, FxNam_SetVolume, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, FxNam_SetBass, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, FxNam_SetMiddle, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, FxNam_SetTreble, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {1, 1, 0, 0, FxNam_SetSwitch, nullptr, FxDsp_OnOffText, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, Nothing, nullptr, nullptr, kPrmFlagLast, 0},
};

}  // namespace

void FxNam_GetPackage(FxPackage* package)
{
    FxPackage_Fill(package, kTable, 18);
}

void FxNam_Process(FxUnitCtx* ctx, FxHostApi* api)
{
    FxNamCoe* c = Coe(ctx);
    FxNamData* d = Data(ctx);
    float* L = api->buffer;
    float* R = L + 64;
    float mono[64], in[64], out[64];
    for (int n = 0; n < 64; ++n)
        mono[n] = 0.5f * (L[n] + R[n]);
    for (int n = 0; n < 64; ++n) {
        // The ramps advance here, so input is followed sample by sample, while volume is read once
        // further down and holds for the whole block.
        api->smoothFloatTick(uint32_t(n));
        in[n] = SharedWord_Load(&c->input) * 1.880311f * mono[n];
    }
    // Samples the engine leaves unwritten then count as silence.
    std::memset(out, 0, sizeof out);
    NamEngine_Process(DazPool_GetInst(ctx->unit), in, out, 64);
    // Together with the 1.880311 ahead of the engine this makes about 0.6, not unity.
    for (float& v : out)
        v *= 0.31914893f;
    FxAliasSup_Process(&c->aliasSup, &d->aliasState, out, mono, 64);
    BiquadSection_Run(c->bass, d->tone[0], out, 64);
    BiquadSection_Run(c->middle, d->tone[1], out, 64);
    BiquadSection_Run(c->treble, d->tone[2], out, 64);
    float x1 = d->dcX1, y1 = d->dcY1;
    for (float& v : out) {
        // First-order high-pass near 5 Hz at 48 kHz: for a constant input the output shrinks by
        // the factor 0.99934596 each sample. x1 and y1 go back to the data slice below so that the
        // next block continues without a jump.
        const float y = 0.99934596f * (v - x1 + y1);
        x1 = v;
        y1 = y;
        v = y;
    }
    d->dcX1 = x1;
    d->dcY1 = y1;
    FxModelOut_Mix(api, out, SharedWord_Load(&c->volume) * SharedWord_Load(&c->level), &c->fade, &c->mix, L, R);
}

void FxNam_SetInput(FxUnitCtx* ctx, FxHostApi* api)
{
    const int32_t v = int32_t(Live(ctx, api, kRecInput));
    // Steps are tenths of a dB around 200 and the factor is ln(10) / 200: 400 is +20 dB, a gain of
    // 10, and 0 is a gain of 0.1.
    const float gain = v == 200 ? 1.0f : std::exp(float(v - 200) * 0.011512927f);
    api->smoothFloatTime(&Coe(ctx)->input, gain, kRamp, 0);
}

void FxNam_SetVolume(FxUnitCtx* ctx, FxHostApi* api)
{
    const int32_t v = int32_t(Live(ctx, api, kRecVolume));
    api->smoothFloatTime(&Coe(ctx)->volume, FxDsp_LevelCurve50(v, api), kRamp, 0);
}

void FxNam_ApplyTone(FxUnitCtx* ctx, FxHostApi* api, uint32_t band)
{
    if (band > 2)
        return;
    const ToneBand& t = kTone[band];
    const int32_t v = int32_t(Live(ctx, api, kRecBass + band));
    float tmp[5];
    if (v == 50) {
        Biquad_Reset(tmp);
    } else {
        const float gain = (0.1f * float(v) - 5.0f) * t.scale;
        Biquad_Design(tmp, t.type, t.freq, gain < 0.0f ? t.qCut : t.qBoost, gain, 48000.0f);
    }
    api->handoffCopy32(Section(Coe(ctx), band), tmp, sizeof tmp);
}

void FxNam_SetBass(FxUnitCtx* ctx, FxHostApi* api) { FxNam_ApplyTone(ctx, api, 0); }
void FxNam_SetMiddle(FxUnitCtx* ctx, FxHostApi* api) { FxNam_ApplyTone(ctx, api, 1); }
void FxNam_SetTreble(FxUnitCtx* ctx, FxHostApi* api) { FxNam_ApplyTone(ctx, api, 2); }

void FxNam_SetSwitch(FxUnitCtx* ctx, FxHostApi* api)
{
    FxNamCoe* c = Coe(ctx);
    FxAliasSup_Switch(api, &c->fade, &c->aliasSup, &Data(ctx)->aliasState, Live(ctx, api, kRecSwitch) != 0);
}

void FxNam_OnOff(FxUnitCtx* ctx, FxHostApi* api)
{
    // Only mix moves. Process keeps running the engine and filters while the unit is off, so their
    // state follows the input.
    api->smoothFloatTime(&Coe(ctx)->mix, Live(ctx, api, kRecOnOff) ? 1.0f : 0.0f, kRamp, 0);
}

uint32_t FxNam_InputText(uint32_t value, char* dst, uint32_t size)
{
    if (!dst || int32_t(size) <= 0)
        return 0;
    int n;
    if (value == 200) {
        n = std::snprintf(dst, size, "0.0dB");
    } else {
        const long d = long(value) - 200;
        const long a = std::labs(d);
        n = std::snprintf(dst, size, "%c%ld.%lddB", d < 0 ? '-' : '+', a / 10, a % 10);
    }
    if (n < 0)
        return 0;
    // snprintf reports the full length, but the caller gets what was stored: "+6.0dB" with size 4
    // leaves "+6." and returns 3.
    return uint32_t(n) < size ? uint32_t(n) : size - 1;
}

void FxNam_Init(FxUnitCtx* ctx, FxHostApi* api)
{
    FxNamCoe* c = Coe(ctx);
    *c = InitialCoe();
    std::memset(ctx->data, 0, kUnitSliceBytes);
    Biquad_Reset(&c->bass.b0);
    Biquad_Reset(&c->middle.b0);
    Biquad_Reset(&c->treble.b0);
    FxAliasSup_Init(&c->aliasSup, &Data(ctx)->aliasState, Live(ctx, api, kRecSwitch) != 0);
    NamEngine_ApplyUnit(int(ctx->unit));
    const int32_t inst = DazPool_GetInst(ctx->unit);
    c->level = NamEngine_GetLevel(inst);
    FxNam_SetInput(ctx, api);
    FxNam_SetVolume(ctx, api);
    for (uint32_t band = 0; band < 3; ++band)
        FxNam_ApplyTone(ctx, api, band);
    NamEngine_Prewarm(inst);
}
