// The block driver of methods 5 to 22: input conversion into ring 0, the 23
// layer kernels with their records, method 9's mode-2 layers, the timed
// repetitions of the layer benchmark, the head and the output copy.
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/namprof.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

namespace {

// Ring length in frames from which a layer's windows are worth hints, and from which method 9
// takes the separate tap pass. At 12 bytes a frame, 512 frames are 6144 bytes.
constexpr std::int32_t kLargeRing = 512;

// Selects the kernel pair and the kind of prefetch record in RunLayer; several methods can share
// one family.
enum class Family {
    Fused, Ahead, NextL1, NextL2, Plan, Pair, Split, VecNext, VecPlan, VecSpread, Planar,
    Spread, SpreadBranchFree, SpreadOne, SpreadPost64
};

// The family that runs a method's fused layers (methods 23 and 24 would run
// the branch-free members; process sends them to their own driver).
Family FamilyOf(std::uint32_t method, bool planar)
{
    switch (method) {
    case 6:
        return Family::Ahead;
    case 7:
        return Family::NextL1;
    case 8:
        return Family::NextL2;
    case 10:
    case 12:
        return Family::Pair;
    case 11:
        return Family::Split;
    case 13:
        return Family::Plan;
    case 14:
        return Family::VecNext;
    case 15:
        return Family::VecPlan;
    case 16:
    case 17:
        // Without planar rings, methods 16 and 17 run the interleaved plan kernels of method 15.
        return planar ? Family::Planar : Family::VecPlan;
    case 18:
        return Family::Spread;
    case 19:
        return Family::VecSpread;
    case 20:
    case 23:
    case 24:
        return Family::SpreadBranchFree;
    case 21:
        return Family::SpreadOne;
    case 22:
        return Family::SpreadPost64;
    default:
        // Methods 5 and 9 end up here; method 9 differs only in the layers run_block takes out of
        // the fused path.
        return Family::Fused;
    }
}

// Planar rings: pairs of frames, one 2-frame store per plane and its mirror
// store; the whole lines of a window that does not wrap zeroed first when asked.
void ConvertInputPlanar(LiteModel& m, const float* in, int frames, bool zero_lines)
{
    LiteLayer& L = m.layers[0];
    const std::int32_t p = L.write_pos;
    const std::int32_t N = L.ring_length;
    const std::int32_t B = m.buffer_frames();
    const std::int32_t S = L.stride;
    float* ring = L.ring.data();
    if (zero_lines) {
        // Clearing has to come before the stores below, since it would wipe frames already
        // written.
        zero_full_lines(ring, S, N, B, p, frames);
    }
    // Works on whole pairs, so an odd count reads and stores one frame more than asked.
    for (int i = 0; i < frames; i += 2) {
        m.cond[i] = in[i];
        m.cond[i + 1] = in[i + 1];
        std::int32_t q = p + i;
        // One subtraction is enough as long as p + i stays below 2N.
        if (q >= N) {
            q -= N;
        }
        // The first B frames are kept again from N on, so a window may run past the end without
        // wrapping. Elsewhere the second store repeats the first, which avoids a branch. With N =
        // 512 and B = 64, q = 10 goes to 10 and 522, while q = 100 goes to 100 twice.
        const std::int32_t second = q < B ? q + N : q;
        for (int c = 0; c < 3; ++c) {
            float* plane = ring + static_cast<std::ptrdiff_t>(c) * S;
            const float pair[2] = {m.rechannel[c] * in[i], m.rechannel[c] * in[i + 1]};
            std::memcpy(plane + q, pair, sizeof pair);
            std::memcpy(plane + second, pair, sizeof pair);
        }
        // A pair that starts on the last slot puts its second frame at N, the mirror of slot 0,
        // and leaves slot 0 itself stale. Only this pair needs the repair.
        if (p + i == N - 1) {
            mirror2_planar(ring, S, N, B, p + i);
        }
    }
    // The AND wraps correctly only when ring_mask is N - 1 and N is a power of two.
    L.write_pos = (p + frames) & L.ring_mask;
}

void ConvertInput(LiteModel& m, const float* in, int frames, bool zero_lines)
{
    if (m.planar) {
        ConvertInputPlanar(m, in, frames, zero_lines);
        return;
    }
    LiteLayer& L = m.layers[0];
    const std::int32_t p = L.write_pos;
    const std::int32_t N = L.ring_length;
    const std::int32_t B = m.buffer_frames();
    float* ring = L.ring.data();
    // Whole groups of four: in must be readable, and cond writable, up to the next multiple of 4.
    // Each sample becomes three channels through the rechannel gains.
    for (int i = 0; i < frames; i += 4) {
        std::memcpy(m.cond.data() + i, in + i, 4 * sizeof(float));
        float g[12];
        for (int f = 0; f < 4; ++f) {
            for (int c = 0; c < 3; ++c) {
                g[3 * f + c] = m.rechannel[c] * in[i + f];
            }
        }
        std::int32_t q = p + i;
        if (q >= N) {
            q -= N;
        }
        std::memcpy(ring + 3 * static_cast<std::ptrdiff_t>(q), g, sizeof g);
        // Same mirror rule as in the planar form, for 12 floats at once. A group starting at q = B
        // - 1 runs up to frame N + B + 2, so the storage needs that slack if such a start can
        // occur.
        std::memcpy(ring + 3 * static_cast<std::ptrdiff_t>(q < B ? q + N : q), g, sizeof g);
        // True only for the group that crosses the end. With N = 512 and p + i = 510, frames 512
        // and 513 land in the mirrors of slots 0 and 1, which are themselves still old. The first
        // test keeps out later groups, whose q has already wrapped.
        if (p + i < N && p + i + 3 >= N) {
            mirror4(ring, N, B, p + i);
        }
    }
    L.write_pos = (p + frames) & L.ring_mask;
}

} // namespace

// Lists what layer j + 1 will read and where it will write, from ring positions that have not
// moved yet. It must therefore be called before layer j's output advances the next ring. The two
// parts are independent: a small next ring gives no windows, yet store_target can still be set.
void build_next_layer_prefetch(const LiteModel* m, int j, int n, NextLayerPrefetch* out)
{
    out->count = 0;
    out->store_target = nullptr;
    const int L = j + 1;
    // The last layer feeds the head and has no next layer, so the record stays empty.
    if (L > kLiteLayers - 1) {
        return;
    }
    const LiteLayer& next = m->layers[L];
    if (next.ring_length >= kLargeRing) {
        const std::int32_t after = (next.write_pos + n) & next.ring_mask;
        // The newest tap is left out because its window is the very frames layer j is about to
        // write. Kernels of 6 and 15 taps give 5 and 14 windows, below the cap of 16.
        out->count = std::min(next.kernel_size - 1, 16);
        for (int t = 0; t < out->count; ++t) {
            // The n added in after cancels here, so a window starts at write_pos minus the tap's
            // delay. With write_pos 100, 6 taps, dilation 32 and a 512-frame ring, tap 0 gives 100
            // - 160 = -60, masked to 452.
            const std::int32_t q = (after - n - (next.kernel_size - 1 - t) * next.dilation) & next.ring_mask;
            out->windows[t] = next.ring.data() + 3 * static_cast<std::ptrdiff_t>(q);
        }
    }
    // Layer j + 1 writes into the ring of layer j + 2. If j + 1 is the last layer, its target is
    // the head ring, which gets no hint here.
    if (L + 1 <= kLiteLayers - 1 && m->layers[L + 1].ring_length >= kLargeRing) {
        const LiteLayer& ring = m->layers[L + 1];
        out->store_target = const_cast<float*>(ring.ring.data()) + 3 * static_cast<std::ptrdiff_t>(ring.write_pos);
    }
}

namespace {

// One head frame from a window of 23 frames: frame i + t is read by tap t.
template <class Frame>
inline float HeadFrame(const LiteModel* m, const Frame& frame, int i)
{
    const float* w = m->head_weights;
    float acc = m->head_bias;
    for (int t = 0; t < kLiteHeadTaps; ++t) {
        // Channel 2 is multiplied first, then channels 1 and 0 are fused on and the tap is added
        // to the sum. The vector taps below round in this same order, so changing one form alone
        // would make their results drift apart.
        float s = frame(i + t, 2) * w[3 * t + 2];
        s = std::fma(frame(i + t, 1), w[3 * t + 1], s);
        s = std::fma(frame(i + t, 0), w[3 * t], s);
        acc = acc + s;
    }
    // The bias is already in acc, so it is scaled too.
    return m->head_scale * acc;
}

#if defined(__aarch64__)
// Four or two lanes of frames: sum = h2 * w2, then h1 * w1 and h0 * w0 fused.
inline float32x4_t HeadTap4(float32x4_t acc, const float32x4x3_t& h, const float* w)
{
    float32x4_t s = vmulq_n_f32(h.val[2], w[2]);
    s = vfmaq_n_f32(s, h.val[1], w[1]);
    s = vfmaq_n_f32(s, h.val[0], w[0]);
    return vaddq_f32(acc, s);
}

inline float32x2_t HeadTap2(float32x2_t acc, float32x2_t h0, float32x2_t h1, float32x2_t h2, const float* w)
{
    float32x2_t s = vmul_n_f32(h2, w[2]);
    s = vfma_n_f32(s, h1, w[1]);
    s = vfma_n_f32(s, h0, w[0]);
    return vadd_f32(acc, s);
}

// Vector-form weights: each head weight twice in a row.
inline float32x2_t HeadTapPairs(float32x2_t acc, float32x2_t h0, float32x2_t h1, float32x2_t h2, const float* w2)
{
    // With w2 holding w0, w0, w1, w1, w2, w2, each load fills both lanes with one weight; a tap
    // takes 6 floats instead of 3.
    float32x2_t s = vmul_f32(h2, vld1_f32(w2 + 4));
    s = vfma_f32(s, h1, vld1_f32(w2 + 2));
    s = vfma_f32(s, h0, vld1_f32(w2));
    return vadd_f32(acc, s);
}

// Computes 8 head samples from a window of 23 frames. The forms differ in lane width and loads,
// not in the order of operations per sample, and plane matters to the planar form alone.
void HeadGroupVector(const LiteModel* m, HeadForm form, const float* x, std::int32_t plane, float* y)
{
    const float* w = m->head_weights;
    const float32x4_t bias4 = vdupq_n_f32(m->head_bias);
    const float32x2_t bias2 = vdup_n_f32(m->head_bias);
    switch (form) {
    case HeadForm::Quad: {
        // a0 carries samples 0 to 3 and a1 samples 4 to 7. With 16 taps the last load covers
        // frames 19 to 22, the end of the window.
        float32x4_t a0 = bias4, a1 = bias4;
        for (int t = 0; t < kLiteHeadTaps; ++t) {
            a0 = HeadTap4(a0, vld3q_f32(x + 3 * t), w + 3 * t);
            a1 = HeadTap4(a1, vld3q_f32(x + 3 * (t + 4)), w + 3 * t);
        }
        vst1q_f32(y, vmulq_n_f32(a0, m->head_scale));
        vst1q_f32(y + 4, vmulq_n_f32(a1, m->head_scale));
        return;
    }
    case HeadForm::Pairs: {
        float32x2_t a[4] = {bias2, bias2, bias2, bias2};
        for (int t = 0; t < kLiteHeadTaps; ++t) {
            // Accumulator q makes samples 2q and 2q + 1, with a separate two-frame load for each.
            for (int q = 0; q < 4; ++q) {
                const float32x2x3_t h = vld3_f32(x + 3 * (t + 2 * q));
                a[q] = HeadTap2(a[q], h.val[0], h.val[1], h.val[2], w + 3 * t);
            }
        }
        for (int q = 0; q < 4; ++q) {
            vst1_f32(y + 2 * q, vmul_n_f32(a[q], m->head_scale));
        }
        return;
    }
    case HeadForm::Split: {
        float32x2_t a[4] = {bias2, bias2, bias2, bias2};
        for (int t = 0; t < kLiteHeadTaps; ++t) {
            for (int g = 0; g < 2; ++g) {
                // One four-frame load feeds two accumulators, its low half the even one and its
                // high half the odd one. This gives the sums of the pair form with half as many
                // loads.
                const float32x4x3_t h = vld3q_f32(x + 3 * (t + 4 * g));
                a[2 * g] = HeadTap2(a[2 * g], vget_low_f32(h.val[0]), vget_low_f32(h.val[1]), vget_low_f32(h.val[2]),
                                    w + 3 * t);
                a[2 * g + 1] = HeadTap2(a[2 * g + 1], vget_high_f32(h.val[0]), vget_high_f32(h.val[1]),
                                        vget_high_f32(h.val[2]), w + 3 * t);
            }
        }
        for (int q = 0; q < 4; ++q) {
            vst1_f32(y + 2 * q, vmul_n_f32(a[q], m->head_scale));
        }
        return;
    }
    case HeadForm::Planar: {
        float32x2_t a[4] = {bias2, bias2, bias2, bias2};
        for (int t = 0; t < kLiteHeadTaps; ++t) {
            for (int q = 0; q < 4; ++q) {
                // The three channels lie plane floats apart, so the same frame index f serves all
                // of them.
                const int f = t + 2 * q;
                a[q] = HeadTapPairs(a[q], vld1_f32(x + f), vld1_f32(x + plane + f), vld1_f32(x + 2 * plane + f),
                                    m->head_pairs + 6 * t);
            }
        }
        for (int q = 0; q < 4; ++q) {
            vst1_f32(y + 2 * q, vmul_n_f32(a[q], m->head_scale));
        }
        return;
    }
    }
}
#endif

// With kVector false the scalar loop runs on aarch64 as well, which lets the two paths be
// compared. Elsewhere both instances are scalar.
template <bool kVector>
void BlockHead(LiteModel* m, int frames, HeadForm form)
{
    // One past the last frame that can be read without wrapping, the mirrored frames included.
    const std::int32_t limit = m->head_ring_length + m->buffer_frames();
    const bool planar = form == HeadForm::Planar;
    const std::int32_t S = m->head_stride;
    const float* ring = m->head_ring.data();
    float gather[23 * 3];
    // Writes whole groups of 8, so head_out needs room for frames rounded up to a multiple of 8.
    for (int g = 0; g < frames; g += 8) {
        // head_ring_pos already stands after this block, so going back by frames finds its first
        // sample, and 15 more the oldest tap. With position 64, 64 frames and a 512-frame ring,
        // group 0 starts at -15, masked to 497.
        const std::int32_t start = (m->head_ring_pos - frames + g - 15) & m->head_ring_mask;
        // Interleaved: frame q at x + 3q; planar: channel c of frame q at x + c * plane + q.
        const float* x = ring + (planar ? start : 3 * static_cast<std::ptrdiff_t>(start));
        std::int32_t plane = S;
        // A window reaching the limit is copied out with masked indices. With a 512-frame ring and
        // 16 buffer frames the limit is 528: start 505 is read in place, start 506 is gathered.
        if (start + 22 >= limit) {
            for (int q = 0; q < 23; ++q) {
                const std::int32_t f = (start + q) & m->head_ring_mask;
                for (int c = 0; c < 3; ++c) {
                    const float v = planar ? ring[static_cast<std::ptrdiff_t>(c) * S + f] : ring[3 * f + c];
                    gather[planar ? 23 * c + q : 3 * q + c] = v;
                }
            }
            x = gather;
            // The gathered copy packs its channels 23 floats apart, so plane has to change
            // together with x.
            plane = 23;
        }
        float* y = m->head_out.data() + g;
#if defined(__aarch64__)
        if constexpr (kVector) {
            HeadGroupVector(m, form, x, plane, y);
            continue;
        }
#endif
        for (int i = 0; i < 8; ++i) {
            if (planar) {
                y[i] = HeadFrame(m, [&](int q, int c) { return x[c * plane + q]; }, i);
            } else {
                y[i] = HeadFrame(m, [&](int q, int c) { return x[3 * q + c]; }, i);
            }
        }
    }
}

} // namespace

// Must agree with the storage: a planar model needs the planar form whatever the method. The other
// forms all read the same interleaved ring.
HeadForm head_form_of(std::uint32_t method, bool planar)
{
    if (planar) {
        return HeadForm::Planar;
    }
    if (method == 10 || method == 12) {
        return HeadForm::Pairs;
    }
    return method == 11 ? HeadForm::Split : HeadForm::Quad;
}

void lite_block_head(LiteModel* m, int frames, HeadForm form)
{
    BlockHead<true>(m, frames, form);
}

namespace testing {
void block_head_portable(LiteModel* m, int frames, HeadForm form)
{
    BlockHead<false>(m, frames, form);
}
} // namespace testing

namespace {

// One call of the family's kernel for layer j, with the record it reads
// built just before it.
void RunLayer(LiteModel* m, Family family, std::uint32_t method, int j, int frames, const RingTarget* out,
              const RingTarget* head, float* copy, bool duplicated, bool zero_lines, PrefetchPlan* plan)
{
    // Any kernel size other than 15 is run by the 6-tap kernels.
    const bool k15 = m->layers[j].kernel_size == 15;
    const bool first = j == 0;
    NextLayerPrefetch next, far;
    SpreadPlan sp;
    switch (family) {
    case Family::Fused:
    case Family::Ahead: {
        const LiteFusedKernel kernel = family == Family::Ahead ? (k15 ? lite_fused_pf_k15 : lite_fused_pf_k6)
                                                               : (k15 ? lite_fused_k15 : lite_fused_k6);
        kernel(m, j, frames, out, head, first, copy);
        return;
    }
    case Family::NextL1:
    case Family::NextL2: {
        build_next_layer_prefetch(m, j, frames, &next);
        const LiteNextKernel kernel = family == Family::NextL1 ? (k15 ? lite_fused_next_l1_k15 : lite_fused_next_l1_k6)
                                                               : (k15 ? lite_fused_next_l2_k15 : lite_fused_next_l2_k6);
        kernel(m, j, frames, out, head, first, copy, &next);
        return;
    }
    case Family::Plan:
        // The plan is rebuilt for every layer because it depends on the current ring positions.
        plan_next_stage(m, j, frames, m->planar, duplicated, zero_lines, plan);
        (k15 ? lite_fused_plan_k15 : lite_fused_plan_k6)(m, j, frames, out, head, first, copy, plan);
        return;
    case Family::Pair:
    case Family::Split: {
        build_next_layer_prefetch(m, j, frames, &next);
        // Method 12: the list of the layer after the next one, into L2.
        const bool two = method == 12 && j <= kLiteLayers - 2;
        // At j = 21 the call for layer 22 finds no layer after it and returns an empty record. For
        // the last layer far is never filled, so the kernel gets null instead.
        if (two) {
            build_next_layer_prefetch(m, j + 1, frames, &far);
        }
        const LitePairKernel kernel = family == Family::Pair ? (k15 ? lite_pair_next_k15 : lite_pair_next_k6)
                                                             : (k15 ? lite_split_next_k15 : lite_split_next_k6);
        kernel(m, j, frames, out, head, first, &next, two ? &far : nullptr);
        return;
    }
    case Family::VecNext:
        build_next_layer_prefetch(m, j, frames, &next);
        (k15 ? lite_vec_next_k15 : lite_vec_next_k6)(m, j, frames, out, head, first, &next);
        return;
    case Family::VecPlan:
    case Family::Planar:
        plan_next_stage(m, j, frames, m->planar, duplicated, zero_lines, plan);
        if (family == Family::Planar) {
            (k15 ? lite_planar_k15 : lite_planar_k6)(m, j, frames, out, head, first, plan, zero_lines);
        } else {
            (k15 ? lite_vec_plan_k15 : lite_vec_plan_k6)(m, j, frames, out, head, first, plan);
        }
        return;
    case Family::VecSpread:
        build_spread_plan(m, j, frames, true, &sp);
        (k15 ? lite_vec_spread_k15 : lite_vec_spread_k6)(m, j, frames, out, head, first, &sp);
        return;
    case Family::Spread:
    case Family::SpreadBranchFree:
    case Family::SpreadOne:
    case Family::SpreadPost64: {
        build_spread_plan(m, j, frames, false, &sp);
        // SpreadOne keeps this default, one kernel for both tap counts; the other spread families
        // replace it below.
        LiteSpreadKernel kernel = lite_spread_bf_k6k15;
        if (family == Family::Spread) {
            kernel = k15 ? lite_spread_k15 : lite_spread_k6;
        } else if (family == Family::SpreadBranchFree) {
            kernel = k15 ? lite_spread_bf_k15 : lite_spread_bf_k6;
        } else if (family == Family::SpreadPost64) {
            kernel = k15 ? lite_spread_post64_k15 : lite_spread_post64_k6;
        }
        kernel(m, j, frames, out, head, first, copy, &sp);
        return;
    }
    }
}

} // namespace

// Runs one block: input into ring 0, the layers in order, then the head over the head ring. Each
// layer's output ring is the next layer's input ring, so the order is fixed. A null prof turns the
// profiling marks off.
void LiteModel::run_block(const float* in, float* out, int frames, std::uint32_t method, NamProfBlock* prof)
{
    // Methods outside 6 to 24 run as method 5.
    if (method < 6 || method > 24) {
        method = 5;
    }
    const Family family = FamilyOf(method, planar);
    const int cls = method == 5 ? 0 : lite_method_class(method);
    const bool duplicated = method == 14 || method == 15 || method == 16 || method == 17 || method == 19;
    // Line clearing needs all three: planar rings, method 17 and a usable DC ZVA.
    const bool zero_lines = planar && method == 17 && lite_dc_zva_available();
    const std::int32_t M = buffer_frames();
    PrefetchPlan plan;
    // Block start: layer 0's touch list into L1 (class 4), or a short burst
    // from its spread plan (class 5).
    if (cls == 4) {
        plan.count = 0;
        plan.total_lines = 0;
        plan_first_layer(this, frames, M, planar, duplicated, zero_lines, &plan);
        plan_issue_all(plan, 1);
    } else if (cls == 5) {
        SpreadPlan sp;
        // Index -1 makes layer 0 the next layer of the plan.
        build_spread_plan(this, -1, frames, method == 19, &sp);
        // At most 8 hints in all. Record, first range and two store lines can use 4, which leaves
        // at least 4 for weight lines.
        int budget = 8;
        if (sp.next_record) {
            arch::prefetch_load_l1(sp.next_record);
            --budget;
        }
        if (sp.count > 0) {
            arch::prefetch_load_l1(sp.ranges[0]);
            --budget;
        }
        if (sp.store_target) {
            arch::prefetch_store_l1(sp.store_target);
            arch::prefetch_store_l1(reinterpret_cast<const char*>(sp.store_target) + 64);
            budget -= 2;
        }
        for (int i = 0; i < budget && i < sp.weight_lines; ++i) {
            arch::prefetch_load_l1(static_cast<const char*>(sp.weights_start) + 64 * i);
        }
    }
    const bool hybrid = method == 9;
    auto large = [&](int l) { return layers[l].ring_length >= kLargeRing; };

    // True when the ring of the layer about to run already holds this block's input. When false,
    // the frames are still in residual and write_layer_ring must run before any tap reads the
    // ring.
    bool fed;
    // Layer 0 takes the tap pass here, so its input goes to residual instead of the ring. The skip
    // sum is cleared by hand, where the fused kernels are told through first.
    if (hybrid && large(0)) {
        for (int f = 0; f < frames; ++f) {
            cond[f] = in[f];
            for (int c = 0; c < 3; ++c) {
                residual[3 * f + c] = rechannel[c] * in[f];
            }
        }
        std::fill_n(head_sum.data(), 3 * static_cast<std::size_t>(frames), 0.0f);
        fed = false;
    } else {
        ConvertInput(*this, in, frames, zero_lines);
        fed = true;
    }
    if (prof) {
        namprof_mark(prof, &prof->section[kSecInput]);
        namprof_row(prof, prof->pmu_extra[kExtraInput]);
    }

    for (int j = 0; j < kLiteLayers; ++j) {
        LiteLayer& L = layers[j];
        if (hybrid && large(j)) {
            if (!fed) {
                write_layer_ring(this, &L, frames);
            }
            if (prof) {
                namprof_mark(prof, &prof->ring[j]);
            }
            if (L.kernel_size == 15) {
                lite_tap_pass_k15(this, j, cond.data(), frames, prof);
            } else {
                lite_tap_pass_k6(this, j, cond.data(), frames, prof);
            }
            if (prof) {
                namprof_row(prof, prof->pmu_layer[j]);
            }
            // The tap pass does not write the next ring, so the next layer starts by doing so
            // itself.
            fed = false;
            continue;
        }
        // Return from a tap-pass layer to a fused one: the fused kernel reads its taps from the
        // ring, so the pending frames go in first.
        if (!fed) {
            write_layer_ring(this, &L, frames);
            if (prof) {
                namprof_mark(prof, &prof->ring[j]);
            }
        }
        RingTarget view;
        // Points at the position that belongs to view. It is advanced once, after all repetitions,
        // so each repetition writes the same frames to the same place.
        std::int32_t* written_pos;
        std::int32_t written_mask;
        if (j < kLiteLayers - 1) {
            LiteLayer& nx = layers[j + 1];
            view = RingTarget{nx.ring.data(), nx.ring_length, nx.write_pos, M, nx.stride};
            written_pos = &nx.write_pos;
            written_mask = nx.ring_mask;
        } else {
            view = RingTarget{head_ring.data(), head_ring_length, head_ring_pos, M, head_stride};
            written_pos = &head_ring_pos;
            written_mask = head_ring_mask;
        }
        // Exactly one of the two targets is set: the next layer's ring, or the head ring for the
        // last layer.
        const RingTarget* out_view = j < kLiteLayers - 1 ? &view : nullptr;
        const RingTarget* head_view = j < kLiteLayers - 1 ? nullptr : &view;
        // Before a tap-pass layer the kernel also gets residual, because fed will be true and
        // write_layer_ring will be skipped.
        float* copy = hybrid && j < kLiteLayers - 1 && large(j + 1) ? residual.data() : nullptr;
        // bench_repeats must be at least 1, or the timed layer would not run. Layers on the tap
        // pass have left the loop by now and are not timed.
        const int repeats = j == bench_layer_index ? bench_repeats : 1;
        for (int r = 0; r < repeats; ++r) {
            // Each repetition of a timed layer starts from the same skip sum.
            if (repeats > 1) {
                // Saves the skip sum for the full buffer size, not just for frames, since kernels
                // add to it in place and may work in whole groups.
                if (r == 0) {
                    std::memcpy(scratch.data(), head_sum.data(), sizeof(float) * 3 * M);
                } else {
                    std::memcpy(head_sum.data(), scratch.data(), sizeof(float) * 3 * M);
                }
            }
            const std::uint64_t t0 = repeats > 1 ? arch::tick() : 0;
            // The timed span includes building the prefetch record, not the kernel alone.
            RunLayer(this, family, method, j, frames, out_view, head_view, copy, duplicated, zero_lines, &plan);
            if (repeats > 1) {
                const std::uint64_t ticks = arch::tick() - t0;
                // The first run is kept apart from min and sum, as its caches are not yet warmed
                // by a repetition. With 5 repeats, count grows by 4 in each block.
                if (r == 0) {
                    bench_result.first = ticks;
                } else {
                    if (bench_result.count == 0 || ticks < bench_result.min) {
                        bench_result.min = ticks;
                    }
                    bench_result.sum += ticks;
                    bench_result.count += 1;
                }
            }
        }
        *written_pos = (view.pos + frames) & written_mask;
        if (prof) {
            namprof_mark(prof, &prof->taps[j]);
            namprof_row(prof, prof->pmu_layer[j]);
        }
        fed = true;
    }
    // The last layer's tap pass never saw the head target, so the head ring is filled here, before
    // the head reads it.
    if (hybrid && large(kLiteLayers - 1)) {
        write_head_ring(this, frames, 1);
    }
    // Reads backwards from head_ring_pos and so must follow its advance.
    lite_block_head(this, frames, head_form_of(method, planar));
    if (prof) {
        namprof_mark(prof, &prof->section[kSecHead]);
        namprof_row(prof, prof->pmu_extra[kExtraHead]);
    }
    // A negative count would become a huge size in the copy.
    if (frames > 0) {
        std::memcpy(out, head_out.data(), sizeof(float) * frames);
    }
    // Block end: the next block's touch list into L2.
    if (cls == 4) {
        // The same plan object went through the layer calls, so its counts are cleared before
        // reuse. Ring positions have advanced by now, so this list describes the next block,
        // assuming it has as many frames.
        plan.count = 0;
        plan.total_lines = 0;
        plan_first_layer(this, frames, M, planar, duplicated, zero_lines, &plan);
        plan_issue_all(plan, 2);
    }
}

} // namespace nam_lite_fast
