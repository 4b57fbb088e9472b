// Line plans: the first-layer touch list, ring write windows with and without
// the zeroing of whole lines, the plan of the next stage, how the plan kernels
// walk a plan, and the driver's block-start and block-end hints (the sources
// of this test record every hint).
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/lite_method.h"

#include "fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nam_lite_fast {
namespace {

struct Model
{
    std::unique_ptr<nam::DSP> owner = create_model(namtest::RandomVector(1871, 71, 0.3f), 48000.0);
    LiteModel& m = *testing::model_of(owner.get());
    explicit Model(int frames = 64) { owner->set_max_buffer_size(frames); }
};

PrefetchPlan Empty()
{
    PrefetchPlan p;
    std::memset(&p, 0, sizeof p);
    return p;
}

std::uintptr_t U(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// An aligned planar ring: N 128, B 64, stride 256 (1 KiB per plane).
struct alignas(64) PlanarRing
{
    float data[3 * 256] = {};
};

TEST(LitePlan, RingStoreWindows)
{
    static PlanarRing r;
    const std::uintptr_t base = U(r.data);
    struct Row
    {
        const char* what;
        std::int32_t pos;
        int n;
        bool planar;
        bool zero;
        std::vector<std::pair<std::uintptr_t, int>> want; // offset, lines (all store entries)
    };
    const Row rows[] = {
        // Interleaved, no wrap, below B: main window and its mirror part.
        {"interleaved", 10, 64, false, false, {{64, 13}, {1600, 11}}},
        {"interleaved at B", 64, 8, false, false, {{768, 2}}},
        {"interleaved wrap", 120, 16, false, false, {{1408, 4}, {0, 2}}},
        // Planar, wrap: main and wrapped part per plane (also with the zeroing flag).
        {"planar wrap", 124, 8, true, false, {{448, 2}, {1472, 2}, {2496, 2}, {0, 1}, {1024, 1}, {2048, 1}}},
        {"planar wrap zero", 124, 8, true, true, {{448, 2}, {1472, 2}, {2496, 2}, {0, 1}, {1024, 1}, {2048, 1}}},
        // The example: bytes 40 to 295 of each plane; edge lines 0 and 256, mirror part from 552.
        {"zero edges", 10, 64, true, true, {{0, 1}, {256, 1}, {512, 1}, {1024, 1}, {1280, 1}, {1536, 1}, {2048, 1},
                                            {2304, 1}, {2560, 1}}},
        // Line-aligned window: nothing; a window inside one line: that line once.
        {"zero aligned", 80, 16, true, true, {}},
        {"zero one line", 66, 4, true, true, {{256, 1}, {1280, 1}, {2304, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PrefetchPlan plan = Empty();
        const RingTarget t{r.data, 128, row.pos, 64, row.planar ? 256 : 64 + 128 + 8};
        plan_ring_store(row.n, 64, row.planar, row.zero, &plan, &t);
        ASSERT_EQ(plan.count, static_cast<int>(row.want.size()));
        int total = 0;
        for (int e = 0; e < plan.count; ++e) {
            EXPECT_EQ(U(plan.entries[e].addr) - base, row.want[e].first) << e;
            EXPECT_EQ(plan.entries[e].lines, row.want[e].second) << e;
            EXPECT_EQ(plan.entries[e].kind, 1);
            total += row.want[e].second;
        }
        EXPECT_EQ(plan.total_lines, total);
    }
}

TEST(LitePlan, ZeroFullLinesExample)
{
    static PlanarRing r;
#if defined(__aarch64__)
    if (!lite_dc_zva_available()) {
        GTEST_SKIP() << "DC ZVA does not clear 64-byte blocks here";
    }
#endif
    std::fill(std::begin(r.data), std::end(r.data), 1.0f);
    zero_full_lines(r.data, 256, 128, 64, 10, 64);
    for (int c = 0; c < 3; ++c) {
        for (int q = 0; q < 256; ++q) {
            const bool main = q >= 16 && q < 64;        // bytes 64 to 255
            const bool mirror = q >= 144 && q < 192;    // bytes 576 to 767
            EXPECT_EQ(r.data[256 * c + q], main || mirror ? 0.0f : 1.0f) << c << " " << q;
        }
    }
    // A wrapping window is left alone.
    std::fill(std::begin(r.data), std::end(r.data), 1.0f);
    zero_full_lines(r.data, 256, 128, 64, 100, 64);
    EXPECT_EQ(r.data[112], 1.0f);
}

TEST(LitePlan, FirstLayerList)
{
    Model md;
    LiteModel& m = md.m;
    const LiteLayer& L0 = m.layers[0];
    PrefetchPlan plan = Empty();
    plan_first_layer(&m, 64, 64, false, false, false, &plan);
    // Record line, taps, post block, one history run, ring 0 (main + mirror),
    // ring 1 (main + mirror), cond, head_sum.
    ASSERT_EQ(plan.count, 10);
    EXPECT_EQ(plan.entries[0].addr, &L0);
    EXPECT_EQ(plan.entries[0].lines, 1);
    EXPECT_EQ(U(plan.entries[1].addr), U(L0.tap_weights) & ~std::uintptr_t(63)); // line of tap_weights
    EXPECT_EQ(plan.entries[3].addr, reinterpret_cast<const void*>(U(L0.ring.data() + 3 * 0) & ~std::uintptr_t(63)));
    EXPECT_EQ(plan.entries[3].kind, 0); // 5 frames before p = 5: frames 0 to 4
    for (int e = 4; e < 10; ++e) {
        EXPECT_EQ(plan.entries[e].kind, 1) << e;
    }
    EXPECT_EQ(plan.entries[9].addr, reinterpret_cast<const void*>(U(m.head_sum.data()) & ~std::uintptr_t(63)));
    // Planar: three history entries; duplicated weights: taps16 then post_pairs.
    plan = Empty();
    plan_first_layer(&m, 64, 64, true, true, false, &plan);
    EXPECT_EQ(plan.entries[1].addr, L0.taps16);
    EXPECT_EQ(plan.entries[1].lines, 6);
    EXPECT_EQ(plan.entries[2].addr, L0.post_pairs);
    EXPECT_EQ(plan.entries[2].lines, 3);
    EXPECT_EQ(U(plan.entries[4].addr) - U(plan.entries[3].addr) + 64 > 4u * L0.stride, true);
    // A full plan stays at 48 entries.
    plan = Empty();
    for (int i = 0; i < 46; ++i) {
        plan_add_region(&plan, L0.tap_weights, 4, 0);
    }
    plan_first_layer(&m, 64, 64, false, false, false, &plan);
    EXPECT_EQ(plan.count, 48);
}

TEST(LitePlan, NextStagePlans)
{
    Model md;
    LiteModel& m = md.m;
    PrefetchPlan plan = Empty();
    plan_next_stage(&m, 5, 64, false, false, false, &plan); // next layer 6, d 239
    EXPECT_EQ(plan.entries[0].addr, &m.layers[6]);
    EXPECT_EQ(plan.lines_per_step, (plan.total_lines + 7) / 8);
    EXPECT_EQ(plan.cursor_entry, 0);
    // Windows 239 frames apart: five runs.
    int history = 0;
    for (int e = 3; e < plan.count && plan.entries[e].kind == 0; ++e) {
        ++history;
    }
    EXPECT_EQ(history, 5);
    // A history that wraps: next layer 1 (d 3, N 128) at position 5. Lags 15
    // to 6 merge into frames 118 to 132 (through the mirror); lag 3 starts at
    // frame 2 and opens a run of its own.
    m.layers[1].write_pos = 5;
    plan = Empty();
    plan_next_stage(&m, 0, 64, false, false, false, &plan);
    ASSERT_GE(plan.count, 5);
    EXPECT_EQ(plan.entries[3].addr, reinterpret_cast<const void*>(U(m.layers[1].ring.data() + 3 * 118) & ~std::uintptr_t(63)));
    EXPECT_EQ(plan.entries[3].kind, 0);
    EXPECT_EQ(plan.entries[4].addr, reinterpret_cast<const void*>(U(m.layers[1].ring.data() + 3 * 2) & ~std::uintptr_t(63)));
    EXPECT_EQ(plan.entries[4].kind, 0);
    EXPECT_EQ(plan.entries[5].kind, 1);
    // After layer 22: the head weights (4 lines) and one run of 15 frames.
    plan = Empty();
    m.head_ring_pos = 40;
    plan_next_stage(&m, 22, 64, false, false, false, &plan);
    ASSERT_EQ(plan.count, 2);
    EXPECT_EQ(plan.entries[0].lines, 4);
    EXPECT_EQ(plan.entries[1].addr, reinterpret_cast<const void*>(U(m.head_ring.data() + 3 * 25) & ~std::uintptr_t(63)));
    // Frame count 0: no lines per step.
    plan_next_stage(&m, 3, 0, false, false, false, &plan);
    EXPECT_EQ(plan.lines_per_step, 0);
}

TEST(LitePlan, PlanKernelWalk)
{
    Model md;
    LiteModel& m = md.m;
    alignas(64) static char lines[64 * 16];
    PrefetchPlan plan = Empty();
    plan.entries[0] = {lines, 3, 0};
    plan.entries[1] = {lines + 64 * 3, 0, 0}; // no lines: skipped
    plan.entries[2] = {lines + 64 * 4, 4, 1};
    plan.count = 3;
    plan.lines_per_step = 2;
    plan.cursor_entry = 0;
    plan.cursor_line = 1; // resumes mid-entry
    LiteLayer& L = m.layers[2];
    L.write_pos = (L.write_pos + 32) & L.ring_mask;
    RingTarget view{m.layers[3].ring.data(), m.layers[3].ring_length, m.layers[3].write_pos, 64, m.layers[3].stride};
    arch::testing::record_start();
    lite_fused_plan_k6(&m, 2, 32, &view, nullptr, false, nullptr, &plan);
    const auto t = arch::testing::record_take();
    // Step 0: lines 1, 2 of entry 0; step 1: lines 0, 1 of entry 2; step 2: 2, 3; step 3: nothing left.
    const std::uintptr_t want[] = {64, 128, 256, 320, 384, 448};
    ASSERT_EQ(t.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[i].address - U(lines), want[i]) << i;
        EXPECT_EQ(t[i].access, i < 2 ? arch::Access::Load : arch::Access::Store);
        EXPECT_EQ(t[i].level, 1);
    }
    EXPECT_EQ(plan.cursor_entry, 3);
    EXPECT_EQ(plan.cursor_line, 0);
}

TEST(LitePlan, BlockStartAndEndHints)
{
    Model md;
    LiteModel& m = md.m;
    std::vector<float> in = namtest::RandomVector(64, 1), out(64);
    // Class 4 (method 13): layer 0's list into L1 before anything else ...
    PrefetchPlan start = Empty();
    plan_first_layer(&m, 64, 64, false, false, false, &start);
    arch::testing::record_start();
    m.run_block(in.data(), out.data(), 64, 13, nullptr);
    auto t = arch::testing::record_take();
    PrefetchPlan end = Empty();
    plan_first_layer(&m, 64, 64, false, false, false, &end);
    std::size_t i = 0;
    for (int e = 0; e < start.count; ++e) {
        for (int l = 0; l < start.entries[e].lines; ++l, ++i) {
            ASSERT_LT(i, t.size());
            EXPECT_EQ(t[i].address, U(start.entries[e].addr) + 64 * l);
            EXPECT_EQ(t[i].level, 1);
        }
    }
    // ... and, at the end, the next block's list into L2.
    std::size_t j = t.size() - static_cast<std::size_t>(end.total_lines);
    for (int e = 0; e < end.count; ++e) {
        for (int l = 0; l < end.entries[e].lines; ++l, ++j) {
            EXPECT_EQ(t[j].address, U(end.entries[e].addr) + 64 * l);
            EXPECT_EQ(t[j].level, 2);
            EXPECT_EQ(t[j].access, end.entries[e].kind == 0 ? arch::Access::Load : arch::Access::Store);
        }
    }
    // Class 5 (method 18): at most 8 hints at the block start, then the
    // kernels' own, layer 0's first.
    SpreadPlan sp;
    build_spread_plan(&m, 0, 64, false, &sp);
    ASSERT_GT(sp.count, 0);
    arch::testing::record_start();
    m.run_block(in.data(), out.data(), 64, 18, nullptr);
    t = arch::testing::record_take();
    ASSERT_GT(t.size(), 8u);
    EXPECT_EQ(t[8].address, U(sp.ranges[0]));
    EXPECT_EQ(t[0].access, arch::Access::Load); // first line of the first history range
    EXPECT_EQ(t[1].access, arch::Access::Store);
    EXPECT_EQ(t[2].access, arch::Access::Store);
    EXPECT_EQ(t[3].address, U(&m.layers[0]));
    // Class 6 (method 20): no burst; layer 0's kernel hints come first.
    build_spread_plan(&m, 0, 64, false, &sp);
    arch::testing::record_start();
    m.run_block(in.data(), out.data(), 64, 20, nullptr);
    t = arch::testing::record_take();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].address, U(sp.ranges[0]));
    EXPECT_EQ(t[0].access, arch::Access::Load);
}

} // namespace
} // namespace nam_lite_fast
