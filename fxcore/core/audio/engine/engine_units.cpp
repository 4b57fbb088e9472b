// The engine's units: the process table, the engine state word and the unit fade words.
#include "fxcore/core/audio/engine/engine_units.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Holds the process function of each unit and swaps it while audio may be running. A
// re-initialisation parks the unit on a silencing function, waits for a period to pass, runs the
// package's init routine and then installs the package's own function. The package must therefore
// be set before the unit is re-initialised. The flag word tells other code, such as the level
// applies, that a unit, bulk or tempo pass is under way.
std::atomic<FxProcessFn> g_FxProcess[kFxUnitCount];

namespace {

std::atomic<uint32_t> s_Flags{0};
std::atomic<EngineUnitRefreshHook> s_RefreshHook{nullptr};
std::atomic<const FxPackage*> s_Package[kFxUnitCount];
std::atomic<EngineUnitResetFn> s_BeforeInit{nullptr};
std::atomic<EngineTempoResetFn> s_BeforeTempo{nullptr};

const FxPrmDesc* Record(uint32_t unit, uint32_t record)
{
    return FxPackage_Record(Engine_GetUnitPackage(unit), record);
}

// Starts a 768-sample ramp and returns at once, so a caller that needs the end value has to wait
// for it itself.
void FadeWord(FxUnitCtx* ctx, uint32_t word, float value)
{
    if (!ctx || ctx->unit >= kFxUnitCount)
        return;
    Smooth_FloatTime(&FxUnitCtx_Get(ctx->unit)->coe[word], value, 768.0f, 0);
}

}  // namespace

void Engine_DoNothing(FxUnitCtx*, FxHostApi*) {}

// Unlike Engine_DoNothing, which passes the signal through, this wipes both channels of the main
// buffer, including what earlier stages left there.
void Engine_Silence(FxUnitCtx*, FxHostApi*)
{
    std::memset(g_MainBuf, 0, sizeof(float) * 2 * kEngineBlock);
}

void Engine_ResetProcessTable(void)
{
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        FxUnitCtx* ctx = FxUnitCtx_Get(u);
        if (!ctx->coe)
            continue;  // contexts not built yet: the static areas are still zero
        std::memset(ctx->coe, 0, kUnitSliceBytes);
        std::memset(ctx->data, 0, kUnitSliceBytes);
    }
    // Each entry gets a callable function, so the table can be called without a null check.
    for (auto& p : g_FxProcess)
        p.store(Engine_DoNothing, std::memory_order_release);
}

// Only swaps the pointer; a call of the old function may still be running, so Engine_WaitParked
// must follow before the unit's memory is changed.
void Engine_ParkUnit(FxUnitCtx* ctx)
{
    if (ctx && ctx->unit < kFxUnitCount)
        g_FxProcess[ctx->unit].store(Engine_Silence, std::memory_order_release);
}

// A changed period count shows that the audio thread has moved on. The wait gives up after 1000
// sleeps of 100 microseconds, at least 0.1 s, and ends early if there is no consumer; the caller
// is not told which happened.
void Engine_WaitParked(void)
{
    if (!Handoff_IsConsumer())
        return;
    const uint32_t start = Routing_PeriodCount();
    for (int i = 0; i < 1000 && Routing_PeriodCount() == start; ++i) {
        if (!Handoff_IsConsumer())
            return;
        usleep(100);
    }
}

void Engine_SetUnitProcess(uint32_t unit, FxProcessFn fn)
{
    if (unit < kFxUnitCount)
        g_FxProcess[unit].store(fn ? fn : Engine_DoNothing, std::memory_order_release);
}

void Engine_SetUnitPackage(uint32_t unit, const FxPackage* pkg)
{
    if (unit < kFxUnitCount)
        s_Package[unit].store(pkg);
}

const FxPackage* Engine_GetUnitPackage(uint32_t unit)
{
    return unit < kFxUnitCount ? s_Package[unit].load() : nullptr;
}

void Engine_SetSpecialResets(EngineUnitResetFn beforeInit, EngineTempoResetFn beforeTempo)
{
    s_BeforeInit.store(beforeInit);
    s_BeforeTempo.store(beforeTempo);
}

// Atomic OR and AND change just the given bits, so threads that set different flags don't undo
// each other.
void Engine_SetFlags(uint32_t bits)
{
    s_Flags.fetch_or(bits);
}

void Engine_ClearFlags(uint32_t bits)
{
    s_Flags.fetch_and(~bits);
}

uint32_t Engine_GetFlags(void)
{
    return s_Flags.load();
}

void Engine_FadeOutUnitWord4(FxUnitCtx* ctx)
{
    FadeWord(ctx, 4, 0.0f);
}

void Engine_FadeInUnitWord4(FxUnitCtx* ctx)
{
    FadeWord(ctx, 4, 1.0f);
}

void Engine_FadeOutUnitWord3(FxUnitCtx* ctx)
{
    FadeWord(ctx, 3, 0.0f);
}

void Engine_FadeInUnitWord3(FxUnitCtx* ctx)
{
    FadeWord(ctx, 3, 1.0f);
}

void Engine_FadeInUnitWord0(FxUnitCtx* ctx)
{
    FadeWord(ctx, 0, 1.0f);
}

void Engine_InstallUnitProcess(FxUnitCtx* ctx)
{
    if (!ctx || ctx->unit >= kFxUnitCount)
        return;
    const FxPrmDesc* r1 = Record(ctx->unit, 1);
    // A unit without a process record falls back to Engine_DoNothing and passes audio through.
    Engine_SetUnitProcess(ctx->unit, r1 ? r1->process : nullptr);
}

// Swaps in the state of the unit's current package. It doesn't fade word 4 back in; the caller
// does that, as Engine_ReinitAllUnits shows.
void Engine_ReinitUnit(FxUnitCtx* ctx)
{
    if (!ctx || ctx->unit >= kFxUnitCount)
        return;
    FxHostApi* api = FxHostApi_Get();
    QFunc_ClearUnit(ctx, api);
    const FxPrmDesc* r1 = Record(ctx->unit, 1);
    if (!r1) {
        std::printf("[DEBUG ERROR] DllSystem_GetEffectPrmTbl returned NULL! (Unit:%d)\n", static_cast<int>(ctx->unit));
        // Leaves before the flag is set or the unit is parked, so the old process function stays
        // in place.
        return;
    }
    Engine_SetFlags(kEngineFlagReinitUnit);
    Smooth_Disable();
    Engine_ParkUnit(ctx);
    // A fade of the unit's word 4 that nobody waited for may still be ramping;
    // it ends here (the unit is parked), before the init routine writes the slice.
    Smooth_FloatTime(&ctx->coe[4], 0.0f, 1.0f, 0);
    // Bounded like Engine_WaitParked, and skipped without a consumer, as there is then no audio
    // thread to finish the ramp.
    for (int i = 0; i < 1000 && Handoff_IsConsumer() && Smooth_FloatBusy(&ctx->coe[4]); ++i)
        usleep(100);
    Engine_WaitParked();
    // With the audio thread off the unit, the init routine's hand-off copies can land at once. The
    // flag is cleared again before the process function goes in, because from then on a direct
    // write could hit a block in use.
    Engine_SetDirectWrites();
    if (EngineUnitResetFn reset = s_BeforeInit.load())
        reset(ctx->unit);
    if (r1->onChange)
        r1->onChange(ctx, api);
    Engine_ClearDirectWrites();
    Engine_InstallUnitProcess(ctx);
    // Record 0 is handled last, with the process function installed and hand-off copies going
    // through the audio thread again.
    const FxPrmDesc* r0 = Record(ctx->unit, 0);
    if (r0 && r0->onChange)
        r0->onChange(ctx, api);
    // In a bulk pass smoothing stays off from one unit to the next instead of being switched on
    // after each.
    if (!(Engine_GetFlags() & kEngineFlagReinitAll))
        Smooth_Enable();
    Engine_ClearFlags(kEngineFlagReinitUnit);
}

// The bulk flag stays set until the levels and mute state are refreshed, so code that checks it
// treats the whole pass as one. ReinitUnit leaves word 4 ramped down, hence the fade-in after each
// unit.
void Engine_ReinitAllUnits(void)
{
    Engine_SetFlags(kEngineFlagReinitAll);
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        FxUnitCtx* ctx = FxUnitCtx_Get(u);
        Engine_ReinitUnit(ctx);
        Engine_FadeInUnitWord4(ctx);
    }
    Routing_RefreshLevels();
    Mute_Clear();
    EngineGains_ApplyPatchLevel();
    EngineGains_ApplySceneLevel();
    Engine_ClearFlags(kEngineFlagReinitAll);
}

void Engine_SetUnitRefreshHook(EngineUnitRefreshHook fn)
{
    s_RefreshHook.store(fn);
}

// Runs the tempo routine of each unit whose package has one. The reset routine comes first, and
// the refresh hook follows only for units where it returned 1.
void Engine_RefreshUnits(void)
{
    Engine_SetFlags(kEngineFlagTempo);
    FxHostApi* api = FxHostApi_Get();
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        const FxPackage* pkg = Engine_GetUnitPackage(u);
        if (!pkg || !pkg->tempo)
            continue;
        const EngineTempoResetFn tempoReset = s_BeforeTempo.load();
        const uint32_t reset = tempoReset ? tempoReset(u) : 0;
        pkg->tempo(FxUnitCtx_Get(u), api);
        EngineUnitRefreshHook hook = s_RefreshHook.load();
        if (reset == 1 && hook)
            hook(u);
    }
    Engine_ClearFlags(kEngineFlagTempo);
}

void Engine_RestartWithUnits(const UnitPrm units[kUnitCount])
{
    // Set before the first unit is touched, so the steps ahead of Engine_ReinitAllUnits also count
    // as part of the bulk pass.
    Engine_SetFlags(kEngineFlagReinitAll);
    for (uint32_t u = 0; u < kUnitCount; ++u)
        QFunc_ClearUnit(FxUnitCtx_Get(u), nullptr);
    // Null keeps the live parameters, and so does passing the live array itself, which must not be
    // given to memcpy as both source and destination.
    if (units && units != g_LiveUnitPrm)
        std::memcpy(g_LiveUnitPrm, units, sizeof(UnitPrm) * kUnitCount);
    // The hard gate cuts the chain's input while the units are rebuilt, and opens only once all of
    // them are done.
    EngineGains_CloseGate();
    Engine_ReinitAllUnits();
    EngineGains_OpenGate();
    Engine_ClearFlags(kEngineFlagReinitAll);
}
