// The host function table's entries: ramps, hand-off copies, deferred calls,
// signal maths, engine state and the standard single-precision routines.
#include "fxcore/chain/module/fx_host_table.h"

#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/unit_prm.h"
#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/dsp/pitch_detect.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/base/dsp_math.h"
#include "fxcore/models/tuner.h"

#include <cmath>
#include <cstring>

// Weak: chain-only links leave the analysis out.
extern uint32_t Tuner_GetNote(void) __attribute__((weak));

namespace {

// Fills the table of buffers and function pointers through which units reach the engine, the
// signal maths and the standard routines. Engine functions go in directly where their signature
// already fits, and small local wrappers adapt the others. The fill works in place on the table
// from FxHostApi_Get and passes through a moment where the entries are null, so it has to finish
// before a unit calls through it.
void SmoothFloatTimeEntry(float* t, float v, float samples, uint32_t wait)
{
    Smooth_FloatTime(t, v, samples, wait);
}
void SmoothFloatEntry(float* t, float v, float step, uint32_t wait)
{
    Smooth_Float(t, v, step, wait);
}
// The table carries the target and value as unsigned words while the engine ramps signed ones. The
// casts keep the 32 bits, so 0xFFFFFFFF arrives as -1.
void SmoothIntTimeEntry(uint32_t* t, uint32_t v, int32_t samples, uint32_t wait)
{
    Smooth_IntTime(reinterpret_cast<int32_t*>(t), static_cast<int32_t>(v), samples, wait);
}
// Here the step is converted as well, so a step above 0x7FFFFFFF reaches the engine as a negative
// number.
void SmoothIntEntry(uint32_t* t, uint32_t v, uint32_t step, uint32_t wait)
{
    Smooth_Int(reinterpret_cast<int32_t*>(t), static_cast<int32_t>(v), static_cast<int32_t>(step), wait);
}
uint32_t EngineStateEntry() { return Engine_GetFlags(); }
float EnvelopeEntry() { return PitchDetect_GetEnvelope(); }
uint32_t LiveEntry(uint32_t unit, uint32_t record) { return UnitPrm_GetLive(unit, record); }

// The cmath functions are overloaded, so each wrapper pins down the float version and gives the
// table one plain address to store.
float Atan(float x) { return std::atan(x); }
float Atan2(float y, float x) { return std::atan2(y, x); }
float Cos(float x) { return std::cos(x); }
// No check for a zero divisor: with IEEE floats the result is an infinity, or NaN for 0/0, and the
// caller has to deal with it.
float Div(float a, float b) { return a / b; }
float Exp(float x) { return std::exp(x); }
float Exp2(float x) { return std::exp2(x); }
// Uses 10^x = e^(x ln 10), with 2.3025851 as ln 10. For x = 2 that is e^4.6051702, about 100, so
// whole powers may come out slightly rounded.
float Pow10(float x) { return std::exp(x * 2.3025851f); }
float Log(float x) { return std::log(x); }
float Log2(float x) { return std::log2(x); }
float Log10(float x) { return std::log10(x); }
float Pow(float x, float y) { return std::pow(x, y); }
float Recip(float x) { return 1.0f / x; }
// With IEEE floats, zero gives infinity and a negative input gives NaN.
float RecipSqrt(float x) { return 1.0f / std::sqrt(x); }
float Sin(float x) { return std::sin(x); }
float Sqrt(float x) { return std::sqrt(x); }
// Above 2^24 in magnitude not every integer has a float: 16777217 becomes 16777216.
float FromInt(int32_t x) { return static_cast<float>(x); }
// As with memcpy, the two ranges must not overlap.
void* MemCopy(void* d, const void* s, std::size_t n) { return std::memcpy(d, s, n); }
// Only the low byte of c is used and repeated, so this suits clearing, not filling with a float
// value.
void* MemFill(void* d, int c, std::size_t n) { return std::memset(d, c, n); }

// Entries whose services are not built yet: harmless until their modules land.
// The analysed note; 12 (none) in builds without the tuner analysis.
uint32_t TunerNoteEntry()
{
    // An unresolved weak function has a null address, so this test must come before the call.
    return Tuner_GetNote ? Tuner_GetNote() : 12;
}

}  // namespace

void FxHostTable_Fill(void)
{
    FxHostApi& a = *FxHostApi_Get();
    // Members not assigned below stay null, and a repeated fill starts from the same state.
    std::memset(&a, 0, sizeof a);
    a.dry = g_DryBuf;
    a.buffer = g_MainBuf;
    a.reserved = nullptr;
    a.smoothFloatTime = SmoothFloatTimeEntry;
    a.smoothFloat = SmoothFloatEntry;
    a.smoothIntTime = SmoothIntTimeEntry;
    a.smoothInt = SmoothIntEntry;
    a.smoothFloatTick = Smooth_FloatTick;
    a.smoothIntTick = Smooth_IntTick;
    a.handoffCopy32 = Handoff_Copy32;
    a.handoffCopy64 = Handoff_Copy64;
    // Array index and function number have to agree here and in the qfuncIsArmed block, or a unit
    // would set one slot and query another.
    a.qfuncSetSlot[0] = QFunc_SetSlot0;
    a.qfuncSetSlot[1] = QFunc_SetSlot1;
    a.qfuncSetSlot[2] = QFunc_SetSlot2;
    a.qfuncSetSlot[3] = QFunc_SetSlot3;
    a.qfuncSetSlot[4] = QFunc_SetSlot4;
    a.qfuncSetSlot[5] = QFunc_SetSlot5;
    a.qfuncSetSlot[6] = QFunc_SetSlot6;
    a.qfuncSetSlot[7] = QFunc_SetSlot7;
    a.qfuncClearUnit = QFunc_ClearUnit;
    a.qfuncIsArmed[0] = QFunc_IsArmed0;
    a.qfuncIsArmed[1] = QFunc_IsArmed1;
    a.qfuncIsArmed[2] = QFunc_IsArmed2;
    a.qfuncIsArmed[3] = QFunc_IsArmed3;
    a.qfuncIsArmed[4] = QFunc_IsArmed4;
    a.qfuncIsArmed[5] = QFunc_IsArmed5;
    a.qfuncIsArmed[6] = QFunc_IsArmed6;
    a.qfuncIsArmed[7] = QFunc_IsArmed7;
    a.curveValue = DspMath_CurveValue;
    a.curveInt = DspMath_CurveInt;
    a.noteRate = FxDsp_NoteRate;
    a.noteTime = FxDsp_NoteTime;
    a.noteSamples = FxDsp_NoteSamples;
    a.biquadDefault = DspMath_BiquadDefault;
    a.dbToGain = DbToGain;
    a.valueOrNoteMs = FxDsp_ValueOrNoteMs;
    a.inputEnvelope = EnvelopeEntry;
    a.engineState = EngineStateEntry;
    a.unitPrmGetLive = LiveEntry;
    a.tunerNote = TunerNoteEntry;
    a.memCopy = MemCopy;
    a.memFill = MemFill;
    a.fAtan = Atan;
    a.fAtan2 = Atan2;
    a.fCos = Cos;
    a.fDiv = Div;
    a.fExp = Exp;
    a.fExp2 = Exp2;
    a.fPow10 = Pow10;
    a.fLog = Log;
    a.fLog2 = Log2;
    a.fLog10 = Log10;
    a.fPow = Pow;
    a.fRecip = Recip;
    a.fRsqrt = RecipSqrt;
    a.fSin = Sin;
    a.fSqrt = Sqrt;
    a.fFromInt = FromInt;
    a.biquadDesign = DspMath_BiquadDesign;
}
