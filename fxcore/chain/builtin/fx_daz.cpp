// The DAZ model modules' shared steps. Ramped words are read with single
// loads: the smoothing ramps write them while control threads may write them
// directly.
#include "fxcore/chain/builtin/fx_daz.h"

#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/chain/abi/fx_model_out.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/models/daz/daz_pool.h"

#include <cstring>

// The structs are laid over raw slices by casts, so only these checks catch one that outgrows its
// slice or moves the fade word.
static_assert(sizeof(FxDazCoe) <= kUnitSliceBytes);
static_assert(sizeof(FxDazData) <= kUnitSliceBytes);
static_assert(offsetof(FxDazCoe, hostFade) == 4 * sizeof(float));
static_assert(sizeof(CabFirState) <= kUnitExramBytes);

namespace {

constexpr uint32_t kRecOnOff = 0;
constexpr uint32_t kRecSwitch = 16;
// 768 samples, or 12 periods of 64.
constexpr float kRamp = 768.0f;
// FxDaz_SetParam and FxDaz_UpdateFilters share this slot for the remaining steps of a knob change.
constexpr uint32_t kUpdateSlot = 7;

FxDazCoe* Coe(FxUnitCtx* ctx) { return reinterpret_cast<FxDazCoe*>(ctx->coe); }
FxDazData* Data(FxUnitCtx* ctx) { return reinterpret_cast<FxDazData*>(ctx->data); }
uint32_t Live(FxUnitCtx* ctx, FxHostApi* api, uint32_t record) { return api->unitPrmGetLive(ctx->unit, record); }

void ArmUpdate(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model)
{
    if (api->qfuncSetSlot[kUpdateSlot])
        api->qfuncSetSlot[kUpdateSlot](model.update, 0, ctx->unit);
}

void SetLevel(FxUnitCtx* ctx, FxHostApi* api, int32_t id)
{
    // id counts user parameters from 0, after the on/off and type records, so id 3 reads record 5.
    const int32_t v = int32_t(Live(ctx, api, uint32_t(id) + 2));
    api->smoothFloatTime(&Coe(ctx)->level, FxDsp_LevelCurve50(v, api), kRamp, 0);
}

}  // namespace

void FxDaz_GetPackage(FxPackage* package, const FxPrmDesc* table)
{
    // The count is fixed, so the table must have all 18 rows.
    FxPackage_Fill(package, table, 18);
}

// On null, the callers leave the cabinet out and the rest of the model path still runs.
CabFirState* FxDaz_Cabinet(FxUnitCtx* ctx)
{
    if (!ctx->exram || !ctx->exram->base || ctx->exram->size < sizeof(CabFirState))
        return nullptr;
    return reinterpret_cast<CabFirState*>(ctx->exram->base);
}

void FxDaz_Process(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model)
{
    FxDazCoe* c = Coe(ctx);
    FxDazData* d = Data(ctx);
    float* L = api->buffer;
    float* R = L + 64;
    float mono[64], in[64], out[64];
    // mono stays unscaled because the alias suppressor takes it as its side signal later; only the
    // model's copy is scaled.
    for (int n = 0; n < 64; ++n) {
        mono[n] = 0.5f * (L[n] + R[n]);
        in[n] = 1.880311f * mono[n];
    }
    DazPrm_ProcessPre(&c->dazState, &d->bank, in, 64);
    // Without an instance the model leaves these zeros, so the wet path is silent instead of
    // holding stack contents.
    std::memset(out, 0, sizeof out);
    const int32_t inst = DazPool_GetInst(ctx->unit);
    if (inst >= 0)
        model.process(inst, in, out, 64);
    // With the input factor this makes 1.880311 * 0.31914893, about 0.6 for a model of unit gain.
    for (float& v : out)
        v *= 0.31914893f;
    if (model.cabinet) {
        if (CabFirState* cab = FxDaz_Cabinet(ctx))
            CabFir_Process(cab, out, out);
    }
    DazPrm_ProcessPost(&c->dazState, &d->bank, out, 64);
    FxAliasSup_Process(&c->aliasSup, &d->aliasState, out, mono, 64);
    // Level and loudness are loaded once a period, while fade and mix go by address and are read
    // for each sample.
    FxModelOut_Mix(api, out, SharedWord_Load(&c->level) * SharedWord_Load(&c->loudness), &c->fade, &c->mix, L, R);
}

void FxDaz_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id, const FxDazModel& model)
{
    DazCoreInstance* rec = DazPrm_GetUnitInstance(ctx->unit);
    // The direct parameter sets the output level and does not touch the filter state.
    if (int32_t(id) == DazPrm_GetDirectParam(rec)) {
        SetLevel(ctx, api, int32_t(id));
        return;
    }
    FxDazCoe* c = Coe(ctx);
    DazPrm_ApplyKnob(ctx, api, rec, &c->dazState, int32_t(id));
    // Steps still left are carried on through the update slot, not finished in this call.
    if (c->dazState.stepsLeft > 0)
        ArmUpdate(ctx, api, model);
}

void FxDaz_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model)
{
    // Arms the slot again after each step until the filter update returns 0.
    if (DazPrm_UpdateFilters(DazPrm_GetUnitInstance(ctx->unit), &Coe(ctx)->dazState) != 0)
        ArmUpdate(ctx, api, model);
}

void FxDaz_SetSwitch(FxUnitCtx* ctx, FxHostApi* api)
{
    FxDazCoe* c = Coe(ctx);
    // The comparison reduces the record to 0 or 1, the form FxAliasSup_Switch compares with.
    FxAliasSup_Switch(api, &c->fade, &c->aliasSup, &Data(ctx)->aliasState, Live(ctx, api, kRecSwitch) != 0);
}

void FxDaz_OnOff(FxUnitCtx* ctx, FxHostApi* api)
{
    api->smoothFloatTime(&Coe(ctx)->mix, Live(ctx, api, kRecOnOff) ? 1.0f : 0.0f, kRamp, 0);
}

void FxDaz_Init(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model)
{
    // Clearing comes first, so each word that must not be zero is set after it.
    std::memset(ctx->coe, 0, kUnitSliceBytes);
    std::memset(ctx->data, 0, kUnitSliceBytes);
    FxDazCoe* c = Coe(ctx);
    FxDazData* d = Data(ctx);
    c->mix = 1.0f;
    c->level = 1.0f;
    c->word3 = 1.0f;
    c->hostFade = 1.0f;
    c->loudness = 1.0f;
    c->fade = 1.0f;
    CabFirState* cab = model.cabinet ? FxDaz_Cabinet(ctx) : nullptr;
    if (cab)
        CabFir_Reset(cab);
    DazPrm_ResetFilters(&c->dazState, &d->bank);
    FxAliasSup_Init(&c->aliasSup, &d->aliasState, Live(ctx, api, kRecSwitch) != 0);
    DazCoreInstance* rec = DazPrm_GetUnitInstance(ctx->unit);
    // The cabinet table, gain and direct parameter below are asked of the same record, so the core
    // is loaded into it first.
    DazPrm_LoadCore(rec, ctx->unit);
    if (cab && model.setCabIr) {
        uint32_t length = 0;
        const float* table = DazPrm_GetCabTable(rec, &length);
        model.setCabIr(ctx, table, length);
    }
    // Replaces the neutral 1.0 set above.
    c->loudness = DazPrm_GetGain(rec);
    DazPrm_AttachState(rec, &c->dazState);
    DazPrm_ApplyKnob(ctx, api, rec, &c->dazState, -1);
    const int32_t level = DazPrm_GetDirectParam(rec);
    // A negative number means no direct parameter, and level then keeps its 1.0.
    if (level >= 0)
        SetLevel(ctx, api, level);
    const int32_t inst = DazPool_GetInst(ctx->unit);
    if (inst >= 0)
        model.prewarm(inst);
    // The cabinet is primed after the model's prewarm, and only when there is an instance to feed
    // it.
    if (cab && inst >= 0 && model.primeCab)
        model.primeCab(ctx);
}
