// Spread-prefetch members with their own loop shapes: one kernel for both
// kernel sizes (the first K - 6 taps three per pass from a table of start
// addresses) and the members whose post stage runs on two-frame halves. The
// written-out bounded and branch-free members are fused kernels
// (lite_fused.cpp). Also the dummy hint target and the portable switch.
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_lanes2.h"

#include <atomic>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

namespace {

alignas(64) char g_dummy_target[256];
std::atomic<bool> g_portable{false};

constexpr body::Form kSpreadForm{false, false, false, body::Store::Group4};

} // namespace

const char* spread_dummy_target()
{
    return g_dummy_target;
}

namespace testing {
void use_portable_families(bool on)
{
    g_portable.store(on, std::memory_order_relaxed);
}
bool portable_families()
{
    return g_portable.load(std::memory_order_relaxed);
}
} // namespace testing

#if defined(__aarch64__)
namespace lanes4 {

// Tap k of 4 frames into s (4 lanes per channel): the product pair, joined
// to the bias (first tap) or the running sum, then x2 fused in.
inline void Tap(const float* w, const float* x, bool first_tap, const float* bias, float32x4_t* s)
{
    const float32x4x3_t r = vld3q_f32(x);
    for (int o = 0; o < 3; ++o) {
        const float32x4_t pair = vfmaq_n_f32(vmulq_n_f32(r.val[1], w[3 + o]), r.val[0], w[o]);
        const float32x4_t base = first_tap ? vdupq_n_f32(bias[o]) : s[o];
        s[o] = vfmaq_n_f32(vaddq_f32(pair, base), r.val[2], w[6 + o]);
    }
}

// The post stage of 4 frames at t from the conv sums s: skip sums and
// outputs (3 per frame) into skip and y; four lanes, or two-frame halves.
template <bool kHalves>
inline void Post(const LiteLayer& L, const float* cond, const float* hs, int t, bool first, const float32x4_t* s,
                 const float* x, float32x4x3_t* skip, float32x4x3_t* y)
{
    const float32x4x3_t res = vld3q_f32(x);
    const float32x4x3_t prev = first ? float32x4x3_t{} : vld3q_f32(hs + 3 * t);
    float32x4x3_t sk, yo;
    if constexpr (!kHalves) {
        const float32x4_t u = vld1q_f32(cond + t);
        float32x4_t a[3];
        for (int o = 0; o < 3; ++o) {
            const float32x4_t z = vfmaq_n_f32(s[o], u, L.mixin[o]);
            a[o] = vbslq_f32(vcltq_f32(z, vdupq_n_f32(0.0f)), vmulq_n_f32(z, kLiteSlope), z);
            sk.val[o] = first ? a[o] : vaddq_f32(prev.val[o], a[o]);
        }
        for (int o = 0; o < 3; ++o) {
            float32x4_t v = vaddq_f32(vdupq_n_f32(L.b1x1[o]), res.val[o]);
            v = vfmaq_n_f32(v, a[0], L.w1x1[o]);
            v = vfmaq_n_f32(v, a[1], L.w1x1[4 + o]);
            yo.val[o] = vfmaq_n_f32(v, a[2], L.w1x1[8 + o]);
        }
    } else {
        const float32x2_t slope = vdup_n_f32(kLiteSlope);
        float32x2_t a[2][3], skh[2][3], yh[2][3];
        for (int h = 0; h < 2; ++h) {
            const float32x2_t u = vld1_f32(cond + t + 2 * h);
            for (int o = 0; o < 3; ++o) {
                const float32x2_t sh = h ? vget_high_f32(s[o]) : vget_low_f32(s[o]);
                const float32x2_t z = vfma_lane_f32(sh, u, vdup_n_f32(L.mixin[o]), 0);
                a[h][o] = vbsl_f32(vclt_f32(z, vdup_n_f32(0.0f)), vmul_f32(z, slope), z);
                const float32x2_t ph = h ? vget_high_f32(prev.val[o]) : vget_low_f32(prev.val[o]);
                skh[h][o] = first ? a[h][o] : vadd_f32(ph, a[h][o]);
            }
            for (int o = 0; o < 3; ++o) {
                const float32x2_t xh = h ? vget_high_f32(res.val[o]) : vget_low_f32(res.val[o]);
                float32x2_t v = vadd_f32(vdup_n_f32(L.b1x1[o]), xh);
                v = vfma_lane_f32(v, a[h][0], vdup_n_f32(L.w1x1[o]), 0);
                v = vfma_lane_f32(v, a[h][1], vdup_n_f32(L.w1x1[4 + o]), 0);
                yh[h][o] = vfma_lane_f32(v, a[h][2], vdup_n_f32(L.w1x1[8 + o]), 0);
            }
        }
        for (int o = 0; o < 3; ++o) {
            sk.val[o] = vcombine_f32(skh[0][o], skh[1][o]);
            yo.val[o] = vcombine_f32(yh[0][o], yh[1][o]);
        }
    }
    *skip = sk;
    *y = yo;
}

// An iteration's two groups of 4 frames into a ring, st3 .4s each.
inline void StoreGroups(const RingTarget& t, int i, const float32x4x3_t* v)
{
    body::StoreIterationWith(t, kSpreadForm.store, i, [&](std::int32_t w, int f, int) {
        vst3q_f32(t.base + 3 * static_cast<std::ptrdiff_t>(w), v[f / 4]);
    });
}

// The branch-free spread members' vector body: kLooped takes the first K - 6
// taps three per pass from a table of start addresses, kHalves runs the post
// stage on two-frame halves.
template <bool kLooped, bool kHalves>
void Layer(LiteModel* m, int l, int frames, const RingTarget* out, const RingTarget* head, bool first, float* copy,
           const SpreadPlan* sp)
{
    if (frames <= 0 || (!out && !head)) {
        return;
    }
    const LiteLayer& L = m->layers[l];
    const int K = L.kernel_size == 15 ? 15 : 6;
    std::int32_t start[15];
    body::TapStarts(L, K, frames, start);
    const float* taps[15];
    for (int k = 0; k < K; ++k) {
        taps[k] = L.ring.data() + 3 * static_cast<std::ptrdiff_t>(start[k]);
    }
    float* hs = m->head_sum.data();
    const float* cond = m->cond.data();
    for (int i = 0; i < frames / 8; ++i) {
        body::SpreadBranchFree(sp, i);
        float32x4x3_t skip[2], y[2];
        for (int g = 0; g < 2; ++g) {
            const int t = 8 * i + 4 * g;
            float32x4_t s[3];
            int k = 0;
            if constexpr (kLooped) {
                const float* w = L.tap_weights;
                for (; k < K - 6; k += 3, w += 36) {
                    Tap(w, taps[k] + 3 * t, k == 0, L.conv_bias, s);
                    Tap(w + 12, taps[k + 1] + 3 * t, false, L.conv_bias, s);
                    Tap(w + 24, taps[k + 2] + 3 * t, false, L.conv_bias, s);
                }
            }
            for (; k < K; ++k) {
                Tap(L.tap_weights + 12 * k, taps[k] + 3 * t, k == 0, L.conv_bias, s);
            }
            Post<kHalves>(L, cond, hs, t, first, s, taps[K - 1] + 3 * t, &skip[g], &y[g]);
        }
        if (out) {
            vst3q_f32(hs + 24 * i, skip[0]);
            vst3q_f32(hs + 24 * i + 12, skip[1]);
            StoreGroups(*out, i, y);
            if (copy) {
                vst3q_f32(copy + 24 * i, y[0]);
                vst3q_f32(copy + 24 * i + 12, y[1]);
            }
        } else {
            StoreGroups(*head, i, skip);
        }
    }
}

} // namespace lanes4
#endif

namespace {

template <int K, class Vector>
void Spread(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy,
            const SpreadPlan* sp, Vector&& vector)
{
#if defined(__aarch64__)
    if (!testing::portable_families()) {
        vector();
        return;
    }
#else
    (void)vector;
#endif
    body::PortableLayer<K>(m, l, n, out, head, first, copy, kSpreadForm,
                           [&](int i) { body::SpreadBranchFree(sp, i); });
}

} // namespace

void lite_spread_bf_k6k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                          float* copy, const SpreadPlan* sp)
{
    body::ByKernelSize(m, l, [&](auto k) {
        Spread<decltype(k)::value>(m, l, n, out, head, first, copy, sp, [&] {
#if defined(__aarch64__)
            lanes4::Layer<true, false>(m, l, n, out, head, first, copy, sp);
#endif
        });
    });
}

void lite_spread_post64_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                           float* copy, const SpreadPlan* sp)
{
    Spread<6>(m, l, n, out, head, first, copy, sp, [&] {
#if defined(__aarch64__)
        lanes4::Layer<false, true>(m, l, n, out, head, first, copy, sp);
#endif
    });
}

void lite_spread_post64_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                            float* copy, const SpreadPlan* sp)
{
    Spread<15>(m, l, n, out, head, first, copy, sp, [&] {
#if defined(__aarch64__)
        lanes4::Layer<false, true>(m, l, n, out, head, first, copy, sp);
#endif
    });
}

} // namespace nam_lite_fast
