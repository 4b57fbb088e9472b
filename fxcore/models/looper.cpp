// The looper engine: ring, base loop and overdub layer in the record pool.
#include "fxcore/core/audio/io/rec_buffer_pool.h"
#include "fxcore/models/looper.h"

#include "fxcore/core/base/dsp_math.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/base/q31.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/looper_testing.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "fxcore/models/tool_settings.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace {

// Records the input into a ring, copies it from there into a loop made of a base and an overdub
// layer, and plays both on top of the dry signal. Looper_ProcessBlock does this sample by sample;
// the control functions set gains, positions and flags that it picks up as it runs. A recording
// goes through RecordStart, XferStart and a close, an overdub through OverdubPrepare,
// QuantizedOverdub and an OverdubEnd. Positions are byte offsets, four per sample, advanced before
// use, so a stored position names the last sample handled. The ring lets a copy start later than
// the input it begins with.
constexpr int32_t kFull = 0x7FFFFFFF;
// Unity for the keep gains, whose product is doubled afterwards: an even sample v becomes v/2 and
// then v again. A gain of 0x7FFFFFFF would take a little off the loop on every pass.
constexpr int32_t kUnityHalf = 0x40000000;
constexpr int32_t kRampStep = 3728270;  // 576 samples from 0 to full scale
// 240 steps make 2147483760, just above full scale, so the fade has reached 0 by the last one.
constexpr int32_t kXferFadeStep = 8947849;  // full scale in 240 samples
// Distances are multiples of 4, so 956 down to 0 pass the test, which is 240 samples.
constexpr int32_t kXferFadeZone = 959;      // the last 240 samples, in bytes
constexpr int32_t kBaseOffset = kLooperRingBytes;
constexpr int32_t kLayerOffset = kLooperRingBytes + kLooperLoopBytes;
constexpr int32_t kManualSamples = 2160000;  // 45000 ms
constexpr uint32_t kBlock = 64;

constexpr LooperCore kTemplate = {
    kFull,                  // out level
    536756200, -536756200,  // dc b0, b1 (Q29)
    536641488,              // dc a1 (Q29)
    1323000,                // loop length
    0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,                  // ring write
    -1,                 // ring read
    -2,                 // loop write
    0,                  // loop read
    -1, -1, -1,         // transfer end, keep-layer mark, merge-stop mark
    0, 0,               // phase, start phase
    kLooperRightOffset,
    kFull, 0, 0,        // fade target, input, coefficient
};

struct DcState {
    int32_t x1, y1;
};

// DC-blocker states: input, base and layer, left and right each.
enum : uint32_t { kDcInL, kDcInR, kDcBaseL, kDcBaseR, kDcLayerL, kDcLayerR, kDcCount };

LooperCore s_Core = kTemplate;
int32_t s_Fade = 0;
DcState s_Dc[kDcCount] = {};
uint32_t s_Busy = 0;
// Set when a recording starts while an older transfer still has an end to reach; the hook then
// leaves the input gain open at that end.
uint32_t s_EndPending = 0;
uint32_t s_SyncEnd = 0;
uint32_t s_FirstPass = 0;
uint32_t s_Finish = 0;
int32_t s_Recorded = 0;
// Ring write position at the moment a recording or overdub was started; the transfer begins
// reading there.
int32_t s_SavedRing = -1;
int32_t s_SavedPhase = -1;
// Start and byte length of the latest overdub, and below them those of the one before, which are
// needed to erase an undone range.
int32_t s_LastStart = 0, s_LastLen = 0;
int32_t s_PrevStart = 0, s_PrevLen = 0;
int32_t s_MaxMs = kLooperMaxMs;
float s_Gate = 0.0f;
float s_Gain2 = 1.0f;
uint32_t s_RampWait = 1;

// Areas of the left channel; the right channel's lie kLooperRightOffset further.
uint8_t* s_Ring = nullptr;
uint8_t* s_Base = nullptr;
uint8_t* s_Layer = nullptr;

inline int32_t Ld(const int32_t& w)
{
    return SharedWord_Load(&w);
}

inline void St(int32_t& w, int32_t v)
{
    SharedWord_Store(&w, v);
}

inline uint32_t Ld(const uint32_t& w)
{
    return SharedWord_Load(&w);
}

inline void St(uint32_t& w, uint32_t v)
{
    SharedWord_Store(&w, v);
}

// One sample of an area; debug builds check it against the area.
inline int32_t& Sample(uint8_t* area, int32_t areaBytes, int32_t channel, int32_t pos)
{
    assert(pos >= 0 && pos <= areaBytes - 4 && (pos & 3) == 0);
    (void)areaBytes;
    return *reinterpret_cast<int32_t*>(area + channel + pos);
}

inline int32_t& Ring(int32_t ch, int32_t pos)
{
    return Sample(s_Ring, kLooperRingBytes, ch, pos);
}

inline int32_t& Base(int32_t ch, int32_t pos)
{
    return Sample(s_Base, kLooperLoopBytes, ch, pos);
}

// The sequencer zeroes a discarded overdub range while the hook runs: the
// layer is read and written by single relaxed accesses.
inline int32_t LayerLoad(int32_t ch, int32_t pos)
{
    return SharedWord_Load(&Sample(s_Layer, kLooperLoopBytes, ch, pos));
}

inline void LayerStore(int32_t ch, int32_t pos, int32_t v)
{
    SharedWord_Store(&Sample(s_Layer, kLooperLoopBytes, ch, pos), v);
}

inline int32_t Doubled(int32_t v)
{
    return Q31_Sat(static_cast<int64_t>(v) * 2);
}

struct DcCoef {
    int32_t b0, b1, a1;
};

inline int32_t DcBlock(const DcCoef& k, DcState& s, int32_t x)
{
    // The coefficients are Q29, so the sum is a quarter of the Q31 result and is scaled by 4 with
    // saturation. For a steady input the b0 and b1 terms cancel and y shrinks by a factor of about
    // 0.99957 a sample.
    const int32_t sum = Q31_Add(Q31_Add(Q31_Mul(k.b0, x), Q31_Mul(k.b1, s.x1)), Q31_Mul(k.a1, s.y1));
    const int32_t y = Q31_Sat(static_cast<int64_t>(sum) * 4);
    s.x1 = x;
    s.y1 = y;
    return y;
}

void Ramp(int32_t& field, int32_t value)
{
    Smooth_Int(&field, value, kRampStep, s_RampWait);
}

// A direct write that no older ramp of the field overwrites.
void Direct(int32_t& field, int32_t value)
{
    St(field, value);
    Smooth_OverrideInt(&field, value);
}

uint32_t Word(void)
{
    return g_LooperState.load(std::memory_order_relaxed);
}

void CloseWord(void)
{
    g_LooperState.store((Word() & ~kLpInput) | kLpLoop, std::memory_order_relaxed);
}

// The transfer stops: gains 0, no source, no end.
void StopTransfer(void)
{
    St(s_Core.xferFade, 0);
    St(s_Core.xferToBase, 0);
    St(s_Core.xferToLayer, 0);
    St(s_Core.ringRead, -1);
    St(s_Core.xferEnd, -1);
}

// The transfer ends where the input is now, or at once when it has caught up.
void MarkTransferEnd(void)
{
    // Equal positions mean the newest sample is already copied. An end marked there would be
    // missed, because the read position moves on before it is compared, and the transfer would run
    // round the whole ring.
    if (Ld(s_Core.ringRead) == Ld(s_Core.ringWrite))
        StopTransfer();
    else
        St(s_Core.xferEnd, Ld(s_Core.ringWrite));
}

// Fade, keep and play gains of the closes and of play. At a close the loop
// write passes the loop start at once: keep base must already be unity
// there, or a ramp from 0 would erase the start of the loop.
void PlayGains(bool closing)
{
    // The ramp starts from the fade as it stands, so play resumed during a fade-out does not jump
    // in level. Input at full scale and a coefficient of 0 make the fade follow fadeTarget alone.
    Direct(s_Core.fadeTarget, Ld(s_Fade));
    St(s_Core.fadeInput, kFull);
    St(s_Core.fadeCoef, 0);
    Ramp(s_Core.fadeTarget, kFull);
    if (closing)
        Direct(s_Core.keepBase, kUnityHalf);
    else
        Ramp(s_Core.keepBase, kUnityHalf);
    Ramp(s_Core.playBase, kFull);
    if ((Word() & (kLpUndo | kLpAudible)) == (kLpUndo | kLpAudible))
        Ramp(s_Core.playLayer, kFull);
}

uint32_t ShiftTicks(uint32_t ticks, int32_t shift)
{
    // 48 ticks become 96 with a shift of 1 and 24 with a shift of -1. A negative shift count is
    // undefined in C++, hence the two branches.
    return shift >= 0 ? ticks << shift : ticks >> -shift;
}

void IdleSample(uint32_t n, int32_t& phase, int32_t length)
{
    Smooth_FloatTick(n);
    Smooth_IntTick(n);
    phase += 4;
    if (phase >= length)
        phase = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The hook

void Looper_ProcessBlock(void)
{
    float* bufL = g_MainBuf;
    float* bufR = g_MainBuf + kBlock;
    LooperCore& c = s_Core;

    // While idle the audio passes untouched, but the ramps and the phase keep running, so a synced
    // recording can later start in step with the loop length.
    if (!Ld(s_Busy)) {
        int32_t phase = Ld(c.phase);
        for (uint32_t n = 0; n < kBlock; ++n) {
            IdleSample(n, phase, Ld(c.loopLength));
            St(c.phase, phase);
        }
        return;
    }

    int32_t inL[kBlock], inR[kBlock], outL[kBlock], outR[kBlock];
    for (uint32_t n = 0; n < kBlock; ++n) {
        float l = bufL[n], r = bufR[n];
        l = l > 1.0f ? 1.0f : (l < -1.0f ? -1.0f : l);
        r = r > 1.0f ? 1.0f : (r < -1.0f ? -1.0f : r);
        // The clamped value goes back into the buffer, so the dry signal is limited to the same
        // range as the recorded one.
        bufL[n] = l;
        bufR[n] = r;
        inL[n] = Q31_FromFloat(l);
        inR[n] = Q31_FromFloat(r);
    }

    const int32_t right = Ld(c.rightOffset);
    const DcCoef dc = {Ld(c.dcB0), Ld(c.dcB1), Ld(c.dcA1)};
    for (uint32_t n = 0; n < kBlock; ++n) {
        const int32_t length = Ld(c.loopLength);
        // Read again for each sample, because a control call may clear it in the middle of a
        // block. The loop output is then 0 for the remaining samples.
        if (!Ld(s_Busy)) {
            // Cleared within the period: keep time only.
            Smooth_IntTick(n);
            int32_t phase = Ld(c.phase) + 4;
            St(c.phase, phase >= length ? 0 : phase);
            outL[n] = outR[n] = 0;
            continue;
        }
        Smooth_IntTick(n);

        // 1. Input into the ring.
        const int32_t inGain = Ld(c.inputGain);
        const int32_t xl = Q31_Mul(DcBlock(dc, s_Dc[kDcInL], inL[n]), inGain);
        const int32_t xr = Q31_Mul(DcBlock(dc, s_Dc[kDcInR], inR[n]), inGain);
        int32_t rw = Ld(c.ringWrite) + 4;
        if (rw >= kLooperRingBytes)
            rw = 0;
        St(c.ringWrite, rw);
        Ring(0, rw) = xl;
        Ring(right, rw) = xr;

        // 2. Transfer source.
        int32_t baseL = 0, baseR = 0, layerL = 0, layerR = 0;
        int32_t rr = Ld(c.ringRead);
        // -1 means no transfer is running. Read and write both advance by one sample, so the
        // distance between them stays as it was when the transfer started.
        if (rr != -1) {
            rr += 4;
            if (rr >= kLooperRingBytes)
                rr = 0;
            St(c.ringRead, rr);
            const int32_t end = Ld(c.xferEnd);
            bool stopped = false;
            if (end != -1) {
                // The distance still to read, taken round the ring: with end at 8 and rr on the
                // last sample, 8 - (kLooperRingBytes - 4) is negative, and adding the ring size
                // gives 12 bytes, or 3 samples.
                int32_t dist = end - rr;
                if (dist < 0)
                    dist += kLooperRingBytes;
                if (dist <= kXferFadeZone) {
                    const int32_t f = Ld(c.xferFade) - kXferFadeStep;
                    St(c.xferFade, f < 0 ? 0 : f);
                }
                if (rr == end) {
                    StopTransfer();
                    // A newer recording has already opened the input gain when the flag is set, so
                    // only the flag is cleared. Otherwise the input closes here.
                    if (Ld(s_EndPending))
                        St(s_EndPending, 0u);
                    else
                        St(c.inputGain, 0);
                    stopped = true;
                }
            }
            if (!stopped) {
                const int32_t fade = Ld(c.xferFade);
                const int32_t sl = Q31_Mul(fade, Ring(0, rr));
                const int32_t sr = Q31_Mul(fade, Ring(right, rr));
                const int32_t toBase = Ld(c.xferToBase), toLayer = Ld(c.xferToLayer);
                baseL = Q31_Mul(sl, toBase);
                baseR = Q31_Mul(sr, toBase);
                layerL = Q31_Mul(sl, toLayer);
                layerR = Q31_Mul(sr, toLayer);
            }
        }

        // 3. Phase.
        int32_t phase = Ld(c.phase) + 4;
        St(c.phase, phase >= length ? 0 : phase);

        // 4. Loop read; a wrap ends a first pass and a finish.
        int32_t lr = Ld(c.loopRead) + 4;
        if (lr >= length) {
            lr = 0;
            St(c.loopRead, 0);
            // The loop has been read to its end, so the input written up to now is the last that
            // belongs to it. The transfer still has to catch up, which is why an end is marked
            // instead of stopping it. An end already set is kept.
            if (Ld(s_SyncEnd)) {
                St(s_SyncEnd, 0u);
                if (Ld(c.xferEnd) == -1)
                    St(c.xferEnd, Ld(c.ringWrite));
            }
            St(s_Finish, 0u);
        } else {
            St(c.loopRead, lr);
        }

        // 5. Play.
        const int32_t pbL = DcBlock(dc, s_Dc[kDcBaseL], Base(0, lr));
        const int32_t pbR = DcBlock(dc, s_Dc[kDcBaseR], Base(right, lr));
        const int32_t plL = DcBlock(dc, s_Dc[kDcLayerL], LayerLoad(0, lr));
        const int32_t plR = DcBlock(dc, s_Dc[kDcLayerR], LayerLoad(right, lr));

        // 6. Loop write. A negative position (the reset value) writes nothing.
        int32_t lw = Ld(c.loopWrite);
        if (lw >= 0) {
            lw += 4;
            if (lw >= length) {
                lw = 0;
                // The first pass ends when the write position wraps, not the read position, since
                // the write may lag behind by the transfer's delay.
                St(s_FirstPass, 0u);
            }
            St(c.loopWrite, lw);
            const int32_t keepLayer = Ld(c.keepLayer), keepBase = Ld(c.keepBase), merge = Ld(c.mergeLayer);
            const bool first = Ld(s_FirstPass) != 0;
            const int32_t chans[2] = {0, right};
            const int32_t toLayer[2] = {layerL, layerR};
            const int32_t toBase[2] = {baseL, baseR};
            for (int k = 0; k < 2; ++k) {
                int32_t& base = Base(chans[k], lw);
                // Taken before the layer is overwritten, because the merge into the base below
                // needs the old content.
                const int32_t oldLayer = LayerLoad(chans[k], lw);
                LayerStore(chans[k], lw, Q31_Add(Doubled(Q31_Mul(oldLayer, keepLayer)), toLayer[k]));
                // On a first pass the base still holds an earlier recording, so it is replaced
                // rather than kept.
                const int32_t kept = first ? 0 : Doubled(Q31_Mul(base, keepBase));
                base = Q31_Add(Q31_Add(kept, Q31_Mul(merge, oldLayer)), toBase[k]);
            }

            // 7. Marks.
            if (Ld(c.keepLayerMark) == lw) {
                St(c.keepLayer, kUnityHalf);
                St(c.keepLayerMark, -1);
            }
            if (Ld(c.mergeStopMark) == lw) {
                St(c.mergeLayer, 0);
                St(c.mergeStopMark, -1);
            }
        }

        // 8. Output fade.
        const int32_t fade = static_cast<int32_t>(
            static_cast<uint32_t>(Q31_Mul(Ld(c.fadeTarget), Ld(c.fadeInput))) +
            static_cast<uint32_t>(Q31_Mul(s_Fade, Ld(c.fadeCoef))));
        St(s_Fade, fade);

        // 9. Output.
        const int32_t playLayer = Ld(c.playLayer), playBase = Ld(c.playBase), level = Ld(c.outLevel);
        outL[n] = Q31_Mul(Q31_Mul(Q31_Add(Q31_Mul(playLayer, plL), Q31_Mul(playBase, pbL)), fade), level);
        outR[n] = Q31_Mul(Q31_Mul(Q31_Add(Q31_Mul(playLayer, plR), Q31_Mul(playBase, pbR)), fade), level);

        // 10. Recorded length.
        const int32_t rec = Ld(s_Recorded);
        // Stops at the largest value instead of wrapping to a negative length, which the closes
        // would take for a very short recording.
        St(s_Recorded, rec > INT32_MAX - 4 ? INT32_MAX : rec + 4);
    }

    constexpr float kInv = 1.0f / 2147483648.0f;
    for (uint32_t n = 0; n < kBlock; ++n) {
        // The busy path ticks the float ramps here, once per sample; the loop above ticked only
        // the integer ones. The idle path does both in IdleSample.
        Smooth_FloatTick(n);
        const float g = SharedWord_Load(&s_Gate) * SharedWord_Load(&s_Gain2);
        // The gate and second gain act on the dry signal and the loop together, and the sum is not
        // clamped again.
        bufL[n] = g * (bufL[n] + static_cast<float>(outL[n]) * kInv);
        bufR[n] = g * (bufR[n] + static_cast<float>(outR[n]) * kInv);
    }
}

void Looper_InstallHook(void)
{
    // Any nonzero position selects slot 1. The other slot is cleared, because a hook left in both
    // would advance the loop twice per block.
    const uint32_t post = ToolSettings_GetLooperPosition() != 0 ? 1u : 0u;
    RhyLp_SetHook(post, Looper_ProcessBlock);
    RhyLp_SetHook(1u - post, nullptr);
}

// ---------------------------------------------------------------------------
// Start-up and resets

void Looper_Init(void)
{
    Looper_ResetOutGains();
    Looper_ResetCore();
    // Must follow Looper_ResetOutGains, which sets the gate to 0 and overrides its ramps; this
    // ramp then opens it.
    Smooth_FloatTime(&s_Gate, 1.0f, 768.0f, s_RampWait);
    Looper_ClearState();
    Looper_Reinit();
    Looper_InstallHook();
}

void Looper_ResetOutGains(void)
{
    SharedWord_Store(&s_Gate, 0.0f);
    Smooth_OverrideFloat(&s_Gate, 0.0f);
    SharedWord_Store(&s_Gain2, 1.0f);
    St(s_Busy, 0u);
}

void Looper_ResetCore(void)
{
    LooperCore& c = s_Core;
    const LooperCore& t = kTemplate;
    // The fields that are ramped elsewhere are reset through Direct, so an older ramp cannot move
    // them off the template value afterwards. The others take a plain store.
    Direct(c.outLevel, t.outLevel);
    St(c.dcB0, t.dcB0);
    St(c.dcB1, t.dcB1);
    St(c.dcA1, t.dcA1);
    St(c.loopLength, t.loopLength);
    Direct(c.inputGain, t.inputGain);
    St(c.xferFade, t.xferFade);
    St(c.xferToBase, t.xferToBase);
    Direct(c.keepBase, t.keepBase);
    Direct(c.playBase, t.playBase);
    St(c.xferToLayer, t.xferToLayer);
    St(c.keepLayer, t.keepLayer);
    Direct(c.playLayer, t.playLayer);
    St(c.mergeLayer, t.mergeLayer);
    St(c.ringWrite, t.ringWrite);
    St(c.ringRead, t.ringRead);
    St(c.loopWrite, t.loopWrite);
    St(c.loopRead, t.loopRead);
    St(c.xferEnd, t.xferEnd);
    St(c.keepLayerMark, t.keepLayerMark);
    St(c.mergeStopMark, t.mergeStopMark);
    St(c.phase, t.phase);
    St(c.startPhase, t.startPhase);
    St(c.rightOffset, t.rightOffset);
    Direct(c.fadeTarget, t.fadeTarget);
    St(c.fadeInput, t.fadeInput);
    St(c.fadeCoef, t.fadeCoef);
    s_MaxMs = kLooperMaxMs;
    // The descriptors never change once set (the hook reads them unlocked).
    uint8_t* pool = RecBufferPool_Get();
    if (s_Ring != pool) {
        s_Ring = pool;
        s_Base = pool + kBaseOffset;
        s_Layer = pool + kLayerOffset;
    }
    St(s_EndPending, 0u);
    St(s_SyncEnd, 0u);
    St(s_FirstPass, 0u);
    St(s_Finish, 0u);
    St(s_SavedRing, -1);
    St(s_SavedPhase, -1);
}

void Looper_Reinit(void)
{
    // The reset comes first: it puts the template's length and level back and restores s_MaxMs,
    // which the length computation uses.
    Looper_ResetCore();
    Looper_ComputeLength();
    Looper_ApplyLevel();
}

void Looper_ComputeLength(void)
{
    const uint32_t n = ToolSettings_GetLooperTime();
    uint32_t samples;
    const uint32_t bpm = ToolSettings_GetTempo();
    // A time of 1 to 64 is a number of beats at the current tempo, with 12 rhythm ticks each: 4
    // beats are 48 ticks, or 24 with a shift of -1. Other values fit beats into the maximum time
    // while the rhythm runs, and use the manual length when it does not.
    if (n >= 1 && n <= 64) {
        samples = DspMath_TempoToSamples(bpm, n, static_cast<uint64_t>(s_MaxMs));
        const int32_t shift = DspMath_TempoToShift(bpm, n, static_cast<uint64_t>(s_MaxMs));
        Rhythm_SetTempoFrames(samples, ShiftTicks(n * 12u, shift));
    } else if (RhyLp_RhythmRuns()) {
        uint32_t beats = 0;
        samples = DspMath_FitBeats(bpm, static_cast<uint32_t>(s_MaxMs), &beats);
        Rhythm_SetTempoFrames(samples, beats * 12u);
        if (samples == 0)
            samples = kManualSamples;
    } else {
        samples = kManualSamples;
    }
    // Four bytes per sample: the manual 2160000 samples become 8640000 bytes.
    St(s_Core.loopLength, static_cast<int32_t>(samples * 4u));
}

void Looper_ApplyLevel(void)
{
    uint32_t level = ToolSettings_GetLooperLevel();
    if (level > 100)
        level = 100;
    // The last argument is 0 rather than s_RampWait, so Looper_SetRampWait has no effect on level
    // changes.
    Smooth_Int(&s_Core.outLevel, DspMath_CurveInt(kFull, 0, 101, 0, static_cast<int32_t>(level)), kRampStep, 0);
}

void Looper_SetBusy(void)
{
    St(s_Busy, 1u);
}

// Takes effect at the hook's next sample; the state word and the loop positions stay as they are.
void Looper_ClearBusy(void)
{
    St(s_Busy, 0u);
}

uint32_t Looper_IsBusy(void)
{
    return Ld(s_Busy);
}

void Looper_ClearState(void)
{
    St(s_Busy, 0u);
    Looper_ClearStateKeepBusy();
}

void Looper_ClearStateKeepBusy(void)
{
    // Gains, positions and loop content are not touched, so a transfer in progress goes on if busy
    // stays set.
    g_LooperState.store(0, std::memory_order_relaxed);
    St(s_EndPending, 0u);
    St(s_SyncEnd, 0u);
    St(s_FirstPass, 0u);
    St(s_Finish, 0u);
}

// ---------------------------------------------------------------------------
// Recording

void Looper_ArmSync(void)
{
    // Makes the next wrap of the loop read mark the transfer's end, while the first-pass flag
    // keeps old base content out of the new loop until the write wraps.
    St(s_SyncEnd, 1u);
    St(s_FirstPass, 1u);
}

void Looper_RecordStartFree(void)
{
    // Remembers where in the ring the recording begins, so Looper_XferStartFree can copy from this
    // point even when it is called later.
    St(s_SavedRing, Ld(s_Core.ringWrite));
    St(s_Recorded, 0);
    St(s_Core.loopWrite, 0);
    St(s_Core.loopRead, 0);
    // An older transfer is still heading for its end, where the hook would close the input gain
    // this recording is about to open.
    if (Ld(s_Core.xferEnd) != -1)
        St(s_EndPending, 1u);
    Ramp(s_Core.inputGain, kFull);
}

void Looper_RecordStartSynced(void)
{
    const int32_t phase = Ld(s_Core.phase);
    St(s_SavedRing, Ld(s_Core.ringWrite));
    // Counts from the loop start rather than from the call: starting at phase 4800, the recorded
    // length begins at 4800 bytes, which is 1200 samples.
    St(s_Recorded, phase);
    St(s_Core.loopWrite, 0);
    St(s_Core.loopRead, phase);
    St(s_Core.startPhase, phase);
    if (Ld(s_Core.xferEnd) != -1)
        St(s_EndPending, 1u);
    Ramp(s_Core.inputGain, kFull);
}

void Looper_XferStartFree(void)
{
    St(s_Core.ringRead, Ld(s_SavedRing));
    St(s_Core.loopWrite, 0);
    St(s_Core.xferFade, kFull);
    St(s_Core.xferToBase, kFull);
}

void Looper_XferStartSynced(void)
{
    St(s_Core.ringRead, Ld(s_SavedRing));
    // The first copied sample was played at the start phase, so writing begins there. The write
    // then trails the loop read by the same delay as the transfer trails the input.
    St(s_Core.loopWrite, Ld(s_Core.startPhase));
    St(s_Core.xferFade, kFull);
    St(s_Core.xferToBase, kFull);
}

void Looper_CloseFree(void)
{
    const int32_t recorded = Ld(s_Recorded);
    // Too short to close: only the length is set, while the input, the transfer and the state word
    // stay as they are, so the recording goes on.
    if (recorded < kLooperMinLoopBytes) {
        St(s_Core.loopLength, kLooperMinLoopBytes);
        return;
    }
    Ramp(s_Core.inputGain, 0);
    MarkTransferEnd();
    CloseWord();
    // The loop never outgrows its area.
    St(s_Core.loopLength, recorded < kLooperLoopBytes ? recorded : kLooperLoopBytes);
    PlayGains(true);
}

void Looper_CloseQuantized(void)
{
    uint32_t beats = RhyLp_GetRecordedBeats();
    if (beats < 1)
        beats = 1;
    const uint32_t bpm = ToolSettings_GetTempo();
    const uint32_t samples = DspMath_TempoToSamples(bpm, beats, static_cast<uint64_t>(s_MaxMs));
    const int32_t shift = DspMath_TempoToShift(bpm, beats, static_cast<uint64_t>(s_MaxMs));
    const int32_t bytes = static_cast<int32_t>(samples * 4u);
    const uint32_t ticks = ShiftTicks(beats * 12u, shift);
    // A positive shift multiplies the ticks, and only the new length and the rhythm's frames are
    // set. The recording is not closed and continues into the longer loop.
    if (shift >= 1) {
        St(s_Core.loopLength, bytes);
        Rhythm_SetQuantizedFrames(samples, ticks);
        return;
    }
    St(s_SyncEnd, 0u);
    St(s_Core.loopRead, Ld(s_Core.phase));
    Rhythm_SetQuantizedFrames(samples, ticks);
    // Finds the ring position where the recording is exactly the loop's length. With ringWrite
    // 400, 1100 bytes recorded and a loop of 1000, the end is 300, already past; with 1000
    // recorded and a loop of 1200 it is 600, still to come. The modulo and the correction below
    // bring it into the ring.
    int64_t end = static_cast<int64_t>(Ld(s_Core.ringWrite)) - (static_cast<int64_t>(Ld(s_Recorded)) - bytes);
    end %= kLooperRingBytes;
    if (end < 0)
        end += kLooperRingBytes;
    St(s_Core.xferEnd, static_cast<int32_t>(end));
    CloseWord();
    St(s_Core.loopLength, bytes);
    Direct(s_Core.inputGain, 0);
    PlayGains(true);
}

// ---------------------------------------------------------------------------
// Playing

void Looper_StartPlay(void)
{
    PlayGains(false);
}

void Looper_StopPlay(void)
{
    // Disarmed so that a later wrap of the loop read does not mark a transfer end. The loop keeps
    // turning silently once the gains reach 0.
    St(s_SyncEnd, 0u);
    St(s_Finish, 0u);
    Ramp(s_Core.playBase, 0);
    Ramp(s_Core.playLayer, 0);
}

void Looper_ResetReadPos(void)
{
    St(s_Core.loopRead, 0);
}

void Looper_ResetPhase(void)
{
    St(s_Core.phase, 0);
}

void Looper_ArmFinish(void)
{
    // The hook clears the flag when the loop read next wraps, so a caller can poll it to learn
    // that the loop has played to its end.
    St(s_Finish, 1u);
}

void Looper_StartFadeOut(void)
{
    Direct(s_Core.fadeTarget, 0);
    // The two factors add up to full scale. With a target of 0, each sample keeps 2147461252/2^31
    // of the fade, a time constant of about 95900 samples, or 2 seconds at 48 samples per
    // millisecond.
    St(s_Core.fadeInput, 22395);
    St(s_Core.fadeCoef, 2147461252);
}

// ---------------------------------------------------------------------------
// Overdub and undo

void Looper_OverdubPrepare(void)
{
    St(s_EndPending, 0u);
    // The ring and loop positions are taken together, so the overdub later lands where the loop
    // was when its first input arrived.
    St(s_SavedRing, Ld(s_Core.ringWrite));
    St(s_SavedPhase, Ld(s_Core.loopRead));
    St(s_Recorded, 0);
    St(s_Core.xferEnd, -1);
    Ramp(s_Core.inputGain, kFull);
}

void Looper_QuantizedOverdub(void)
{
    std::printf("[EDITOR] Executing Quantized ODUB in Undo ON Mode\n");
    s_PrevStart = s_LastStart;
    s_PrevLen = s_LastLen;
    s_LastStart = Ld(s_SavedPhase);

    // An undone overdub is discarded for good.
    const uint32_t word = Word();
    // Undo set without audible means the last overdub is muted. Its range is zeroed first, or the
    // merge below would fold it into the base and bring it back.
    if ((word & (kLpUndo | kLpAudible)) == kLpUndo && s_PrevStart >= 0 && s_PrevLen > 0) {
        const int32_t length = Ld(s_Core.loopLength);
        // Reduced by the current length, which may have changed since that overdub, to stay inside
        // the loop.
        int32_t p = s_PrevStart % length;
        for (int32_t done = 0; done < s_PrevLen; done += 4) {
            LayerStore(0, p, 0);
            LayerStore(kLooperRightOffset, p, 0);
            p += 4;
            if (p >= length)
                p = 0;
        }
    }

    Ramp(s_Core.playLayer, kFull);
    const int32_t saved = Ld(s_SavedPhase);
    St(s_Core.loopWrite, saved);
    St(s_Core.keepLayerMark, saved);
    // For one pass the old layer is added to the base while the new input replaces it in the
    // layer, so only the newest overdub can be undone. When the low four bits are 7, no merge is
    // started.
    if ((word & 0x0Fu) != 0x07u) {
        St(s_Core.mergeLayer, kFull);
        St(s_Core.mergeStopMark, saved);
    }
    St(s_Core.xferFade, kFull);
    St(s_Core.xferToBase, 0);
    St(s_Core.xferToLayer, kFull);
    St(s_Core.keepLayer, 0);
    // Stored after the gains, since a value other than -1 is what makes the hook transfer.
    St(s_Core.ringRead, Ld(s_SavedRing));
    g_LooperState.store(Word() | kLpUndo | kLpAudible, std::memory_order_relaxed);
}

void Looper_InputOffMarkEnd(void)
{
    Ramp(s_Core.inputGain, 0);
    MarkTransferEnd();
}

void Looper_OverdubEnd(void)
{
    Ramp(s_Core.playLayer, kFull);
    Looper_InputOffMarkEnd();
    const int32_t length = Ld(s_Core.loopLength), rec = Ld(s_Recorded);
    // Limited to one pass: 10000 bytes recorded over a loop of 8000 cover all of it, so 8000 is
    // the range to erase.
    s_LastLen = rec < length ? rec : length;
}

// Ends the overdub just as Looper_OverdubEnd does, except that the layer fades out instead of in.
void Looper_OverdubEndMuted(void)
{
    Ramp(s_Core.playLayer, 0);
    Looper_InputOffMarkEnd();
    const int32_t length = Ld(s_Core.loopLength), rec = Ld(s_Recorded);
    s_LastLen = rec < length ? rec : length;
}

void Looper_LayerMute(void)
{
    // Only the play gain changes. The layer's content and the state word stay, so
    // Looper_LayerUnmute can bring it back.
    Ramp(s_Core.playLayer, 0);
}

void Looper_LayerUnmute(void)
{
    Ramp(s_Core.playLayer, kFull);
}

// ---------------------------------------------------------------------------
// Queries

uint32_t Looper_GetFinishFlag(void)
{
    return Ld(s_Finish);
}

uint32_t Looper_GetFirstPass(void)
{
    return Ld(s_FirstPass);
}

int32_t Looper_GetLoopLength(void)
{
    return Ld(s_Core.loopLength);
}

int32_t Looper_GetRecorded(void)
{
    return Ld(s_Recorded);
}

int32_t Looper_GetLoopRead(void)
{
    return Ld(s_Core.loopRead);
}

uint32_t Looper_IsUndone(void)
{
    // Bit 3 set with bit 4 clear: 0x08 gives 1, while 0x18 gives 0.
    return (g_LooperState.load(std::memory_order_acquire) & 0x18u) == 0x08u ? 1u : 0u;
}

uint32_t Looper_GetProgress(void)
{
    const int64_t len = Looper_GetLoopLength();
    if (len <= 0)
        return 0;
    const uint32_t w = g_LooperState.load(std::memory_order_acquire);
    int64_t pos = 0;
    if (RhyLp_IsRecording(w))
        pos = Looper_GetRecorded();
    else if (RhyLp_IsPlaying(w) || RhyLp_IsOverdubbing(w) || RhyLp_IsFinishingOrFading(w))
        pos = Looper_GetLoopRead();
    // A recording can run past the loop length, so the position is limited first: 3000 bytes
    // against a loop of 2000 shows 100, not 150. In the other states the position stays 0.
    pos = std::min(std::max<int64_t>(pos, 0), len);
    return static_cast<uint32_t>(pos * 100 / len);
}

const LooperCore* Looper_GetCore(void)
{
    // Points at the live core, which the hook keeps changing, and not at a snapshot.
    return &s_Core;
}

int32_t Looper_GetFade(void)
{
    return Ld(s_Fade);
}

float Looper_GetGate(void)
{
    return SharedWord_Load(&s_Gate);
}

void Looper_SetRampWait(uint32_t wait)
{
    // Applies to ramps started from now on; those already running were given the earlier value.
    s_RampWait = wait ? 1u : 0u;
}
