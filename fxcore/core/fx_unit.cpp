// Unit contexts, the host function table and the process table.
#include "fxcore/core/fx_unit.h"

#include "fxcore/core/engine.h"
#include "fxcore/core/handoff.h"
#include "fxcore/core/pitch_detect.h"
#include "fxcore/core/smooth.h"

#include <cmath>
#include <cstring>

// Owns the memory of the units and the two tables that process routines work with. FxUnitCtx_Init
// and FxHostApi_Init fill in the contexts and the host functions, and have to run before a routine
// uses them. Routines in the process table are swapped by atomic release stores, and the engine
// flags are one shared atomic word.
std::atomic<FxProcessFn> g_FxProcess[kFxUnitCount];

namespace {

// Both slice sizes are multiples of 128 (4096 = 32 * 128, 768000 = 6000 * 128), so the slice of
// each unit is aligned and not just the first.
alignas(128) float s_UnitCoe[kFxUnitCount][kUnitSliceBytes / sizeof(float)];
alignas(128) uint8_t s_UnitData[kFxUnitCount][kUnitSliceBytes];
alignas(128) uint8_t s_UnitExram[kFxUnitCount][kUnitExramBytes];
FxExramSlice s_Exram[kFxUnitCount];
uint32_t s_UnitWords[kFxUnitCount];
uint32_t s_PitchWords[kFxUnitCount];
FxUnitCtx s_Ctx[kFxUnitCount];
FxHostApi s_Api;
std::atomic<uint32_t> s_Flags{0};

// Stores a function pointer as a plain table word. The type is lost, so whoever calls the entry
// must cast it back to the exact signature.
template <typename F>
void* Fn(F f)
{
    return reinterpret_cast<void*>(f);
}

void SmoothFloatTimeEntry(float* t, float v, float samples, uint32_t wait)
{
    Smooth_FloatTime(t, v, samples, wait);
}
void SmoothFloatEntry(float* t, float v, float step, uint32_t wait)
{
    Smooth_Float(t, v, step, wait);
}
// The table's signature is unsigned while Smooth_IntTime takes signed words; the casts keep the
// bit pattern.
void SmoothIntTimeEntry(uint32_t* t, uint32_t v, int32_t samples, uint32_t wait)
{
    Smooth_IntTime(reinterpret_cast<int32_t*>(t), static_cast<int32_t>(v), samples, wait);
}
void SmoothIntEntry(uint32_t* t, uint32_t v, uint32_t step, uint32_t wait)
{
    Smooth_Int(reinterpret_cast<int32_t*>(t), static_cast<int32_t>(v), static_cast<int32_t>(step), wait);
}
float Atan(float x) { return std::atan(x); }
float Atan2(float y, float x) { return std::atan2(y, x); }
float Cos(float x) { return std::cos(x); }
float Div(float a, float b) { return a / b; }
float Exp(float x) { return std::exp(x); }
float Exp2(float x) { return std::exp2(x); }
// 10^x as e^(x * ln 10): x = 2 gives e^4.605, about 100.
float Pow10(float x) { return std::exp(x * 2.3025851f); }
float Log(float x) { return std::log(x); }
float Log2(float x) { return std::log2(x); }
float Log10(float x) { return std::log10(x); }
float Pow(float x, float y) { return std::pow(x, y); }
float Recip(float x) { return 1.0f / x; }
float RecipSqrt(float x) { return 1.0f / std::sqrt(x); }
float Sin(float x) { return std::sin(x); }
float Sqrt(float x) { return std::sqrt(x); }
float IntToFloat(int32_t x) { return static_cast<float>(x); }
uint32_t EngineFlagsEntry() { return Engine_GetFlags(); }
float EnvelopeEntry() { return PitchDetect_GetEnvelope(); }

// Ramps one coefficient word over 768 samples. A null context or a unit of 14 and above is
// ignored, but the word index is not checked and must stay below 1024.
void FadeWord(FxUnitCtx* ctx, uint32_t word, float value)
{
    if (!ctx || ctx->unit >= kFxUnitCount)
        return;
    Smooth_FloatTime(&s_UnitCoe[ctx->unit][word], value, 768.0f, 0);
}

}  // namespace

void FxUnitCtx_Init(void)
{
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        // end points one past the last byte.
        s_Exram[u] = {s_UnitExram[u], s_UnitExram[u] + kUnitExramBytes, kUnitExramBytes};
        s_Ctx[u] = {u, 0, s_UnitCoe[u], s_UnitData[u], &s_Exram[u], &s_UnitWords[u], &s_PitchWords[u]};
    }
}

FxUnitCtx* FxUnitCtx_Get(uint32_t unit)
{
    return unit < kFxUnitCount ? &s_Ctx[unit] : nullptr;
}

void FxHostApi_Init(void)
{
    // Slots not assigned below stay null: 2, 11 to 33, 35, 38, 39 and 58. Callers find a function
    // by its index alone, so an entry must not move.
    std::memset(&s_Api, 0, sizeof s_Api);
    void** e = s_Api.entry;
    e[0] = g_DryBuf;
    e[1] = g_MainBuf;
    e[3] = Fn(SmoothFloatTimeEntry);
    e[4] = Fn(SmoothFloatEntry);
    e[5] = Fn(SmoothIntTimeEntry);
    e[6] = Fn(SmoothIntEntry);
    e[7] = Fn(Smooth_FloatTick);
    e[8] = Fn(Smooth_IntTick);
    e[9] = Fn(Handoff_Copy32);
    e[10] = Fn(Handoff_Copy64);
    e[34] = Fn(DbToGain);
    e[36] = Fn(EnvelopeEntry);
    e[37] = Fn(EngineFlagsEntry);
    e[40] = Fn(static_cast<void* (*)(void*, const void*, std::size_t)>(std::memcpy));
    e[41] = Fn(static_cast<void* (*)(void*, int, std::size_t)>(std::memset));
    e[42] = Fn(Atan);
    e[43] = Fn(Atan2);
    e[44] = Fn(Cos);
    e[45] = Fn(Div);
    e[46] = Fn(Exp);
    e[47] = Fn(Exp2);
    e[48] = Fn(Pow10);
    e[49] = Fn(Log);
    e[50] = Fn(Log2);
    e[51] = Fn(Log10);
    e[52] = Fn(Pow);
    e[53] = Fn(Recip);
    e[54] = Fn(RecipSqrt);
    e[55] = Fn(Sin);
    e[56] = Fn(Sqrt);
    e[57] = Fn(IntToFloat);
}

FxHostApi* FxHostApi_Get(void)
{
    return &s_Api;
}

void FxHostApi_SetBuffer(float* buffer)
{
    // Atomic, so a reader never sees half a pointer; relaxed, so it does not order the samples in
    // the buffer.
    __atomic_store_n(&s_Api.entry[1], static_cast<void*>(buffer), __ATOMIC_RELAXED);
}

void Engine_DoNothing(FxUnitCtx*, FxHostApi*) {}

void Engine_Silence(FxUnitCtx*, FxHostApi*)
{
    std::memset(g_MainBuf, 0, sizeof(float) * 2 * kEngineBlock);
}

// Clears only the coefficient and data slices; the exram slices keep their contents.
void Engine_ResetProcessTable(void)
{
    std::memset(s_UnitCoe, 0, sizeof s_UnitCoe);
    std::memset(s_UnitData, 0, sizeof s_UnitData);
    for (auto& p : g_FxProcess)
        p.store(Engine_DoNothing, std::memory_order_release);
}

// A parked unit zeroes the main buffer, whereas the do-nothing routine would let the signal pass
// unchanged.
void Engine_ParkUnit(FxUnitCtx* ctx)
{
    if (ctx && ctx->unit < kFxUnitCount)
        g_FxProcess[ctx->unit].store(Engine_Silence, std::memory_order_release);
}

// Null empties the unit: the do-nothing routine is stored in its place.
void Engine_SetUnitProcess(uint32_t unit, FxProcessFn fn)
{
    if (unit < kFxUnitCount)
        g_FxProcess[unit].store(fn ? fn : Engine_DoNothing, std::memory_order_release);
}

void Engine_SetFlags(uint32_t bits)
{
    // One atomic step, so bits set or cleared by another thread at the same moment are not lost.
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
