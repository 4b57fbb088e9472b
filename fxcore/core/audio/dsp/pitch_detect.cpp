// Zero-crossing pitch detector on the dry input.
#include "fxcore/core/audio/dsp/pitch_detect.h"

#include "fxcore/core/audio/engine/engine.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Measures the period of the dry input by counting samples between zero crossings of a filtered
// copy. Each sample passes two biquads, and a crossing is accepted only when its swing is large
// enough against the last accepted one. Accepted periods, or a no-signal marker after a long gap,
// go into a ring that readers follow through its index. An envelope of the unfiltered input
// decides when a new reference crossing may be taken. PitchDetect_Init picks the coefficients and
// must run before the first block.
struct CoefSet {
    float decay, envB, envA;
    float bq1[5];
    float bq2[5];
    float ratio;
    uint32_t ringStart;
    int32_t timeout;
};

// In the second set bq2 is {1, 0, 0, 0, 0}, which passes its input through, so only bq1 filters
// there.
const CoefSet kSets[2] = {
    {0.999880075f, 0.00784170441f, 0.992158294f,
     {0.00527741294f, 0.0105548259f, 0.00527741294f, 1.78236961f, -0.803479195f},
     {0.00527741294f, 0.0105548259f, 0.00527741294f, 1.78236961f, -0.803479195f},
     0.8f, 0, 2400},
    {0.999880075f, 0.00784170441f, 0.992158294f,
     {0.000669587112f, 0.00133917422f, 0.000669587112f, 1.96261799f, -0.963290751f},
     {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
     0.8f, 0, 2400},
};

struct Biquad {
    float x1, x2, y1, y2;
    // c holds b0, b1, b2, a1, a2; the feedback terms are added, so a1 and a2 carry their sign
    // already turned.
    float Run(const float* c, float x)
    {
        const float y = c[0] * x + c[1] * x1 + c[2] * x2 + c[3] * y1 + c[4] * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

CoefSet s_Set = kSets[0];
float s_Words[16];
float s_Peak, s_LastZ, s_LastSwing;
std::atomic<float> s_Env{0.0f};
uint32_t s_Count;
std::atomic<uint32_t> s_Index{0};
std::atomic<uint32_t> s_Ring[kPitchRingSize];
Biquad s_Bq1, s_Bq2;

void Push(uint32_t v)
{
    const uint32_t i = s_Index.load(std::memory_order_relaxed);
    // The entry is stored before the index is released, so a reader that acquires the index also
    // sees the entry behind it.
    s_Ring[i].store(v, std::memory_order_relaxed);
    s_Index.store((i + 1) % kPitchRingSize, std::memory_order_release);
}

}  // namespace

void PitchDetect_Init(uint32_t machine_type)
{
    s_Set = kSets[machine_type == 1 ? 1 : 0];
    s_Words[0] = s_Set.decay;
    s_Words[1] = s_Set.envB;
    s_Words[2] = s_Set.envA;
    std::memcpy(&s_Words[3], s_Set.bq1, sizeof s_Set.bq1);
    std::memcpy(&s_Words[8], s_Set.bq2, sizeof s_Set.bq2);
    s_Words[13] = s_Set.ratio;
    // Words 14 and 15 take the raw bits of integers, not float values; readers must copy the bits
    // back.
    std::memcpy(&s_Words[14], &s_Set.ringStart, 4);
    std::memcpy(&s_Words[15], &s_Set.timeout, 4);
    PitchDetect_Reset();
}

void PitchDetect_Reset(void)
{
    s_Peak = 0.0f;
    s_Env.store(0.0f, std::memory_order_relaxed);
    s_LastZ = 0.0f;
    s_LastSwing = 0.0f;
    s_Count = 0;
    for (auto& r : s_Ring)
        r.store(0, std::memory_order_relaxed);
    s_Index.store(s_Set.ringStart % kPitchRingSize, std::memory_order_release);
    s_Bq1 = {};
    s_Bq2 = {};
}

void PitchDetect_Process(void)
{
    float env = s_Env.load(std::memory_order_relaxed);
    for (int n = 0; n < 64; ++n) {
        const float x = g_DryBuf[n];
        const float y = s_Bq1.Run(s_Set.bq1, x);
        const float ax = std::fabs(x);
        const float decayed = s_Set.decay * s_Peak;
        // Rises to the input at once and otherwise decays; with 0.99988 per sample it halves in
        // about 5780 samples.
        s_Peak = decayed > ax ? decayed : ax;
        env = s_Set.envB * s_Peak + s_Set.envA * env;
        const float z = s_Bq2.Run(s_Set.bq2, y);

        if ((z < 0.0f && s_LastZ > 0.0f) || (z > 0.0f && s_LastZ < 0.0f)) {
            const float swing = z - s_LastZ;
            const bool same = s_LastSwing != 0.0f && ((swing > 0.0f) == (s_LastSwing > 0.0f));
            if (!same) {
                // A crossing the other way, or the first one, becomes the reference only if 0.8 of
                // its swing exceeds the last: against 0.10 it needs more than 0.125. Nothing is
                // pushed, as no full period lies behind it.
                if (env > 1.0f / 256.0f &&
                    std::fabs(static_cast<double>(swing)) * 0.8 > std::fabs(static_cast<double>(s_LastSwing))) {
                    s_Count = 1;
                    s_LastSwing = swing;
                } else {
                    s_Count += 1;
                }
            } else if (std::fabs(swing) > std::fabs(s_Set.ratio * s_LastSwing)) {
                // Two accepted crossings in the same direction span a full period. The count
                // restarts at 1 on the crossing itself, so crossings 100 samples apart push 100.
                Push(s_Count);
                s_Count = 1;
                s_LastSwing = swing;
            } else {
                s_Count += 1;
            }
        } else {
            s_Count += 1;
        }
        s_LastZ = z;
        // With a timeout of 2400 the marker is pushed at count 2401, and again every 2401 samples
        // while no crossing is accepted. The zero swing lets a crossing of either direction become
        // the next reference.
        if (s_Count > static_cast<uint32_t>(s_Set.timeout)) {
            s_LastSwing = 0.0f;
                    s_Count = 0;
            Push(kPitchNoSignal);
        }
    }
    s_Env.store(env, std::memory_order_relaxed);
}

float PitchDetect_GetEnvelope(void)
{
    return s_Env.load(std::memory_order_relaxed);
}

const uint32_t* PitchDetect_GetRing(void)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<const uint32_t*>(s_Ring);
}

uint32_t PitchDetect_GetRingIndex(void)
{
    return s_Index.load(std::memory_order_acquire);
}

const float* PitchDetect_GetCoefs(void)
{
    return s_Words;
}
