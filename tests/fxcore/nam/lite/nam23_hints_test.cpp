// The hints of methods 23 and 24 (the sources of this test record every
// hint): 18 a step in the layer kernels at the plan's targets, absent ones
// on the dummy line; the driver's code warm-up over its sections, and with
// method 24 every warm-up on the dummy line.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/nam23.h"

#include "fxcore/nam/nam_test_util.h"

#include "lite_test_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace nam_lite_fast {
namespace {

using arch::Access;
using arch::Touch;

struct Model : litetest::Model
{
    Model() : litetest::Model(24, 64) {}
};

std::uintptr_t U(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(Nam23Hints, EighteenAStepAtThePlansTargets)
{
    Model model;
    LiteModel& m = model.m;
    const int l = 3; // its consumer, layer 4 (K 6, d 41): one range of 205 frames, four streams
    m.layers[4].write_pos = 500;
    m.layers[5].write_pos = 100; // above M: no mirror target
    m23::PrefetchPlan plan;
    nam23_plan(&m, l, 64, &plan);
    ASSERT_EQ(plan.stream_count, 4);
    const m23::RingCursor next{m.layers[4].ring.data(), m.layers[4].ring_length, m.layers[4].write_pos};
    const std::uintptr_t dummy = U(spread_dummy_target());
    arch::testing::record_start();
    nam23_k6(&m, l, 0, &next, nullptr, 0, &plan);
    EXPECT_TRUE(arch::testing::record_take().empty()); // 0 frames: nothing
    arch::testing::record_start();
    nam23_k6(&m, l, 64, &next, nullptr, 0, &plan);
    const std::vector<Touch> t = arch::testing::record_take();
    ASSERT_EQ(t.size(), 8u * 18);
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(s);
        const Touch* step = &t[18 * s];
        const std::uintptr_t o = 96 * s;
        struct Want
        {
            std::uintptr_t address;
            Access access;
        };
        const std::uintptr_t w = U(plan.weights) + std::min<std::uintptr_t>(128 * s, 64 * (plan.weight_lines - 2));
        const Want want[18] = {
            {w, Access::Load}, {w + 64, Access::Load},
            {dummy, Access::Store}, {dummy, Access::Store}, // own_out: layer 0 only
            {U(plan.next_out) + o, Access::Store}, {U(plan.next_out) + o + 64, Access::Store},
            {dummy, Access::Store}, {dummy, Access::Store}, // no mirror target
            {U(plan.streams[0]) + o, Access::Load}, {U(plan.streams[0]) + o + 64, Access::Load},
            {U(plan.streams[1]) + o, Access::Load}, {U(plan.streams[1]) + o + 64, Access::Load},
            {U(plan.streams[2]) + o, Access::Load}, {U(plan.streams[2]) + o + 64, Access::Load},
            {dummy, Access::Load}, {dummy, Access::Load}, // streams[4] absent
            {U(plan.streams[3]) + o, Access::Load}, {U(plan.streams[3]) + o + 64, Access::Load},
        };
        for (int i = 0; i < 18; ++i) {
            EXPECT_EQ(step[i].address, want[i].address) << i;
            EXPECT_EQ(step[i].access, want[i].access) << i;
            EXPECT_EQ(step[i].level, 1) << i;
        }
    }
    // The K=15 kernel issues 18 a step as well.
    m23::PrefetchPlan p15;
    nam23_plan(&m, 13, 64, &p15);
    const m23::RingCursor next15{m.layers[14].ring.data(), m.layers[14].ring_length, m.layers[14].write_pos};
    arch::testing::record_start();
    nam23_k15(&m, 13, 64, &next15, nullptr, 0, &p15);
    EXPECT_EQ(arch::testing::record_take().size(), 8u * 18);
}

// L2 hints of one block per section: the warm-up schedule of method 23, and
// all on the dummy line under method 24.
TEST(Nam23Hints, CodeWarmUpOverTheSections)
{
    for (int which = 0; which < 4; ++which) {
        const CodeRange r = nam23_section(which);
        EXPECT_GT(r.bytes, 0u) << which;
    }
    Model model;
    LiteModel& m = model.m;
    std::vector<float> in = namtest::RandomVector(64, 3, 0.5f), out(64);
    for (bool warm : {true, false}) {
        SCOPED_TRACE(warm);
        arch::testing::record_start();
        nam23_drv(&m, in.data(), out.data(), 64, warm, nullptr);
        const std::vector<Touch> t = arch::testing::record_take();
        int in_section[4] = {};
        int l2 = 0, l2_dummy = 0, l0_weights = 0;
        const std::uintptr_t dummy = U(spread_dummy_target());
        for (const Touch& x : t) {
            if (x.level == 2) {
                ++l2;
                l2_dummy += x.address == dummy;
                for (int which = 0; which < 4; ++which) {
                    const CodeRange r = nam23_section(which);
                    in_section[which] += x.address >= U(r.start) && x.address < U(r.start) + r.bytes;
                }
            } else if (x.address >= U(&m.layers[0]) && x.address < U(m.layers[0].tap_weights + 72)) {
                ++l0_weights;
            }
        }
        EXPECT_EQ(l2, 64 + 48 + 66 + 22);
        if (warm) {
            EXPECT_EQ(in_section[0], 64);
            EXPECT_EQ(in_section[1], 48);
            EXPECT_EQ(in_section[2], 66);
            EXPECT_EQ(in_section[3], 22);
            EXPECT_EQ(l0_weights, 16);
        } else {
            EXPECT_EQ(l2_dummy, l2);
            EXPECT_EQ(l0_weights, 0);
        }
    }
}

} // namespace
} // namespace nam_lite_fast
