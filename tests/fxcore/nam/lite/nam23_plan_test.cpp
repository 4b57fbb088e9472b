// The method-23 plan builder (history streams, output targets and weights of
// the next stage, as frame offsets into the rings they point at), the head
// and the driver's charges to the load measurement.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/namprof.h"
#include "fxcore/nam/lite/nam23.h"

#include "fxcore/nam/nam_test_util.h"

#include "lite_test_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nam_lite_fast {
namespace {

struct Model : litetest::Model
{
    explicit Model(int frames = 64) : litetest::Model(23, frames) {}
};

// Frames of ring the streams start at.
std::vector<long> Streams(const m23::PrefetchPlan& plan, const std::vector<float>& ring)
{
    std::vector<long> out;
    for (int i = 0; i < plan.stream_count; ++i) {
        out.push_back(static_cast<long>(plan.streams[i] - ring.data()) / 3);
    }
    return out;
}

TEST(Nam23Plan, HistoryStreamsOfTheWorkedShapes)
{
    Model model;
    LiteModel& m = model.m;
    struct Row
    {
        const char* what;
        int layer; // the plan's layer: its consumer is layer + 1 (the head after 22)
        int frames;
        std::int32_t pos;
        std::vector<long> streams; // offsets from pos (a position inside the ring)
    };
    const Row rows[] = {
        {"layer 1: one stream", 0, 64, 100, {-15}},
        {"layer 6: five disjoint ranges of 64", 5, 64, 1500, {-1195, -956, -717, -478, -239}},
        {"layer 15: one range of 182 frames in three pieces", 14, 64, 200, {-182, -118, -54}},
        {"head: one stream", 22, 64, 100, {-15}},
        {"16-frame blocks keep the five oldest of twelve pieces", 14, 16, 200, {-182, -166, -150, -134, -118}},
        {"0 frames: no stream", 14, 0, 200, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const bool head = r.layer == 22;
        (head ? m.head_ring_pos : m.layers[r.layer + 1].write_pos) = r.pos;
        m23::PrefetchPlan plan;
        nam23_plan(&m, r.layer, r.frames, &plan);
        std::vector<long> want;
        for (long off : r.streams) {
            want.push_back(r.pos + off);
        }
        EXPECT_EQ(Streams(plan, head ? m.head_ring : m.layers[r.layer + 1].ring), want);
    }
    // A history that wraps: layer 1 at position 5 gives two ranges, the one
    // before the ring's end (running on into the mirror) and [2, 5).
    const std::int32_t N = m.layers[1].ring_length;
    m.layers[1].write_pos = 5;
    m23::PrefetchPlan plan;
    nam23_plan(&m, 0, 64, &plan);
    EXPECT_EQ(Streams(plan, m.layers[1].ring), (std::vector<long>{N - 10, 2}));
}

TEST(Nam23Plan, OutputTargetsAndWeights)
{
    Model model;
    LiteModel& m = model.m;
    auto frame = [](const std::vector<float>& ring, long f) { return const_cast<float*>(ring.data()) + 3 * f; };
    struct Row
    {
        int layer;
        std::int32_t q; // write position of the ring after the consumer
        bool mirror;
        std::int32_t mirror_bytes;
    };
    for (const Row& r : {Row{3, 40, true, 288}, Row{3, 0, true, 768}, Row{3, 63, true, 12}, Row{3, 64, false, 0},
                         Row{20, 40, true, 288}}) {
        SCOPED_TRACE(r.layer);
        SCOPED_TRACE(r.q);
        const bool to_head = r.layer + 2 == 23;
        (to_head ? m.head_ring_pos : m.layers[r.layer + 2].write_pos) = r.q;
        const std::vector<float>& ring = to_head ? m.head_ring : m.layers[r.layer + 2].ring;
        const std::int32_t N = to_head ? m.head_ring_length : m.layers[r.layer + 2].ring_length;
        m23::PrefetchPlan plan;
        nam23_plan(&m, r.layer, 64, &plan);
        EXPECT_EQ(plan.next_out, frame(ring, r.q));
        EXPECT_EQ(plan.next_out_mirror, r.mirror ? frame(ring, r.q + N) : nullptr);
        EXPECT_EQ(plan.next_out_mirror_bytes, r.mirror_bytes);
        EXPECT_EQ(plan.own_out, nullptr);
        EXPECT_EQ(plan.weights, &m.layers[r.layer + 1]);
        EXPECT_EQ(plan.weight_lines, 7); // record and six taps: 448 bytes
    }
    m23::PrefetchPlan plan;
    nam23_plan(&m, 13, 64, &plan); // layer 14, kernel size 15: 880 bytes
    EXPECT_EQ(plan.weight_lines, 14);
    m.layers[1].write_pos = 77;
    nam23_plan(&m, 0, 64, &plan);
    EXPECT_EQ(plan.own_out, frame(m.layers[1].ring, 77));
    // The head: no output targets, the line of its first weight and four lines.
    nam23_plan(&m, 22, 64, &plan);
    EXPECT_EQ(plan.next_out, nullptr);
    EXPECT_EQ(plan.next_out_mirror, nullptr);
    EXPECT_EQ(plan.own_out, nullptr);
    const auto line = reinterpret_cast<std::uintptr_t>(m.head_weights) & ~std::uintptr_t{63};
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plan.weights), line);
    EXPECT_EQ(plan.weight_lines, 4);
}

} // namespace
} // namespace nam_lite_fast

namespace nam_lite_fast {
namespace {

// The head ring filled with values and a valid mirrored tail.
void FillHeadRing(LiteModel& m, std::int32_t N, std::int32_t pos)
{
    ASSERT_GE(m.head_ring.size(), 3 * static_cast<std::size_t>(N + m.buffer_frames()));
    m.head_ring_length = N;
    m.head_ring_mask = N - 1;
    m.head_ring_pos = pos;
    const std::vector<float> v = namtest::RandomVector(3 * static_cast<std::size_t>(N), 5, 1.0f);
    std::copy(v.begin(), v.end(), m.head_ring.begin());
    for (std::int32_t i = 0; i < m.buffer_frames(); ++i) {
        std::copy_n(&m.head_ring[3 * static_cast<std::size_t>(i)], 3, &m.head_ring[3 * static_cast<std::size_t>(N + i)]);
    }
}

// The head formula reading the ring with wrap-around.
std::vector<float> WrappedHead(const LiteModel& m, int frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int t = 0; t < frames; ++t) {
        float acc = m.head_bias;
        for (int k = 0; k < kLiteHeadTaps; ++k) {
            const std::int32_t f = (m.head_ring_pos - frames + t - 15 + k) & m.head_ring_mask;
            const float* c = &m.head_ring[3 * static_cast<std::size_t>(f)];
            float p = c[2] * m.head_weights[3 * k + 2];
            p = std::fma(c[1], m.head_weights[3 * k + 1], p);
            p = std::fma(c[0], m.head_weights[3 * k], p);
            acc = acc + p;
        }
        out[t] = acc * m.head_scale;
    }
    return out;
}

TEST(Nam23Head, SingleTapsAndTheWrappedFormula)
{
    Model model;
    LiteModel& m = model.m;
    FillHeadRing(m, 128, 100);
    m.head_bias = 0.0f;
    m.head_scale = 1.0f;
    std::fill(std::begin(m.head_weights), std::end(m.head_weights), 0.0f);
    std::vector<float> out(64, 7.0f);
    // Only W[15][1]: channel 1 of the same frame.
    m.head_weights[3 * 15 + 1] = 1.0f;
    nam23_head(&m, out.data(), 64);
    for (int t = 0; t < 64; ++t) {
        EXPECT_EQ(out[t], m.head_ring[3 * (100 - 64 + t) + 1]) << t;
    }
    // Only W[0][0]: channel 0 fifteen frames earlier, into the previous block.
    m.head_weights[3 * 15 + 1] = 0.0f;
    m.head_weights[0] = 1.0f;
    nam23_head(&m, out.data(), 64);
    for (int t = 0; t < 64; ++t) {
        EXPECT_EQ(out[t], m.head_ring[3 * (100 - 64 + t - 15)]) << t;
    }
    // 0 or fewer frames write nothing.
    std::fill(out.begin(), out.end(), 7.0f);
    nam23_head(&m, out.data(), 0);
    nam23_head(&m, out.data(), -8);
    EXPECT_EQ(out, std::vector<float>(64, 7.0f));

    const std::vector<float> w = namtest::RandomVector(48, 9, 0.5f);
    std::copy(w.begin(), w.end(), m.head_weights);
    m.head_bias = 0.125f;
    m.head_scale = 0.75f;
    // N 128, M 64, position 10: the block reads across the end through the tail.
    FillHeadRing(m, 128, 10);
    nam23_head(&m, out.data(), 64);
    EXPECT_EQ(out, WrappedHead(m, 64));
}

TEST(Nam23Head, ShortTailTakesTheCopy)
{
    Model model(8);
    LiteModel& m = model.m;
    const std::vector<float> w = namtest::RandomVector(48, 11, 0.5f);
    std::copy(w.begin(), w.end(), m.head_weights);
    FillHeadRing(m, 32, 9); // steps starting at frame 18 need frames 18 to 40: past N + M
    std::vector<float> out(8);
    nam23_head(&m, out.data(), 8);
    EXPECT_EQ(out, WrappedHead(m, 8));
}

} // namespace
} // namespace nam_lite_fast

namespace nam_lite_fast {
namespace {

std::uint64_t g_clock = 0;
std::uint64_t OneTickPerRead()
{
    return ++g_clock;
}

// With a record the driver charges the input stage, each layer's taps slot
// and the head; ring and last stay 0. A 0-frame block keeps the positions
// and leaves out untouched, and every stage still gets its ticks.
TEST(Nam23Drv, ChargesInputLayersAndHead)
{
    Model model;
    LiteModel& m = model.m;
    std::vector<float> in = namtest::RandomVector(64, 4, 0.5f), out(64, 7.0f);
    arch::testing::script_clock(OneTickPerRead, 24000000);
    for (int frames : {64, 0}) {
        SCOPED_TRACE(frames);
        std::int32_t pos[kLiteLayers + 1];
        for (int l = 0; l < kLiteLayers; ++l) {
            pos[l] = m.layers[l].write_pos;
        }
        pos[kLiteLayers] = m.head_ring_pos;
        NamProfBlock b{};
        b.t_prev = arch::tick();
        std::fill(out.begin(), out.end(), 7.0f);
        nam23_drv(&m, in.data(), out.data(), frames, true, &b);
        EXPECT_GT(b.section[kSecInput], 0u);
        EXPECT_GT(b.section[kSecHead], 0u);
        for (int l = 0; l < kLiteLayers; ++l) {
            EXPECT_GT(b.taps[l], 0u) << l;
            EXPECT_EQ(b.ring[l], 0u) << l;
            EXPECT_EQ(b.last[l], 0u) << l;
            EXPECT_EQ(m.layers[l].write_pos, (pos[l] + frames) & m.layers[l].ring_mask) << l;
        }
        EXPECT_EQ(m.head_ring_pos, (pos[kLiteLayers] + frames) & m.head_ring_mask);
        EXPECT_EQ(out == std::vector<float>(64, 7.0f), frames == 0);
    }
    arch::testing::real_clock();
}

} // namespace
} // namespace nam_lite_fast
