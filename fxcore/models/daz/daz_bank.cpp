// DAZ filter banks: target synthesis on the control side, the morphing
// cascade on the audio thread. Targets pass between them under a per-bank
// sequence counter.
#include "fxcore/models/daz/daz_bank.h"

#include "fxcore/models/daz/biquad_cascade.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/models/biquad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Network inputs, two work vectors and outputs; one caller at a time.
float s_NetIn[kDazKnobs];
// DazPrm_RunNetwork starts its second work vector net->widest floats after the first; with layers
// at most kDazNetOutputs wide both vectors fit.
float s_NetWork[2 * kDazNetOutputs];
float s_NetOut[kDazNetOutputs];

float Sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }
// Above 20 the exact result exceeds x by less than 3e-9, too little for a float of that size to
// show; returning x also keeps exp from overflowing.
float Softplus(float x) { return x <= 20.0f ? std::log1p(std::exp(x)) : x; }

// Raised to lo when below it, else limited to hi.
float Limit(float v, float lo, float hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// first counts sections but count counts floats: first 3 with count 10 writes coef[15] to
// coef[24]. Writers must not overlap, since seq is loaded and then stored, not incremented
// atomically.
void Publish(DazBankTargets* bank, int32_t first, const float* coef, int32_t count)
{
    const uint32_t s = bank->seq.load(std::memory_order_relaxed);
    bank->seq.store(s + 1, std::memory_order_relaxed);
    // Orders the odd count before the coefficients: a reader that picked up a new coefficient
    // finds seq changed at its second look and drops the copy.
    std::atomic_thread_fence(std::memory_order_release);
    for (int32_t i = 0; i < count; ++i)
        std::atomic_ref<float>(bank->coef[first * 5 + i]).store(coef[i], std::memory_order_relaxed);
    bank->seq.store(s + 2, std::memory_order_release);
}

// A whole copy of the first count sections, or false while a writer is busy.
bool Snapshot(const DazBankTargets* bank, float* out, int32_t count)
{
    const uint32_t s1 = bank->seq.load(std::memory_order_acquire);
    if (s1 & 1u)
        return false;
    float* src = const_cast<float*>(bank->coef);
    for (int32_t i = 0; i < count * 5; ++i)
        out[i] = std::atomic_ref<float>(src[i]).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // When seq has moved, out may mix two designs and must not be used.
    return bank->seq.load(std::memory_order_relaxed) == s1;
}

// The limits match the fixed arrays of SynthesizeSet: eight network inputs and four sections of
// five coefficients. A set that fails is skipped and its targets stay as they were.
bool SetUsable(const DazBankSet& set)
{
    if (!set.present || set.srcCount < 1 || set.srcCount > 8 || set.sectionCount < 1 || set.sectionCount > 4)
        return false;
    if (set.firstSection < 0 || set.firstSection + set.sectionCount > kDazBankSections)
        return false;
    for (int32_t j = 0; j < set.srcCount; ++j)
        if (set.src[j] < 0 || set.src[j] >= kDazKnobs)
            return false;
    return true;
}

// The network gives three values per section (frequency, gain, q) and then one overall gain. With
// two sections, o[0..2] and o[3..5] shape them and o[6] is the overall gain.
void SynthesizeSet(const DazBankSet& set, DazBankTargets* bank, const float* knobs, uint32_t changedMask)
{
    if (!SetUsable(set))
        return;
    bool changed = false;
    for (int32_t j = 0; j < set.srcCount; ++j)
        if (changedMask & (1u << (uint32_t(set.src[j]) & 31u)))
            changed = true;
    if (!changed)
        return;
    for (int32_t j = 0; j < set.srcCount; ++j)
        s_NetIn[j] = knobs[set.src[j]];
    DazPrm_RunNetwork(set.network, s_NetIn, s_NetOut, s_NetWork);
    const float* o = s_NetOut;

    float coef[4 * 5];
    const int32_t n = set.sectionCount;
    for (int32_t i = 0; i < n; ++i) {
        const float p0Max = std::min(set.p0Max[i], 24000.0f);
        const float f = set.p0Min[i] + (p0Max - set.p0Min[i]) * Sigmoid(o[3 * i]);
        const float gMax = std::max(std::fabs(set.p1Min), std::fabs(set.p1Max));
        // Scaling by the larger bound and then limiting keeps an output of 0 at 0 dB in a lopsided
        // range: for -12..6 dB a tanh of 0.25 gives 3 dB, and 0.75 gives 9, cut to 6.
        const float g = Limit(std::tanh(o[3 * i + 1]) * gMax, set.p1Min, set.p1Max);
        float q = set.p2Min + Softplus(o[3 * i + 2]);
        // Written as a negated comparison so that a NaN q also becomes p2Min.
        if (!(q >= set.p2Min))
            q = set.p2Min;
        else if (q > set.p2Max)
            q = set.p2Max;
        Biquad_Design(coef + 5 * i, set.kinds[i], f, q, g, 48000.0f);
    }
    const float tMax = std::max(std::fabs(set.tMin), std::fabs(set.tMax));
    const float t = Limit(std::tanh(o[3 * n]) * tMax, set.tMin, set.tMax);
    // Decibels to a linear factor, 10^(t/20): 6 dB gives about 1.995. Only the first section's
    // feed-forward coefficients take it, which scales the whole set once and leaves the poles
    // alone.
    const float gain = std::exp(t * 0.05f * 2.3025851f);
    coef[0] *= gain;
    coef[1] *= gain;
    coef[2] *= gain;
    Publish(bank, set.firstSection, coef, 5 * n);
}

// Poles outside the stability triangle, or anything that is not a number.
bool Unstable(const float* c)
{
    for (int i = 0; i < 5; ++i)
        if (!std::isfinite(c[i]))
            return true;
    // The cascade adds its feedback terms, hence 1 - a2 here: a1 = 1.8 with a2 = -0.9 passes (1.8
    // < 1.9), while a2 = 0.9 fails.
    return !(std::fabs(c[4]) < 0.999999f && std::fabs(c[3]) < 1.0f - c[4]);
}

bool Near(const float* a, const float* b)
{
    for (int i = 0; i < 5; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-7f))
            return false;
    return true;
}

}  // namespace

void DazBank_Synthesize(const DazBankDesc* desc, DazBankTargets* banks, const float* knobs,
                           uint32_t changedMask)
{
    if (!desc || !banks || !knobs)
        return;
    const int32_t groups = std::min(desc->groupCount, kDazBankGroups);
    for (int32_t g = 0; g < groups; ++g) {
        SynthesizeSet(desc->groups[g].pre, &banks[0], knobs, changedMask);
        SynthesizeSet(desc->groups[g].post, &banks[1], knobs, changedMask);
    }
}

void DazBank_ResetTargets(DazBankTargets* bank)
{
    if (!bank)
        return;
    float coef[kDazBankSections * 5];
    for (int32_t i = 0; i < kDazBankSections; ++i)
        Biquad_Reset(coef + 5 * i);
    Publish(bank, 0, coef, kDazBankSections * 5);
}

void DazBank_RunCascade(const DazBankTargets* targets, float* current, float* states, int32_t sectionCount,
                       uint32_t* jump, uint32_t* countdown, float* buffer, int32_t frames, float rate)
{
    if (!targets || !current || !states || !jump || !countdown || !buffer || frames <= 0)
        return;
    // A jump also ends a running morph, so a later change of target starts a fresh countdown.
    const bool jumping = *jump != 0;
    if (jumping)
        *countdown = 0;
    if (sectionCount < 1) {
        if (!jumping && *countdown > 0)
            --*countdown;
        *jump = 0;
        return;
    }
    const int32_t count = std::min(sectionCount, kDazBankSections);
    float target[kDazBankSections * 5];
    if (!Snapshot(targets, target, count)) {
        // A design is being written: this block keeps its coefficients; the
        // morph (or the jump) goes on with the next block.
        BiquadCascade_Run(current, states, count, buffer, frames);
        return;
    }
    int64_t c = *countdown;
    // Sections already on their targets (the usual block) neither move nor
    // start a morph: the walk over them is skipped.
    const bool reached = std::memcmp(target, current, sizeof(float) * 5 * size_t(count)) == 0;
    for (int32_t i = 0; i < count && !reached; ++i) {
        float* cur = current + 5 * i;
        const float* tgt = target + 5 * i;
        // An unstable target is refused even on a jump; the section then goes on with its current
        // coefficients.
        if (jumping && !Unstable(tgt))
            std::copy(tgt, tgt + 5, cur);
        if (Near(cur, tgt)) {
            std::copy(tgt, tgt + 5, cur);
        } else if (!Unstable(tgt)) {
            // The first section found off its target starts the countdown for the whole bank. A
            // rate of 0.26666668 gives int(3.75 + 0.5) = 4 blocks. Targets that change during a
            // morph are reached within the blocks still left.
            if (c < 1) {
                c = 1;
                if (rate > 0.0f)
                    c = std::max<int64_t>(int64_t(std::min(1.0f / rate + 0.5f, 1.0e6f)), 1);
                *countdown = uint32_t(c);
            }
            if (c == 1) {
                std::copy(tgt, tgt + 5, cur);
            } else {
                // Dividing by the blocks left makes equal steps: with c = 4, 3, 2 the section
                // moves 1/4, 1/3 and 1/2 of the remaining way, and c = 1 copies the target
                // exactly.
                for (int k = 0; k < 5; ++k)
                    cur[k] += (tgt[k] - cur[k]) / float(c);
            }
        }
    }
    BiquadCascade_Run(current, states, count, buffer, frames);
    if (c > 0)
        *countdown = uint32_t(c - 1);
    *jump = 0;
}
