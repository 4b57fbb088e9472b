#pragma once
// What the fused kernel families share: their hint strategies (one call per
// 8-frame iteration) and one portable body, parameterised by ring layout,
// skip-sum layout, layer 0's form and the store rule. Every family's vector
// form computes exactly this body's operations in this order.
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/lite_tap_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nam_lite_fast {

namespace body {

inline void LoadPair(const void* a, int level)
{
    const char* p = static_cast<const char*>(a);
    if (level == 1) {
        arch::prefetch_load_l1(p);
        arch::prefetch_load_l1(p + 64);
    } else {
        arch::prefetch_load_l2(p);
        arch::prefetch_load_l2(p + 64);
    }
}

inline void StorePair(const void* a, int level)
{
    const char* p = static_cast<const char*>(a);
    if (level == 1) {
        arch::prefetch_store_l1(p);
        arch::prefetch_store_l1(p + 64);
    } else {
        arch::prefetch_store_l2(p);
        arch::prefetch_store_l2(p + 64);
    }
}

// A next-layer record at one cache level: two lines per window (at most 16),
// then two for the store target.
inline void NextRecordHints(const NextLayerPrefetch* next, int i, int level)
{
    if (!next) {
        return;
    }
    const int count = std::min(next->count, 16);
    for (int j = 0; j < count; ++j) {
        LoadPair(reinterpret_cast<const char*>(next->windows[j]) + 96 * i, level);
    }
    if (next->store_target) {
        StorePair(reinterpret_cast<const char*>(next->store_target) + 96 * i, level);
    }
}

// One step's share of a line plan: lines_per_step lines from the cursor on.
inline void PlanStep(PrefetchPlan* plan)
{
    int budget = plan->lines_per_step;
    int e = plan->cursor_entry;
    int l = plan->cursor_line;
    while (budget > 0 && e < plan->count) {
        const PrefetchPlan::Entry& entry = plan->entries[e];
        const int n = std::min(entry.lines - l, budget);
        for (int q = 0; q < n; ++q) {
            const char* line = static_cast<const char*>(entry.addr) + 64 * (l + q);
            if (entry.kind == 0) {
                arch::prefetch_load_l1(line);
            } else {
                arch::prefetch_store_l1(line);
            }
        }
        l += n;
        budget -= n;
        if (l >= entry.lines) {
            ++e;
            l = 0;
        }
    }
    plan->cursor_entry = e;
    plan->cursor_line = l;
}

// The bounded spread hints of iteration j: each only under its condition.
inline void SpreadBounded(const SpreadPlan* sp, int j)
{
    const std::int32_t o = 96 * j;
    for (int r = 0; r < sp->count && r < 5; ++r) {
        if (o < sp->range_bytes[r]) {
            LoadPair(reinterpret_cast<const char*>(sp->ranges[r]) + o, 1);
        }
    }
    if (j == 0 && sp->next_record) {
        arch::prefetch_load_l1(sp->next_record);
    }
    const int s = sp->lines_per_step;
    for (int line = s * j; s > 0 && line < s * j + s && line < sp->weight_lines; ++line) {
        arch::prefetch_load_l1(static_cast<const char*>(sp->weights_start) + 64 * line);
    }
    if (sp->own_target && o + 96 < sp->own_bytes) {
        const char* own = reinterpret_cast<const char*>(sp->own_target) + o;
        arch::prefetch_store_l1(own + 96);
        arch::prefetch_store_l1(own + 160);
    }
    if (sp->store_target) {
        StorePair(reinterpret_cast<const char*>(sp->store_target) + o, 1);
    }
    if (sp->mirror_target && o < sp->mirror_bytes) {
        StorePair(reinterpret_cast<const char*>(sp->mirror_target) + o, 1);
    }
}

// The branch-free spread hints of iteration j: nine pairs, absent addresses
// aimed at the dummy target.
inline void SpreadBranchFree(const SpreadPlan* sp, int j)
{
    const char* dummy = spread_dummy_target();
    const std::int32_t o = 96 * j;
    for (int r = 0; r < 5; ++r) {
        const char* a = r < sp->count ? reinterpret_cast<const char*>(sp->ranges[r]) : dummy;
        LoadPair(a + o, 1);
    }
    StorePair((sp->own_target ? reinterpret_cast<const char*>(sp->own_target) + 96 : dummy) + o, 1);
    StorePair((sp->store_target ? reinterpret_cast<const char*>(sp->store_target) : dummy) + o, 1);
    const std::int32_t last = 64 * std::max(sp->weight_lines - 2, 0);
    LoadPair(static_cast<const char*>(sp->weights_start) + std::min(128 * j, last), 1);
    if (sp->mirror_target && sp->mirror_bytes > 0) {
        const std::int32_t M = 96 * ((sp->mirror_bytes - 1) / 96);
        StorePair(reinterpret_cast<const char*>(sp->mirror_target) + std::min(o, M), 1);
    } else {
        StorePair(dummy, 1);
    }
}

// How a family writes its output ring (and the head ring in layer 22).
enum class Store {
    Group4,    // groups of 4 with the direct duplicate and mirror4 at once
    Pair,      // pairs, mirror2 at once for the pair at N' - 1
    Iteration, // one decision per 8 frames, pairs, one final mirror2 repair
};

struct Form
{
    bool planar_rings;
    bool planar_sum; // head_sum as three planes of B floats
    bool zero_plus;  // layer 0 stores 0 + z
    Store store;
};

inline float* FrameAt(const RingTarget& t, bool planar, std::int32_t w, int c)
{
    return planar ? t.base + static_cast<std::ptrdiff_t>(c) * t.stride + w : t.base + 3 * static_cast<std::ptrdiff_t>(w) + c;
}

// count frames of src (3 per frame) at position w.
inline void PutFrames(const RingTarget& t, bool planar, std::int32_t w, const float* src, int count)
{
    if (!planar) {
        std::memcpy(FrameAt(t, false, w, 0), src, sizeof(float) * 3 * count);
        return;
    }
    for (int f = 0; f < count; ++f) {
        for (int c = 0; c < 3; ++c) {
            *FrameAt(t, true, w + f, c) = src[3 * f + c];
        }
    }
}

// The 8 frames of iteration i into a ring target by the form's store rule;
// put(w, f, n) writes the iteration's frames f to f + n - 1 at position w.
template <class Put>
inline void StoreIterationWith(const RingTarget& t, Store store, int i, Put&& put)
{
    const std::int32_t N = t.size;
    const std::int32_t u = t.pos + 8 * i;
    auto wrap = [N](std::int32_t q) { return q >= N ? q - N : q; };
    switch (store) {
    case Store::Group4:
        for (int g = 0; g < 2; ++g) {
            const std::int32_t ug = u + 4 * g;
            const std::int32_t w = wrap(ug);
            put(w, 4 * g, 4);
            put(w < t.mirror ? w + N : w, 4 * g, 4);
            if (ug < N && N <= ug + 3) {
                mirror4(t.base, N, t.mirror, ug);
            }
        }
        return;
    case Store::Pair:
        for (int g = 0; g < 4; ++g) {
            const std::int32_t q = u + 2 * g;
            const std::int32_t w = wrap(q);
            put(w, 2 * g, 2);
            if (w < t.mirror) {
                put(w + N, 2 * g, 2);
            }
            if (q == N - 1) {
                mirror2(t.base, N, t.mirror, q);
            }
        }
        return;
    case Store::Iteration:
        if (u < N && N <= u + 7) {
            for (int g = 0; g < 4; ++g) {
                const std::int32_t w = wrap(u + 2 * g);
                put(w, 2 * g, 2);
                put(w < t.mirror ? w + N : w, 2 * g, 2);
            }
        } else {
            const std::int32_t w = wrap(u);
            put(w, 0, 8);
            if (w < t.mirror) {
                put(w + N, 0, 8);
            }
        }
        return;
    }
}

// The same from 8 frames in memory (src, 3 per frame).
inline void StoreIteration(const RingTarget& t, const Form& form, int i, const float* src)
{
    StoreIterationWith(t, form.store, i, [&](std::int32_t w, int f, int n) {
        PutFrames(t, form.planar_rings, w, src + 3 * f, n);
    });
}

// The repair after the last iteration of the Iteration rule: the pair that
// started at N' - 1 put its second frame into the mirror only.
inline void FinalRepair(const RingTarget& t, const Form& form, int frames)
{
    const std::int32_t d = t.size - 1 - t.pos;
    if (form.store != Store::Iteration || d < 0 || d >= frames || d % 2 != 0) {
        return;
    }
    if (form.planar_rings) {
        mirror2_planar(t.base, t.stride, t.size, t.mirror, t.size - 1);
    } else {
        mirror2(t.base, t.size, t.mirror, t.size - 1);
    }
}

// Where tap k of a block of frames starts in the layer's ring (the block's
// input lies before the write position; reads never wrap thanks to the mirror).
inline void TapStarts(const LiteLayer& L, int K, int frames, std::int32_t* start)
{
    const std::int32_t p0 = L.write_pos - frames;
    for (int k = 0; k < K; ++k) {
        start[k] = (p0 - (K - 1 - k) * L.dilation) & L.ring_mask;
    }
}

// One layer over one block, frame by frame: hint(i) opens iteration i.
template <int K, class Hint>
void PortableLayer(LiteModel* m, int l, int frames, const RingTarget* out, const RingTarget* head, bool first,
                   float* linear, const Form& form, Hint&& hint)
{
    if (frames <= 0 || (!out && !head)) {
        return;
    }
    const LiteLayer& L = m->layers[l];
    const float* ring = L.ring.data();
    std::int32_t start[K];
    TapStarts(L, K, frames, start);
    auto x = [&](int k, int t, int c) {
        return form.planar_rings ? ring[static_cast<std::ptrdiff_t>(c) * L.stride + start[k] + t]
                                 : ring[3 * static_cast<std::ptrdiff_t>(start[k] + t) + c];
    };
    const std::int32_t B = m->buffer_frames();
    float* hs = m->head_sum.data();
    auto sum_at = [&](int t, int c) -> float& {
        return form.planar_sum ? hs[static_cast<std::ptrdiff_t>(c) * B + t] : hs[3 * t + c];
    };
    const float* cond = m->cond.data();
    for (int i = 0; i < frames / 8; ++i) {
        hint(i);
        float skip[24], y[24];
        for (int f = 0; f < 8; ++f) {
            const int t = 8 * i + f;
            float s[3];
            for (int k = 0; k < K; ++k) {
                const float* w = L.tap_weights + 12 * k;
                for (int o = 0; o < 3; ++o) {
                    const float pair = std::fma(w[o], x(k, t, 0), w[3 + o] * x(k, t, 1));
                    s[o] = std::fma(w[6 + o], x(k, t, 2), pair + (k == 0 ? L.conv_bias[o] : s[o]));
                }
            }
            float a[3];
            for (int o = 0; o < 3; ++o) {
                a[o] = LiteLeaky(std::fma(L.mixin[o], cond[t], s[o]));
                skip[3 * f + o] = first ? (form.zero_plus ? 0.0f + a[o] : a[o]) : sum_at(t, o) + a[o];
            }
            for (int o = 0; o < 3; ++o) {
                y[3 * f + o] = std::fma(L.w1x1[8 + o], a[2],
                                        std::fma(L.w1x1[4 + o], a[1], std::fma(L.w1x1[o], a[0], L.b1x1[o] + x(K - 1, t, o))));
            }
        }
        if (out) {
            for (int f = 0; f < 8; ++f) {
                for (int c = 0; c < 3; ++c) {
                    sum_at(8 * i + f, c) = skip[3 * f + c];
                }
            }
            StoreIteration(*out, form, i, y);
            if (linear) {
                std::memcpy(linear + 24 * i, y, sizeof y);
            }
        } else if (head) {
            StoreIteration(*head, form, i, skip);
        }
    }
    FinalRepair(out ? *out : *head, form, frames);
}

// Calls body<6> or body<15> by the layer's kernel size.
template <class Body>
void ByKernelSize(const LiteModel* m, int l, Body&& body)
{
    if (m->layers[l].kernel_size == 15) {
        body(std::integral_constant<int, 15>{});
    } else {
        body(std::integral_constant<int, 6>{});
    }
}

} // namespace body

} // namespace nam_lite_fast
