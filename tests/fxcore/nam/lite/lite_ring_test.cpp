// Ring routines: block copies in the three mirror modes, group repairs, the
// layout conversion and the spread plan.
#include "fxcore/nam/lite/lite_model.h"

#include "fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nam_lite_fast {
namespace {

// Checks how blocks of three-channel frames enter the rings, how the copy of a ring's first frames
// behind its end stays equal to them, and what the spread plan derives from ring positions. Tests
// set positions and counters in a model's records by hand, call one routine and compare the result
// with numbers worked out from those positions. Those numbers hold for 64-frame blocks, the size
// Fixture sets by default.
struct Fixture
{
    std::unique_ptr<nam::DSP> owner = testing::make_model(namtest::RandomVector(1871, 3, 0.3f), 48000.0);
    // Refers into the model that owner holds, so owner must stay declared first: members are
    // initialised in declaration order.
    LiteModel& m = *testing::model_of(owner.get());
    explicit Fixture(int frames = 64) { owner->set_max_buffer_size(frames); }
};

float Frame(const float* ring, int q, int c)
{
    return ring[3 * q + c];
}

TEST(LiteRing, HeadCopyWrapsAndRefreshes)
{
    Fixture fx;
    LiteModel& m = fx.m;
    ASSERT_EQ(m.head_ring_length, 128);
    for (int f = 0; f < 64; ++f) {
        for (int c = 0; c < 3; ++c) {
            m.head_sum[3 * f + c] = static_cast<float>(1000 + 10 * f + c);
        }
    }
    // From 100, block frames 0 to 27 fill ring frames 100 to 127 and block frames 28 to 63 go on
    // at ring frames 0 to 35.
    m.head_ring_pos = 100;
    m.mirror_copies = 0;
    write_head_ring(&m, 64, 1);
    const float* r = m.head_ring.data();
    for (int f = 0; f < 64; ++f) {
        const int q = (100 + f) & 127;
        EXPECT_EQ(Frame(r, q, 1), 1000 + 10 * f + 1) << f;
    }
    EXPECT_EQ(Frame(r, 127, 0), 1000 + 270);
    EXPECT_EQ(Frame(r, 0, 0), 1000 + 280);
    EXPECT_EQ(Frame(r, 35, 2), 1000 + 630 + 2);
    EXPECT_EQ(m.mirror_copies, 1u);
    EXPECT_EQ(m.head_ring_pos, 36);
    for (int q = 0; q < 64; ++q) {
        EXPECT_EQ(std::memcmp(r + 3 * (128 + q), r + 3 * q, 12), 0) << q;
    }
}

// In mode 1 the mirror needs a refresh only if the block touches a frame below 64. From 64 it ends
// at 127 and needs none; from 63 it touches one such frame; from 200 it wraps and ends at 7. Mode
// 0 refreshes even from 64, and mode 2 does not even from 10.
TEST(LiteRing, ModeOneRefreshesOnlyBelowTheBlockSize)
{
    Fixture fx;
    LiteLayer& L = fx.m.layers[3]; // d 17: N 256
    ASSERT_EQ(L.ring_length, 256);
    struct Row
    {
        int pos;
        int mode;
        unsigned refreshes;
    };
    for (const Row& r : {Row{64, 1, 0}, Row{63, 1, 1}, Row{200, 1, 1}, Row{64, 0, 1}, Row{10, 2, 0}}) {
        SCOPED_TRACE(r.pos);
        L.write_pos = r.pos;
        fx.m.mirror_copies = 0;
        write_ring_block(&fx.m, L.ring.data(), L.ring_length, &L.write_pos, fx.m.residual.data(), 64, r.mode);
        EXPECT_EQ(fx.m.mirror_copies, r.refreshes);
        EXPECT_EQ(L.write_pos, (r.pos + 64) & 255);
    }
    L.write_pos = 63;
    fx.m.mirror_copies = 0;
    write_layer_ring(&fx.m, &L, 64);
    EXPECT_EQ(fx.m.mirror_copies, 1u);
}

TEST(LiteRing, GroupRepairs)
{
    Fixture fx;
    // A ring of N = 128 frames, a 64-frame mirror and 8 frames more; each float holds its own
    // index, which tells where a copied value came from.
    std::vector<float> ring(3 * (64 + 128 + 8));
    for (std::size_t i = 0; i < ring.size(); ++i) {
        ring[i] = static_cast<float>(i);
    }
    std::vector<float> before = ring;
    // Four frames stored from N - 2: frames N and N + 1 go back to 0 and 1.
    mirror4(ring.data(), 128, 64, 126);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Frame(ring.data(), 0, c), Frame(before.data(), 128, c));
        EXPECT_EQ(Frame(ring.data(), 1, c), Frame(before.data(), 129, c));
    }
    // Undoes the two expected changes, so that the whole-buffer comparison catches a write
    // anywhere else.
    ring[3 * 0] = before[3 * 0];
    ring[3 * 0 + 1] = before[1];
    ring[3 * 0 + 2] = before[2];
    for (int c = 0; c < 3; ++c) {
        ring[3 + c] = before[3 + c];
    }
    EXPECT_EQ(ring, before); // frames N - 2 and N - 1 (at or above B) untouched
    // Two frames from 10: both below B, both copied into the mirror.
    mirror2(ring.data(), 128, 64, 10);
    EXPECT_EQ(Frame(ring.data(), 138, 2), Frame(before.data(), 10, 2));
    EXPECT_EQ(Frame(ring.data(), 139, 0), Frame(before.data(), 11, 0));
    // Planar: every plane.
    const int S = 64 + 128 + 8;
    std::vector<float> planar(3 * S);
    for (std::size_t i = 0; i < planar.size(); ++i) {
        planar[i] = static_cast<float>(i);
    }
    mirror2_planar(planar.data(), S, 128, 64, 127);
    for (int c = 0; c < 3; ++c) {
        // Frame 128 returns to frame 0 within its own plane: for c = 1, the value 328 lands at
        // index 200.
        EXPECT_EQ(planar[c * S + 0], static_cast<float>(c * S + 128));
        EXPECT_EQ(planar[c * S + 127], static_cast<float>(c * S + 127));
    }
}

// The random values also cover the mirrors, so the way back must restore every float and not just
// the first N frames.
TEST(LiteRing, LayoutConversionRoundTrip)
{
    Fixture fx;
    LiteModel& m = fx.m;
    std::uint32_t seed = 1;
    for (LiteLayer& L : m.layers) {
        L.ring = namtest::RandomVector(L.ring.size(), seed++, 1.0f);
    }
    m.head_ring = namtest::RandomVector(m.head_ring.size(), seed++, 1.0f);
    const std::vector<float> ring6 = m.layers[6].ring, head = m.head_ring;
    const float q5c2 = m.layers[6].ring[3 * 5 + 2];
    set_ring_layout(&m, true);
    EXPECT_TRUE(m.planar);
    EXPECT_EQ(m.layers[6].ring[2 * m.layers[6].stride + 5], q5c2);
    const std::vector<float> planar6 = m.layers[6].ring;
    set_ring_layout(&m, true); // already planar: nothing happens
    EXPECT_EQ(m.layers[6].ring, planar6);
    set_ring_layout(&m, false);
    EXPECT_FALSE(m.planar);
    EXPECT_EQ(m.layers[6].ring, ring6);
    EXPECT_EQ(m.head_ring, head);
}

TEST(LiteRing, SpreadPlanForALargeRing)
{
    Fixture fx;
    LiteModel& m = fx.m;
    LiteLayer& next = m.layers[6]; // K 6, d 239, N 2048
    next.write_pos = 1259;
    SpreadPlan plan;
    build_spread_plan(&m, 5, 64, false, &plan);
    ASSERT_EQ(plan.count, 5); // the newest tap (lag 0) is never planned
    // Oldest tap first, at 1259 - 239 * lag: lag 5 gives 64 and lag 1 gives 1020. Each range is 64
    // frames of 12 bytes.
    const int starts[5] = {64, 303, 542, 781, 1020};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(plan.ranges[i], next.ring.data() + 3 * starts[i]) << i;
        EXPECT_EQ(plan.range_bytes[i], 768) << i;
    }
    EXPECT_EQ(plan.weights_start, &next);
    EXPECT_EQ(plan.weight_lines, 7); // geometry line, post block, 6 packed taps
    EXPECT_EQ(plan.lines_per_step, 1);
    EXPECT_EQ(plan.store_target, m.layers[7].ring.data() + 3 * m.layers[7].write_pos);
    EXPECT_EQ(plan.mirror_target, m.layers[7].ring.data() + 3 * (m.layers[7].write_pos + 128));
    // Only the part of the store below frame 64 is mirrored; position 40 would give 12 * 24 = 288
    // bytes.
    EXPECT_EQ(plan.mirror_bytes, 12 * (64 - m.layers[7].write_pos));
    EXPECT_EQ(plan.next_record, nullptr);
    EXPECT_EQ(plan.own_target, nullptr);
    // With the flag set the layer's record is listed separately, so the weights start at
    // post_pairs and take 9 lines instead of 7.
    build_spread_plan(&m, 5, 64, true, &plan);
    EXPECT_EQ(plan.next_record, &next);
    EXPECT_EQ(plan.weights_start, next.post_pairs);
    EXPECT_EQ(plan.weight_lines, 3 + 6);
}

TEST(LiteRing, SpreadPlanOfHeadAndFirstLayer)
{
    Fixture fx;
    LiteModel& m = fx.m;
    m.head_ring_pos = 40;
    SpreadPlan plan;
    build_spread_plan(&m, 22, 64, false, &plan);
    ASSERT_EQ(plan.count, 1);
    // The head looks back 15 frames, so position 40 gives a start of 25 and 15 * 12 = 180 bytes;
    // the block's own frames are left out.
    EXPECT_EQ(plan.ranges[0], m.head_ring.data() + 3 * 25);
    EXPECT_EQ(plan.range_bytes[0], 180);
    EXPECT_EQ(plan.weight_lines, 4);
    EXPECT_EQ(plan.weights_start, static_cast<const void*>(m.rechannel));
    EXPECT_EQ(plan.store_target, nullptr);
    // After layer 0: layer 1's taps, and layer 0's own window in ring 1.
    build_spread_plan(&m, 0, 64, false, &plan);
    EXPECT_EQ(plan.own_target, m.layers[1].ring.data() + 3 * m.layers[1].write_pos);
    EXPECT_EQ(plan.own_bytes, 768);
    // Layer -1 plans for layer 0.
    build_spread_plan(&m, -1, 64, false, &plan);
    EXPECT_EQ(plan.weights_start, &m.layers[0]);
    EXPECT_EQ(plan.store_target, m.layers[1].ring.data() + 3 * m.layers[1].write_pos);
    EXPECT_EQ(plan.own_target, nullptr);
}

} // namespace
} // namespace nam_lite_fast
