// The hints of methods 25 to 28 (these sources record every hint): 18 a step
// in a2c3_k6/k15 and 20 in a2c3_k6s/k15s at the plan's words; the drivers'
// warm-up schedules over their sections, method 26's on the dummy line; the
// plans as offsets into the rings they point at.
#include "fxcore/nam/lite/lab.h"
#include "fxcore/nam/lite/lite_arch_testing.h"

#include "fxcore/nam/nam_test_util.h"

#include "lite_test_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace nam_lite_fast {
namespace {

using arch::Access;
using arch::Touch;

std::uintptr_t U(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// The address that stands for "no target". Plan words without a stream or output hold it, and so
// do all of method 26's section hints.
const std::uintptr_t kDummy = U(lab_dummy());

// One expected hint. The cache level is left out because every hint of a layer kernel is checked
// against level 1 in the comparing loop.
struct Want
{
    std::uintptr_t address;
    Access access;
};

// A plan with a target of its own for every word, limits small enough to clamp.
struct FakePlan
{
    // One block of 4096 bytes for each word. The largest offset used is 96 * 7 + 64 = 736, so an
    // address built from the wrong word can never equal the expected one.
    alignas(64) unsigned char area[13][4096];
    LabPrefetchPlan plan{};
    FakePlan()
    {
        for (int i = 0; i < 13; ++i) {
            plan.entry[i] = U(area[i]);
        }
        // These three overwrite addresses set by the loop, since the words are byte limits and not
        // targets. All three clamp from step 3 on: 128 * 3 = 384 is above 320 and 256, and 96 * 3
        // = 288 is above 192.
        plan.entry[kLabNextLayerLimit] = 320;
        plan.entry[kLabNextOutMirrorLimit] = 192;
        plan.entry[kLabNextTapsLimit] = 256;
    }
    std::uintptr_t w(int i) const { return static_cast<std::uintptr_t>(plan.entry[i]); }
};

// Calls a kernel directly on a real model's layer, without a driver: layer 14 for K 15 and layer 2
// for K 6, with the layer after it as the consumer.
struct KernelRig
{
    litetest::Model model{26, 64};
    std::vector<const float*> taps;
    LabRingCursor next{};
    explicit KernelRig(int K)
    {
        LiteLayer& L = model.m.layers[K == 15 ? 14 : 2];
        for (int j = 0; j < K; ++j) {
            // Tap K - 1 is the block itself, starting 64 frames before write_pos, and lower j lie
            // further back by one dilation each. The mask brings a negative frame index back into
            // the ring, and the factor 3 turns frames into floats.
            taps.push_back(L.ring.data() + 3 * ((L.write_pos - 64 - (K - 1 - j) * L.dilation) & L.ring_mask));
        }
        LiteLayer& c = model.m.layers[K == 15 ? 15 : 3];
        next = {c.ring.data(), c.ring_length, c.write_pos, 64};
    }
    void run(LabLayerKernel fn, bool wide, const LabPrefetchPlan* plan, int frames)
    {
        // The layer is found again from the number of taps, so it must match the choice made in
        // the constructor.
        LiteLayer& L = model.m.layers[taps.size() == 15 ? 14 : 2];
        fn(taps.data(), L.conv_bias, wide ? L.taps16 : L.tap_weights, model.m.cond.data(), model.m.head_sum.data(),
           &next, nullptr, false, 0.01f, plan, frames);
    }
};

// The step's schedule of each kernel, from the words of plan.
std::vector<Want> Schedule(const FakePlan& f, int which, int s)
{
    // A step is 8 frames of 12 bytes, so ring offsets grow by 96, while parameter offsets grow by
    // two lines, 128. The clamped ones stay on their last pair: at step 3, o is 288, ol 320, om
    // 192 and ot 256.
    const std::uintptr_t o = 96 * s, ol = std::min(128 * s, 320), om = std::min(96 * s, 192),
                         ot = std::min(128 * s, 256);
    // Each target is hinted as a pair, 64 bytes apart, because a 96-byte step is longer than one
    // line.
    auto L2 = [&](std::vector<Want>& v, int word, std::uintptr_t off) {
        v.push_back({f.w(word) + off, Access::Load});
        v.push_back({f.w(word) + off + 64, Access::Load});
    };
    auto S2 = [&](std::vector<Want>& v, int word, std::uintptr_t off) {
        v.push_back({f.w(word) + off, Access::Store});
        v.push_back({f.w(word) + off + 64, Access::Store});
    };
    std::vector<Want> v;
    switch (which) {
    case 0: // a2c3_k6: after taps 0-1, with taps 2-3, after tap 5
        L2(v, 0, o), S2(v, kLabOwnOut, o), L2(v, 3, o), L2(v, 4, o), L2(v, kLabNextLayer, ol);
        S2(v, kLabNextOutMirror, om);
        // Streams 1 and 2 are the only targets whose second line is hinted first. The test
        // compares position by position, so this order is part of what it checks.
        v.push_back({f.w(1) + o + 64, Access::Load});
        v.push_back({f.w(1) + o, Access::Load});
        v.push_back({f.w(2) + o + 64, Access::Load});
        v.push_back({f.w(2) + o, Access::Load});
        S2(v, kLabNextOut, o);
        break;
    case 1: // a2c3_k15: after taps 0-2, after taps 3-6
        // Nine pairs make 18 hints, the same targets as in a2c3_k6 but in another order, with
        // stream 0 last.
        L2(v, 1, o), L2(v, 2, o), S2(v, kLabOwnOut, o), L2(v, 3, o), L2(v, 4, o), S2(v, kLabNextOut, o);
        L2(v, kLabNextLayer, ol), S2(v, kLabNextOutMirror, om), L2(v, 0, o);
        break;
    case 2: // a2c3_k6s: before taps 0, 1, 3, 4
        // Ten pairs make 20 hints. The pair that the 18-hint kernels do not have is kLabNextTaps,
        // the consumer's taps16 weights.
        L2(v, 0, o), L2(v, kLabNextLayer, ol), L2(v, 1, o);
        L2(v, 2, o), S2(v, kLabOwnOut, o);
        L2(v, kLabNextTaps, ot), L2(v, 3, o);
        L2(v, 4, o), S2(v, kLabNextOutMirror, om), S2(v, kLabNextOut, o);
        break;
    default: // a2c3_k15s: before taps 0, 1, 3, 4, 5
        L2(v, 0, o), L2(v, kLabNextLayer, ol), L2(v, 1, o);
        L2(v, 2, o), S2(v, kLabOwnOut, o);
        L2(v, 3, o), L2(v, kLabNextTaps, ot);
        L2(v, 4, o);
        S2(v, kLabNextOutMirror, om), S2(v, kLabNextOut, o);
        break;
    }
    return v;
}

// Runs each kernel once over 64 frames with the recorder on, then cuts the flat record into 8
// steps and compares each with Schedule. The scalar forms are held to the same order as the
// kernels they stand beside.
TEST(LabHints, KernelsIssueTheirScheduleEveryStep)
{
    struct Row
    {
        const char* name;
        LabLayerKernel fn;
        int K;
        bool wide;
        std::size_t per_step;
    };
    const Row rows[] = {{"a2c3_k6", a2c3_k6, 6, false, 18},
                        {"a2c3_k15", a2c3_k15, 15, false, 18},
                        {"a2c3_k6s", a2c3_k6s, 6, true, 20},
                        {"a2c3_k15s", a2c3_k15s, 15, true, 20},
                        {"k6s scalar", testing::a2c3_k6s_scalar, 6, true, 20},
                        {"k15s scalar", testing::a2c3_k15s_scalar, 15, true, 20}};
    auto fake = std::make_unique<FakePlan>();
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        KernelRig rig(row.K);
        arch::testing::record_start();
        // With zero or negative frames not even the first step's hints may be issued.
        rig.run(row.fn, row.wide, &fake->plan, 0);
        rig.run(row.fn, row.wide, &fake->plan, -8);
        EXPECT_TRUE(arch::testing::record_take().empty());
        arch::testing::record_start();
        rig.run(row.fn, row.wide, &fake->plan, 64);
        const std::vector<Touch> t = arch::testing::record_take();
        // 64 frames are 8 steps, so 144 or 160 hints. This has to be an ASSERT, as the loops below
        // index t by step without a check of their own.
        ASSERT_EQ(t.size(), 8 * row.per_step);
        for (int s = 0; s < 8; ++s) {
            SCOPED_TRACE(s);
            // Maps a row to its case in Schedule: K 6 gives 0 or 2 and K 15 gives 1 or 3, the
            // higher one for the wide weights.
            const std::vector<Want> want = Schedule(*fake, row.K == 15 ? 1 + 2 * row.wide : 2 * row.wide, s);
            ASSERT_EQ(want.size(), row.per_step);
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(t[row.per_step * s + i].address, want[i].address) << i;
                EXPECT_EQ(t[row.per_step * s + i].access, want[i].access) << i;
                EXPECT_EQ(t[row.per_step * s + i].level, 1) << i;
            }
        }
    }
}

// The line a warm-up at offset o touches.
std::uintptr_t LineAt(const CodeRange& r, std::size_t o)
{
    // Offsets beyond the range stay on its last line: for 130 bytes last is 128, so offset 192
    // gives 128. The test for zero keeps bytes - 1 from wrapping around, and an empty range always
    // gives its start.
    const std::size_t last = r.bytes == 0 ? 0 : (r.bytes - 1) / 64 * 64;
    return U(r.start) + std::min(o, last);
}

// The range from a up to but not including b. Both must point into the same object, with b not
// below a.
CodeRange Bytes(const void* a, const void* b)
{
    return CodeRange{static_cast<const char*>(a), static_cast<std::size_t>(static_cast<const char*>(b) - static_cast<const char*>(a))};
}

struct DriverRow
{
    int method;
    LabSection drv, k6, k15;
    int window15; // first layer of the K=15 warm-up
};

// Runs each driver on one 64-frame block and takes the record apart in two stages: the first 128
// hints are matched by position, and the rest is split by cache level.
TEST(LabHints, DriversWarmTheirSectionsOnSchedule)
{
    const DriverRow rows[] = {{25, LabSection::DrvLab, LabSection::K6, LabSection::K15, 8},
                              {26, LabSection::DrvLab, LabSection::K6, LabSection::K15, 8},
                              {27, LabSection::DrvLab2, LabSection::K6s, LabSection::K15s, 5},
                              {28, LabSection::DrvLab3, LabSection::K6t, LabSection::K15t, 5}};
    std::vector<float> in = namtest::RandomVector(64, 5, 0.5f), out(64);
    for (const DriverRow& row : rows) {
        SCOPED_TRACE(row.method);
        litetest::Model model(27, 64);
        LiteModel& m = model.m;
        const bool dummy = row.method == 26;
        // An empty range on the dummy line. LineAt turns every offset into that one address, so
        // method 26 goes through the same expectations as method 25 without a branch of its own.
        const CodeRange off{reinterpret_cast<const char*>(lab_dummy()), 0};
        const CodeRange drv = dummy ? off : lab_section(row.drv), k6 = dummy ? off : lab_section(row.k6),
                        k15 = dummy ? off : lab_section(row.k15), head = dummy ? off : lab_section(LabSection::Head);
        const LiteLayer& L0 = m.layers[0];
        // What the input stage warms for layer 0. Methods 25 and 26 use one range, from the start
        // of the layer to the end of six taps of 12 weights (72).
        CodeRange a = Bytes(&L0, L0.tap_weights + 72), b = a;
        if (row.method == 27) {
            a = Bytes(&L0, L0.b1x1 + 4);
        } else if (row.method == 28) {
            a = Bytes(L0.post_pairs, L0.post_pairs + 36);
        }
        // Methods 27 and 28 have a second range, the six taps of 16 weights (96), which takes
        // turns with the first.
        if (row.method >= 27) {
            b = Bytes(L0.taps16, L0.taps16 + 96);
        }
        arch::testing::record_start();
        switch (row.method) {
        case 25:
        case 26:
            // Methods 25 and 26 share this driver, and only the last argument tells them apart.
            a2c3_drv_lab(&m, in.data(), out.data(), 64, row.method == 25);
            break;
        case 27:
            a2c3_drv_lab2(&m, in.data(), out.data(), 64);
            break;
        default:
            a2c3_drv_lab3(&m, in.data(), out.data(), 64);
            break;
        }
        const std::vector<Touch> t = arch::testing::record_take();
        // Input stage: per group 4 driver and 3 K=6 lines into L2, one layer-0 line into L1.
        ASSERT_GE(t.size(), 16u * 8);
        for (int g = 0; g < 16; ++g) {
            SCOPED_TRACE(g);
            const Touch* x = &t[8 * g];
            for (int i = 0; i < 4; ++i) {
                // 16 groups of 256 bytes walk the first 4096 bytes of the driver's section, and
                // the 192-byte groups below walk 3072 bytes of the K=6 section. A shorter section
                // repeats its last line.
                EXPECT_EQ(x[i].address, LineAt(drv, 256 * g + 64 * i));
                EXPECT_EQ(x[i].level, 2);
            }
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(x[4 + i].address, LineAt(k6, 192 * g + 64 * i));
                EXPECT_EQ(x[4 + i].level, 2);
            }
            // With two ranges, even groups take a line from a and odd groups one from b. Group 5,
            // for instance, takes b at 64 * (5 / 2) = 128.
            const std::uintptr_t l0 = row.method <= 26 ? LineAt(a, 64 * g) : LineAt(g % 2 ? b : a, 64 * (g / 2));
            EXPECT_EQ(x[7].address, l0);
            EXPECT_EQ(x[7].level, 1);
        }
        // The layers: 11 K=15 lines a layer in the window, 11 head lines in layers 21 and 22.
        std::vector<std::uintptr_t> l2;
        // Level 2 hints keep their order for the comparison below. The others are only counted, as
        // their addresses are checked in the kernel test: 23 layers * 8 steps * 18 hints is 3312.
        std::size_t l1 = 0;
        for (std::size_t i = 16 * 8; i < t.size(); ++i) {
            if (t[i].level == 2) {
                l2.push_back(t[i].address);
            } else {
                ++l1;
            }
        }
        std::vector<std::uintptr_t> want;
        // 704 is 11 lines, so each layer goes on where the one before stopped: 6 layers and 66
        // lines from layer 8, or 9 layers and 99 lines from layer 5. The window closes at layer
        // 13, just before layer 14 runs with K 15.
        for (int l = row.window15; l <= 13; ++l) {
            for (int k = 0; k < 11; ++k) {
                want.push_back(LineAt(k15, 704 * (l - row.window15) + 64 * k));
            }
        }
        for (int l = 21; l <= 22; ++l) {
            for (int k = 0; k < 11; ++k) {
                want.push_back(LineAt(head, 704 * (l - 21) + 64 * k));
            }
        }
        // Comparing whole vectors also fails on an extra, a missing or a reordered hint.
        EXPECT_EQ(l2, want);
        // The A2 path's kernels of method 28 record nothing; the others 18 or 20 a step.
        EXPECT_EQ(l1, row.method == 28 ? 0u : 23u * 8 * (row.method == 27 ? 20 : 18));
        // The expected list came through LineAt as well, so the addresses are held here against
        // the dummy line directly.
        if (dummy) {
            for (std::uintptr_t x : l2) {
                ASSERT_EQ(x, kDummy);
            }
        }
    }
}

TEST(LabHints, SectionsAreOrderedAndNonEmpty)
{
    for (LabSection s : {LabSection::DrvLab, LabSection::DrvLab2, LabSection::DrvLab3, LabSection::K6,
                         LabSection::K15, LabSection::K6s, LabSection::K15s, LabSection::K6t, LabSection::K15t,
                         LabSection::Head}) {
        SCOPED_TRACE(static_cast<int>(s));
        const CodeRange r = lab_section(s);
        // A real section must not look like the empty range on the dummy line that stands for
        // method 26, or the driver test could not tell methods 25 and 26 apart.
        EXPECT_GT(r.bytes, 0u);
        EXPECT_NE(U(r.start), kDummy);
    }
}

// ---- plans ----

struct Plans : ::testing::Test
{
    litetest::Model model{28, 64};
    LiteModel& m = model.m;
    LabPrefetchPlan plan{};
    // Turns a plan word into a frame index of ring: 180 bytes past the start is frame 15. A word
    // that is not on a 12-byte frame boundary gives -1000000, which matches no expected index.
    long Frame(std::uint64_t word, const std::vector<float>& ring) const
    {
        const long bytes = static_cast<long>(word - U(ring.data()));
        return bytes % 12 == 0 ? bytes / 12 : -1000000;
    }
    // Reads the stream words up to the first dummy, so the used ones must be packed from word 0.
    std::vector<long> Streams(const std::vector<float>& ring) const
    {
        std::vector<long> v;
        for (int i = 0; i < 5 && plan.entry[i] != kDummy; ++i) {
            v.push_back(Frame(plan.entry[i], ring));
        }
        return v;
    }
};

TEST_F(Plans, WorkedShapesAndLimits)
{
    const int pc1 = m.layers[1].write_pos;
    // The plan made for layer 0 looks ahead to layer 1. Five older taps at dilation 3 reach back
    // 15 frames, and at 64 frames a block they merge into one run from pc1 - 15.
    lab_plan(&m, LabDriver::Lab, 0, 64, &plan); // consumer layer 1 (K 6, d 3): one stream
    EXPECT_EQ(Streams(m.layers[1].ring), std::vector<long>{pc1 - 15});
    // Layer 0 writes into layer 1's ring, and the target lies one step of 8 frames, 96 bytes,
    // ahead of the write position.
    EXPECT_EQ(plan.entry[kLabOwnOut], U(m.layers[1].ring.data() + 3 * pc1) + 96);
    EXPECT_EQ(plan.entry[kLabNextLayer], U(&m.layers[1]));
    EXPECT_EQ(plan.entry[kLabNextLayerLimit], 320u);
    EXPECT_EQ(plan.entry[kLabNextTaps], kDummy);
    EXPECT_EQ(plan.entry[kLabNextTapsLimit], 0u);
    lab_plan(&m, LabDriver::Lab2, 0, 64, &plan);
    EXPECT_EQ(plan.entry[kLabNextLayerLimit], 64u);
    EXPECT_EQ(plan.entry[kLabNextTaps], U(m.layers[1].taps16));
    // A limit is the offset of the last pair. Six taps of 16 floats take 384 bytes, so the last
    // two lines start at 256 and 320.
    EXPECT_EQ(plan.entry[kLabNextTapsLimit], 256u);
    lab_plan(&m, LabDriver::Lab3, 0, 64, &plan);
    EXPECT_EQ(plan.entry[kLabNextLayer], U(m.layers[1].post_pairs));
    EXPECT_EQ(plan.entry[kLabNextLayerLimit], 64u);

    // Far enough into the ring that the history of 5 * 239 = 1195 frames does not wrap. At
    // dilation 239 the 64-frame tap blocks do not touch, so each older tap keeps a stream of its
    // own.
    m.layers[6].write_pos = 1400;
    lab_plan(&m, LabDriver::Lab, 5, 64, &plan); // layer 6 (d 239): five of 64
    EXPECT_EQ(Streams(m.layers[6].ring), (std::vector<long>{1400 - 1195, 1400 - 956, 1400 - 717, 1400 - 478, 1400 - 239}));
    EXPECT_EQ(plan.entry[kLabOwnOut], kDummy);

    const int pc15 = m.layers[15].write_pos;
    lab_plan(&m, LabDriver::Lab, 14, 64, &plan); // layer 15 (K 15, d 13): 64, 64, 54
    // The history is 14 * 13 = 182 frames. With a dilation below 64 the taps overlap into one run,
    // which is cut every 64 frames from its oldest end.
    EXPECT_EQ(Streams(m.layers[15].ring), (std::vector<long>{pc15 - 182, pc15 - 118, pc15 - 54}));
    lab_plan(&m, LabDriver::Lab, 13, 64, &plan); // a K=15 consumer
    EXPECT_EQ(plan.entry[kLabNextLayerLimit], 768u);
    lab_plan(&m, LabDriver::Lab2, 13, 64, &plan);
    // Fifteen taps of 16 floats are 960 bytes, so the last pair starts at 960 - 128 = 832.
    EXPECT_EQ(plan.entry[kLabNextTapsLimit], 832u);

    // The head: one stream, its weights' first line, no output targets.
    const int ph = m.head_ring_pos;
    for (LabDriver d : {LabDriver::Lab, LabDriver::Lab2, LabDriver::Lab3}) {
        lab_plan(&m, d, 22, 64, &plan);
        EXPECT_EQ(Streams(m.head_ring), std::vector<long>{ph - 15});
        // The word holds the start of the cache line, as the weights need not begin on one.
        EXPECT_EQ(plan.entry[kLabNextLayer], U(m.head_weights) & ~std::uintptr_t{63});
        EXPECT_EQ(plan.entry[kLabNextLayerLimit], 128u);
        EXPECT_EQ(plan.entry[kLabNextOut], kDummy);
        EXPECT_EQ(plan.entry[kLabNextOutMirror], kDummy);
        EXPECT_EQ(plan.entry[kLabNextOutMirrorLimit], 0u);
        EXPECT_EQ(plan.entry[kLabNextTaps], kDummy);
        EXPECT_EQ(plan.entry[kLabNextTapsLimit], 0u);
    }
    // Layer 21: its consumer's output goes to the head ring.
    lab_plan(&m, LabDriver::Lab, 21, 64, &plan);
    // Layer 22 is the last layer and has no ring after it, so its output target is the head ring
    // at the current position.
    EXPECT_EQ(Frame(plan.entry[kLabNextOut], m.head_ring), ph);
}

TEST_F(Plans, MirrorTargetShortBlocksAndWrappingHistory)
{
    m.layers[2].write_pos = 40;
    lab_plan(&m, LabDriver::Lab, 0, 64, &plan);
    EXPECT_EQ(Frame(plan.entry[kLabNextOut], m.layers[2].ring), 40);
    EXPECT_EQ(Frame(plan.entry[kLabNextOutMirror], m.layers[2].ring), 40 + m.layers[2].ring_length);
    // Frames 40 to 63 lie below the 64 mirrored frames and are written twice. That is 24 frames in
    // three steps, at offsets 0, 96 and 192, so 192 is the last. From position 64 on nothing is
    // mirrored and the target is the dummy.
    EXPECT_EQ(plan.entry[kLabNextOutMirrorLimit], 192u);
    m.layers[2].write_pos = 64;
    lab_plan(&m, LabDriver::Lab, 0, 64, &plan);
    EXPECT_EQ(plan.entry[kLabNextOutMirror], kDummy);
    EXPECT_EQ(plan.entry[kLabNextOutMirrorLimit], 0u);

    // 16-frame blocks: layer 15's [pc - 182, pc) in twelve pieces, the five oldest kept.
    litetest::Model small(28, 16);
    const int pc = small.m.layers[15].write_pos;
    lab_plan(&small.m, LabDriver::Lab, 14, 16, &plan);
    // The five words cover 80 frames, pc - 182 up to pc - 102. The later history gets no stream.
    EXPECT_EQ(Streams(small.m.layers[15].ring), (std::vector<long>{pc - 182, pc - 166, pc - 150, pc - 134, pc - 118}));

    // A consumer history that wraps: two ranges.
    const int N = m.layers[1].ring_length;
    m.layers[1].write_pos = 5;
    lab_plan(&m, LabDriver::Lab, 0, 64, &plan);
    // The older taps start at -10, -7, -4, -1 and 2. The first four wrap to N - 10 up to N - 1 and
    // read on through the mirror past N, so the second range starts at the tap at 2 and not at
    // frame 0.
    EXPECT_EQ(Streams(m.layers[1].ring), (std::vector<long>{N - 10, 2}));
}

} // namespace
} // namespace nam_lite_fast
