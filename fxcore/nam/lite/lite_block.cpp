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

namespace nam_lite_fast {

namespace {

constexpr std::int32_t kLargeRing = 512;

enum class Family { Fused, Ahead, NextL1, NextL2, Plan };

// The family that runs a method's fused layers. Families that are not built
// yet run as the class-0 members: same values, no hints.
Family FamilyOf(std::uint32_t method)
{
    switch (method) {
    case 6:
        return Family::Ahead;
    case 7:
        return Family::NextL1;
    case 8:
        return Family::NextL2;
    case 13:
        return Family::Plan;
    default:
        return Family::Fused;
    }
}

void ConvertInput(LiteModel& m, const float* in, int frames)
{
    LiteLayer& L = m.layers[0];
    const std::int32_t p = L.write_pos;
    const std::int32_t N = L.ring_length;
    const std::int32_t B = m.buffer_frames();
    float* ring = L.ring.data();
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
        std::memcpy(ring + 3 * static_cast<std::ptrdiff_t>(q < B ? q + N : q), g, sizeof g);
        if (p + i < N && p + i + 3 >= N) {
            mirror4(ring, N, B, p + i);
        }
    }
    L.write_pos = (p + frames) & L.ring_mask;
}

} // namespace

void build_next_layer_prefetch(const LiteModel* m, int j, int n, NextLayerPrefetch* out)
{
    out->count = 0;
    out->store_target = nullptr;
    const int L = j + 1;
    if (L > kLiteLayers - 1) {
        return;
    }
    const LiteLayer& next = m->layers[L];
    if (next.ring_length >= kLargeRing) {
        const std::int32_t after = (next.write_pos + n) & next.ring_mask;
        out->count = std::min(next.kernel_size - 1, 16);
        for (int t = 0; t < out->count; ++t) {
            const std::int32_t q = (after - n - (next.kernel_size - 1 - t) * next.dilation) & next.ring_mask;
            out->windows[t] = next.ring.data() + 3 * static_cast<std::ptrdiff_t>(q);
        }
    }
    if (L + 1 <= kLiteLayers - 1 && m->layers[L + 1].ring_length >= kLargeRing) {
        const LiteLayer& ring = m->layers[L + 1];
        out->store_target = const_cast<float*>(ring.ring.data()) + 3 * static_cast<std::ptrdiff_t>(ring.write_pos);
    }
}

void lite_block_head(LiteModel* m, int frames)
{
    const std::int32_t limit = m->head_ring_length + m->buffer_frames();
    const float* w = m->head_weights;
    float gather[23 * 3];
    for (int g = 0; g < frames; g += 8) {
        const std::int32_t start = (m->head_ring_pos - frames + g - 15) & m->head_ring_mask;
        const float* x = m->head_ring.data() + 3 * static_cast<std::ptrdiff_t>(start);
        if (start + 22 >= limit) {
            for (int q = 0; q < 23; ++q) {
                const float* h =
                    m->head_ring.data() + 3 * static_cast<std::ptrdiff_t>((start + q) & m->head_ring_mask);
                std::memcpy(gather + 3 * q, h, 3 * sizeof(float));
            }
            x = gather;
        }
        for (int i = 0; i < 8; ++i) {
            float acc = m->head_bias;
            for (int t = 0; t < kLiteHeadTaps; ++t) {
                const float* h = x + 3 * (i + t);
                float s = h[2] * w[3 * t + 2];
                s = std::fma(h[1], w[3 * t + 1], s);
                s = std::fma(h[0], w[3 * t], s);
                acc = acc + s;
            }
            m->head_out[g + i] = m->head_scale * acc;
        }
    }
}

void LiteModel::run_block(const float* in, float* out, int frames, std::uint32_t method, NamProfBlock* prof)
{
    if (method < 6 || method > 24) {
        method = 5;
    }
    const Family family = FamilyOf(method);
    const int cls = method == 5 ? 0 : lite_method_class(method);
    const bool duplicated = method == 14 || method == 15 || method == 16 || method == 17 || method == 19;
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
        build_spread_plan(this, -1, frames, method == 19, &sp);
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

    bool fed;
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
        ConvertInput(*this, in, frames);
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
            fed = false;
            continue;
        }
        if (!fed) {
            write_layer_ring(this, &L, frames);
            if (prof) {
                namprof_mark(prof, &prof->ring[j]);
            }
        }
        RingTarget view;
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
        const RingTarget* out_view = j < kLiteLayers - 1 ? &view : nullptr;
        const RingTarget* head_view = j < kLiteLayers - 1 ? nullptr : &view;
        float* copy = hybrid && j < kLiteLayers - 1 && large(j + 1) ? residual.data() : nullptr;
        const int repeats = j == bench_layer_index ? bench_repeats : 1;
        const bool k15 = L.kernel_size == 15;
        for (int r = 0; r < repeats; ++r) {
            // Each repetition of a timed layer starts from the same skip sum.
            if (repeats > 1) {
                if (r == 0) {
                    std::memcpy(scratch.data(), head_sum.data(), sizeof(float) * 3 * frames);
                } else {
                    std::memcpy(head_sum.data(), scratch.data(), sizeof(float) * 3 * frames);
                }
            }
            const std::uint64_t t0 = repeats > 1 ? arch::tick() : 0;
            if (family == Family::Plan) {
                plan_next_stage(this, j, frames, planar, duplicated, zero_lines, &plan);
                (k15 ? lite_fused_plan_k15 : lite_fused_plan_k6)(this, j, frames, out_view, head_view, j == 0, copy,
                                                                  &plan);
            } else if (family == Family::NextL1 || family == Family::NextL2) {
                NextLayerPrefetch next;
                build_next_layer_prefetch(this, j, frames, &next);
                const LiteNextKernel kernel =
                    family == Family::NextL1 ? (k15 ? lite_fused_next_l1_k15 : lite_fused_next_l1_k6)
                                             : (k15 ? lite_fused_next_l2_k15 : lite_fused_next_l2_k6);
                kernel(this, j, frames, out_view, head_view, j == 0, copy, &next);
            } else {
                const LiteFusedKernel kernel = family == Family::Ahead ? (k15 ? lite_fused_pf_k15 : lite_fused_pf_k6)
                                                                       : (k15 ? lite_fused_k15 : lite_fused_k6);
                kernel(this, j, frames, out_view, head_view, j == 0, copy);
            }
            if (repeats > 1) {
                const std::uint64_t ticks = arch::tick() - t0;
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
    if (hybrid && large(kLiteLayers - 1)) {
        write_head_ring(this, frames, 1);
    }
    lite_block_head(this, frames);
    if (prof) {
        namprof_mark(prof, &prof->section[kSecHead]);
        namprof_row(prof, prof->pmu_extra[kExtraHead]);
    }
    if (frames > 0) {
        std::memcpy(out, head_out.data(), sizeof(float) * frames);
    }
    // Block end: the next block's touch list into L2.
    if (cls == 4) {
        plan.count = 0;
        plan.total_lines = 0;
        plan_first_layer(this, frames, M, planar, duplicated, zero_lines, &plan);
        plan_issue_all(plan, 2);
    }
}

} // namespace nam_lite_fast
