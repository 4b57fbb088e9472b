// Built-in routing packages.
#include "fxcore/chain/builtin/routing_fx.h"

#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/chain/module/unit_standin.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/dc_block.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/base/shared_word.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs six routing effects inside the chain: FxLoop, Send, Return, Splitter, Mixer and
// LineSelector. Each one is a record table, with on/off in record 0, Init and Process in record 1
// and level or phase handlers after that, which a getter puts into an FxPackage. Handlers turn a
// live value into a gain and ramp it into a word of ctx->coe, and Process reads those words back
// sample by sample after smoothFloatTick. What a word means differs between effects. Splitter and
// LineSelector fill g_PathBBuf, which Mixer adds back, so a split has to run before its mix in the
// block.
constexpr uint32_t N = kEngineBlock;

float W(const FxUnitCtx* ctx, uint32_t w)
{
    return SharedWord_Load(&ctx->coe[w]);
}

void Set(FxUnitCtx* ctx, uint32_t w, float v)
{
    SharedWord_Store(&ctx->coe[w], v);
}

// Moves the word towards v through the host's smoother, so a changed parameter does not step the
// gain in the middle of the audio. Set writes at once and is used only by the Init functions for
// starting values.
void Ramp(FxUnitCtx* ctx, FxHostApi* api, uint32_t w, float v)
{
    api->smoothFloatTime(&ctx->coe[w], v, 768.0f, 0);
}

float* DataF(FxUnitCtx* ctx, uint32_t w)
{
    return reinterpret_cast<float*>(ctx->data) + w;
}

// The blocker's state lies at offset 16, beyond data words 0 and 1 that DataF reaches, so the
// level follower in word 1 and this state do not overlap.
DcBlockState* ReturnDc(FxUnitCtx* ctx)
{
    return reinterpret_cast<DcBlockState*>(ctx->data + 16);
}

// The record number must equal the row of the effect's table that names the calling handler.
// LoopDry, for example, sits in row 4 of kLoop and reads record 4, so reordering a table means
// changing its handlers too.
float Level(FxUnitCtx* ctx, FxHostApi* api, uint32_t record)
{
    return FxDsp_LevelCurve80(static_cast<int32_t>(api->unitPrmGetLive(ctx->unit, record)), api);
}

uint32_t On(FxUnitCtx* ctx, FxHostApi* api)
{
    return api->unitPrmGetLive(ctx->unit, 0) ? 1u : 0u;
}

uint32_t PhaseText(uint32_t value, char* dst, uint32_t size)
{
    static const char kText[2][8] = {"Normal", "Invert"};
    if (!dst || size == 0)
        return 0;
    const int n = std::snprintf(dst, size, "%s", kText[value ? 1 : 0]);
    // snprintf reports the length it wanted, not what fitted, so a cut text is reported as size -
    // 1: "Invert" with size 4 leaves "Inv" and gives 3.
    return n < 0 ? 0u : (static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1);
}

// The return input block, conditioned: input filter of path B, conversion, DC blocker, nominal gain.
void ReturnIn(FxUnitCtx* ctx, float* ret)
{
    Engine_InputFilter(1);
    Engine_S32ToFloat(g_InPair2[0], ret);
    DcBlock(ret, ReturnDc(ctx));
    Engine_ApplyNominalGain(ret, 0);
}

// Output 2 from what the unit wrote into g_Out2Float: send form of the nominal level.
void EmitSend(void)
{
    Engine_ApplyNominalGain(g_Out2Float, 1);
    Engine_MainOutput(1);
}

void OnOffGain(FxUnitCtx* ctx, FxHostApi* api)
{
    Ramp(ctx, api, 0, On(ctx, api) ? 1.0f : 0.0f);
}

void ApplyParams(FxUnitCtx* ctx, FxHostApi* api, const FxPrmDesc* table, uint32_t count)
{
    // Starts at 2 because record 1 holds the Init that is calling, which would recurse. Record 0
    // is skipped as well, so the on/off gain keeps the value Init wrote until its own handler
    // runs.
    for (uint32_t r = 2; r < count; ++r)
        if (table[r].onChange)
            table[r].onChange(ctx, api);
}

// --- FxLoop ------------------------------------------------------------------------------

void LoopSend(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 5, Level(c, a, 2)); }
void LoopReturn(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 6, Level(c, a, 3)); }
void LoopDry(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 7, Level(c, a, 4)); }
void LoopOutput(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 8, Level(c, a, 5)); }
void LoopInit(FxUnitCtx* c, FxHostApi* a);

// The send is built from the untouched buffer and put out first. Only then is the return read and
// mixed into the same buffer, so the dry signal sent out does not contain this block's return.
void LoopProcess(FxUnitCtx* c, FxHostApi* a)
{
    float* buf = a->buffer;
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        // The buffer is planar, with one channel in 0..N-1 and the other in N..2N-1. Halving the
        // sum keeps equal channels at their own level: 0.8 and 0.4 give 0.6.
        const float mono = (buf[n] + buf[N + n]) * 0.5f;
        g_Out2Float[n] = W(c, 5) * W(c, 0) * mono * W(c, 4);
    }
    EmitSend();
    float ret[N];
    ReturnIn(c, ret);
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        ret[n] *= W(c, 6);
        const float on = W(c, 0), fade = W(c, 4), out = W(c, 8), dry = W(c, 7);
        for (uint32_t h = 0; h < 2; ++h) {
            const float x = buf[h * N + n];
            // Word 0 crossfades between the loop mix and the plain input. With fade and out at 1,
            // x = 0.5, dry = 0.5 and a return of 0.2, on = 1 gives 0.45 and on = 0 gives 0.5.
            buf[h * N + n] = fade * out * (on * (x * dry + ret[n]) + (1.0f - on) * x);
        }
    }
}

const FxPrmDesc kLoop[6] = {
    {1, 0, 0, 0, OnOffGain, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, LoopInit, LoopProcess, nullptr, 0, 0},
    {100, 80, 0, 0, LoopSend, nullptr, nullptr, 0, 0},
    {100, 80, 0, 0, LoopReturn, nullptr, nullptr, 0, 0},
    {100, 0, 0, 0, LoopDry, nullptr, nullptr, 0, 0},
    {100, 80, 0, 0, LoopOutput, nullptr, nullptr, kPrmFlagLast, 0},
};

void LoopInit(FxUnitCtx* c, FxHostApi* a)
{
    // Clearing word 4, the fade gain, keeps the unit silent until the host raises it, as nothing
    // else here writes that word. The clearing must come before ApplyParams, whose ramps set the
    // levels.
    for (uint32_t w = 0; w <= 8; ++w)
        Set(c, w, 0.0f);
    std::memset(c->data, 0, 4);
    std::memset(ReturnDc(c), 0, sizeof(DcBlockState));
    ApplyParams(c, a, kLoop, 6);
}

// --- Send --------------------------------------------------------------------------------

void SendLevel(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 5, Level(c, a, 2)); }
void SendThrough(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 6, Level(c, a, 3)); }
void SendInit(FxUnitCtx* c, FxHostApi* a);

// The send is taken from the buffer before the through level scales it, so lowering the through
// level does not lower the send.
void SendProcess(FxUnitCtx* c, FxHostApi* a)
{
    float* buf = a->buffer;
    float s = *DataF(c, 1);
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        // One-pole follower of the engine gain: the weights 0.01 and 0.99 add up to 1, so it
        // settles on the gain itself. If the gain drops from 1 to 0, s is 0.99 after one sample
        // and about 0.37 after a hundred. The state is kept in data word 1 between blocks.
        s = SharedWord_Load(&g_EngineGains[kGainLevelA]) * W(c, 8) + s * W(c, 9);
        const float mono = (buf[n] + buf[N + n]) * 0.5f;
        g_Out2Float[n] = mono * W(c, 5) * s * W(c, 4) * W(c, 0);
    }
    *DataF(c, 1) = s;
    EmitSend();
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        const float on = W(c, 0);
        // Off passes the signal at unity, on applies the through level: on = 0.5 with a through
        // level of 0.2 gives 0.6 before the fade.
        const float g = (on * W(c, 6) + (1.0f - on)) * W(c, 4);
        buf[n] *= g;
        buf[N + n] *= g;
    }
}

const FxPrmDesc kSend[4] = {
    {1, 0, 0, 0, OnOffGain, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, SendInit, SendProcess, nullptr, 0, 0},
    {100, 80, 0, 0, SendLevel, nullptr, nullptr, 0, 0},
    {100, 0, 0, 0, SendThrough, nullptr, nullptr, kPrmFlagLast, 0},
};

void SendInit(FxUnitCtx* c, FxHostApi* a)
{
    for (uint32_t w = 0; w <= 7; ++w)
        Set(c, w, 0.0f);
    Set(c, 8, 0.01f);
    // Words 8 and 9 are the follower's weights and must add up to 1, or s would settle at a scaled
    // gain. Its state then starts at 1, so a gain of 1 needs no settling.
    Set(c, 9, 0.99f);
    *DataF(c, 0) = 0.0f;
    *DataF(c, 1) = 1.0f;
    ApplyParams(c, a, kSend, 4);
}

// --- Return ------------------------------------------------------------------------------

void ReturnLevel(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 5, Level(c, a, 2)); }
// Phase is a gain of 1 or -1, so switching it is ramped like a level change.
void ReturnPhase(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 7, a->unitPrmGetLive(c->unit, 3) ? -1.0f : 1.0f); }
void ReturnDry(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 6, Level(c, a, 4)); }
void ReturnOutput(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 2, Level(c, a, 5)); }
void ReturnInit(FxUnitCtx* c, FxHostApi* a);

void ReturnProcess(FxUnitCtx* c, FxHostApi* a)
{
    float* buf = a->buffer;
    float ret[N];
    ReturnIn(c, ret);
    float s = *DataF(c, 1);
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        s = SharedWord_Load(&g_EngineGains[kGainLevelB]) * W(c, 8) + s * W(c, 9);
        ret[n] *= W(c, 5) * s;
    }
    *DataF(c, 1) = s;
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        const float on = W(c, 0), fade = W(c, 4), out = W(c, 2), dry = W(c, 6), ph = W(c, 7);
        for (uint32_t h = 0; h < 2; ++h) {
            const float x = buf[h * N + n];
            // The output level acts only on the on branch, so a bypassed unit passes x at the fade
            // gain alone. The phase sign touches the return and leaves the dry part as it is.
            buf[h * N + n] = fade * (on * out * (x * dry + ret[n] * ph) + (1.0f - on) * x);
        }
    }
}

const FxPrmDesc kReturn[6] = {
    {1, 0, 0, 0, OnOffGain, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, ReturnInit, ReturnProcess, nullptr, 0, 0},
    {100, 80, 0, 0, ReturnLevel, nullptr, nullptr, 0, 0},
    {1, 0, 0, 0, ReturnPhase, nullptr, PhaseText, 0, 0},
    {100, 0, 0, 0, ReturnDry, nullptr, nullptr, 0, 0},
    {100, 80, 0, 0, ReturnOutput, nullptr, nullptr, kPrmFlagLast, 0},
};

void ReturnInit(FxUnitCtx* c, FxHostApi* a)
{
    for (uint32_t w = 0; w <= 6; ++w)
        Set(c, w, 0.0f);
    // The phase word starts at 1 rather than 0, so the return is not muted while a ramp to the
    // normal phase runs.
    Set(c, 7, 1.0f);
    Set(c, 8, 0.01f);
    Set(c, 9, 0.99f);
    *DataF(c, 0) = 0.0f;
    *DataF(c, 1) = 1.0f;
    std::memset(ReturnDc(c), 0, sizeof(DcBlockState));
    ApplyParams(c, a, kReturn, 6);
}

// --- Splitter ----------------------------------------------------------------------------

// Sample n of both channels: toB of it to path B, keep of it stays on path A.
void SplitSample(float* buf, uint32_t n, float toB, float keep)
{
    for (uint32_t h = 0; h < 2; ++h) {
        // Path B must be copied before the next line scales the same sample in place, or it would
        // get keep * toB instead of toB.
        g_PathBBuf[h * N + n] = toB * buf[h * N + n];
        buf[h * N + n] *= keep;
    }
}

void SplitA(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 0, Level(c, a, 2)); }
void SplitB(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 1, Level(c, a, 3)); }
void SplitInit(FxUnitCtx* c, FxHostApi* a);

void SplitProcess(FxUnitCtx* c, FxHostApi* a)
{
    float* buf = a->buffer;
    // Read once, so the routing gain is constant within a block. At g = 1 everything stays on path
    // A and path B gets zeros. At g = 0.25 with levels A = 1 and B = 0.5, keep is 0.75 + 0.25 = 1
    // and toB is 0.375.
    const float g = Routing_GetGainA();
    const float w = 1.0f - g;
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        const float toB = w * W(c, 1), keep = w * W(c, 0) + g;
        SplitSample(buf, n, toB, keep);
    }
}

const FxPrmDesc kSplit[4] = {
    {1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, SplitInit, SplitProcess, nullptr, 0, 0},
    {100, 80, 0, 0, SplitA, nullptr, nullptr, 0, 0},
    {100, 80, 0, 0, SplitB, nullptr, nullptr, kPrmFlagLast, 0},
};

void SplitInit(FxUnitCtx* c, FxHostApi* a)
{
    Set(c, 0, 1.0f);
    Set(c, 1, 1.0f);
    Set(c, 2, 0.0f);
    ApplyParams(c, a, kSplit, 4);
}

// --- LineSelector ------------------------------------------------------------------------

void SelectOnOff(FxUnitCtx* c, FxHostApi* a)
{
    const uint32_t on = On(c, a);
    Ramp(c, a, 2, on ? 1.0f : 0.0f);
    // Words 2 and 3 move in opposite directions, so a switch crossfades from one path to the
    // other.
    Ramp(c, a, 3, on ? 0.0f : 1.0f);
}
void SelectA(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 0, Level(c, a, 2)); }
void SelectB(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 1, Level(c, a, 3)); }
void SelectInit(FxUnitCtx* c, FxHostApi* a);

void SelectProcess(FxUnitCtx* c, FxHostApi* a)
{
    float* buf = a->buffer;
    const float g = Routing_GetGainA();
    const float w = 1.0f - g;
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        // With g = 0, on gives keep = level A and toB = 0, while off gives keep = 0 and toB =
        // level B. The added g keeps path A sounding when the routing gain asks for it.
        const float toB = W(c, 1) * W(c, 3) * w, keep = w * W(c, 0) * W(c, 2) + g;
        SplitSample(buf, n, toB, keep);
    }
}

const FxPrmDesc kSelect[4] = {
    {1, 0, 0, 0, SelectOnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, SelectInit, SelectProcess, nullptr, 0, 0},
    {100, 80, 0, 0, SelectA, nullptr, nullptr, 0, 0},
    {100, 80, 0, 0, SelectB, nullptr, nullptr, kPrmFlagLast, 0},
};

void SelectInit(FxUnitCtx* c, FxHostApi* a)
{
    Set(c, 0, 1.0f);
    Set(c, 1, 1.0f);
    // Words 2 and 3 start in the on position, path A, since ApplyParams does not run SelectOnOff.
    Set(c, 2, 1.0f);
    Set(c, 3, 0.0f);
    Set(c, 4, 0.0f);
    ApplyParams(c, a, kSelect, 4);
}

// --- Mixer -------------------------------------------------------------------------------

void MixA(FxUnitCtx* c, FxHostApi* a) { Ramp(c, a, 0, Level(c, a, 2)); }
// Serves both the level and the phase record, because the two share word 1: an inverted path B is
// simply a negative gain. Either change must therefore recompute the whole product.
void MixB(FxUnitCtx* c, FxHostApi* a)
{
    const float phase = a->unitPrmGetLive(c->unit, 4) ? -1.0f : 1.0f;
    Ramp(c, a, 1, Level(c, a, 3) * phase);
}
void MixInit(FxUnitCtx* c, FxHostApi* a);

void MixProcess(FxUnitCtx* c, FxHostApi* a)
{
    float* buf = a->buffer;
    const float gB = Routing_GetGainB();
    for (uint32_t n = 0; n < N; ++n) {
        a->smoothFloatTick(n);
        // A routing gain of 0 removes path B from the sum whatever level B is, leaving the buffer
        // scaled by level A.
        const float wa = W(c, 0), wb = gB * W(c, 1);
        for (uint32_t h = 0; h < 2; ++h)
            buf[h * N + n] = buf[h * N + n] * wa + wb * g_PathBBuf[h * N + n];
    }
}

const FxPrmDesc kMix[5] = {
    {1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, MixInit, MixProcess, nullptr, 0, 0},
    {100, 80, 0, 0, MixA, nullptr, nullptr, 0, 0},
    {100, 80, 0, 0, MixB, nullptr, nullptr, 0, 0},
    {1, 0, 0, 0, MixB, nullptr, PhaseText, kPrmFlagLast, 0},
};

void MixInit(FxUnitCtx* c, FxHostApi* a)
{
    Set(c, 0, 1.0f);
    Set(c, 1, 1.0f);
    ApplyParams(c, a, kMix, 5);
}

}  // namespace

void RoutingFx_GetLoopPackage(FxPackage* pkg)
{
    // The table pointer carries no length, so the count must match the array size, here and in the
    // other getters.
    pkg->count = 6;
    pkg->table = kLoop;
}

void RoutingFx_GetSendPackage(FxPackage* pkg)
{
    pkg->count = 4;
    pkg->table = kSend;
    pkg->special = nullptr;
}

void RoutingFx_GetReturnPackage(FxPackage* pkg)
{
    pkg->count = 6;
    pkg->table = kReturn;
}

void RoutingFx_GetSplitterPackage(FxPackage* pkg)
{
    pkg->count = 4;
    pkg->table = kSplit;
    pkg->special = nullptr;
}

void RoutingFx_GetMixerPackage(FxPackage* pkg)
{
    pkg->count = 5;
    pkg->table = kMix;
    pkg->special = nullptr;
}

void RoutingFx_GetLineSelectorPackage(FxPackage* pkg)
{
    pkg->count = 4;
    pkg->table = kSelect;
    pkg->special = nullptr;
}

FxPackageGetter RoutingFx_GetterOf(uint32_t type)
{
    // A new routing type needs a case here and in RoutingFx_NameOf, as the two switches are kept
    // separately.
    switch (type) {
    case kTypeFxLoop: return RoutingFx_GetLoopPackage;
    case kTypeSend: return RoutingFx_GetSendPackage;
    case kTypeReturn: return RoutingFx_GetReturnPackage;
    case kTypeSplitter: return RoutingFx_GetSplitterPackage;
    case kTypeMixer: return RoutingFx_GetMixerPackage;
    case kTypeLineSelector: return RoutingFx_GetLineSelectorPackage;
    default: return nullptr;
    }
}

const char* RoutingFx_NameOf(uint32_t type)
{
    switch (type) {
    case kTypeFxLoop: return "FxLoop";
    case kTypeSend: return "Send";
    case kTypeReturn: return "Return";
    case kTypeSplitter: return "Splitter";
    case kTypeMixer: return "Mixer";
    case kTypeLineSelector: return "LineSelector";
    default: return nullptr;
    }
}
