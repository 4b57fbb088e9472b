// The block driver against the A2 fast model, method 9's mode-2 layers, the
// driver's head, and the layer benchmark with create_model and set_weights.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "lite_reference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace nam_lite_fast {
namespace {

#if defined(__aarch64__)
constexpr int kLong = 200; // under qemu
#else
// The tests below pass fractions of this as run length: a quarter is 375 here and 50 under qemu, a
// twentieth is 75 and 10. Even the shortest still goes through its list of five block sizes twice.
constexpr int kLong = 1500;
#endif

TEST(LiteBlock, DriverMethodsMatchTheReference)
{
    // One set of weights: the reference runs once, each method on a fresh Lite model.
    constexpr std::uint32_t kSeed = 35;
    litetest::Pair first = litetest::MakePair(kSeed);
    // Short blocks (run as method 2) move the positions through every residue mod 8.
    const litetest::ReferenceRun ref =
        litetest::RecordReference(first, kLong, {64, 64, 3, 64, 8, 5, 64, 56, 1, 64, 7, 64});
    // The recorded run serves every method, so each pair must come from the same seed. The first
    // pair is moved into the method 5 pass and is not touched again; the later passes build their
    // own.
    for (std::uint32_t method = 5; method <= 28; ++method) {
        SCOPED_TRACE(method);
        litetest::Pair p = method == 5 ? std::move(first) : litetest::MakePair(kSeed);
        // The tests expect -1 from this helper for a run that agrees with the reference
        // throughout.
        EXPECT_EQ(litetest::RunAgainstReference(p, ref, [&](int) { return method; }), -1);
    }
}

// DCZID values to run under: here both through the seam; on the instrument's
// build the real register (DC ZVA really clears its block size), which qemu's
// default CPU reports as 512-byte blocks and the cortex-a35 run as 64.
#if defined(__aarch64__)
const std::int64_t kDczid[] = {-1};
#else
// The low four bits give the block size as a power of two of 4-byte words: 4 means 16 words, or 64
// bytes. Bit 4, set in 0x14, prohibits the instruction, so the second value has the same size but
// must be answered with "not available".
const std::int64_t kDczid[] = {0x04, 0x14};
#endif

// Layout changes between blocks: 15 -> 16 -> 15 converts the rings inside
// process, 16 -> 17, and 16 with 60-frame blocks runs as method 2 on
// interleaved rings; 17 with DC ZVA permitted and prohibited.
TEST(LiteBlock, PlanarMethodsAcrossLayoutChanges)
{
    // Indexed with the block number modulo 8, in step with the eight block sizes of the first run
    // below, so each size meets the same method in each round.
    const std::uint32_t cycle[] = {15, 16, 16, 15, 16, 17, 17, 16};
    for (std::int64_t dczid : kDczid) {
        SCOPED_TRACE(dczid);
        arch::testing::script_dczid(dczid);
        // Has to follow the scripting and come before the first question about DC ZVA, so that the
        // answer is worked out again from the value just set and not carried over from the
        // previous pass.
        testing::forget_dc_zva();
        if (dczid >= 0) {
            ASSERT_EQ(lite_dc_zva_available(), dczid == 0x04);
        }
        std::printf("DC ZVA %s\n", lite_dc_zva_available() ? "on" : "off");
        // The mask turns -1 into 255, so the seeds are 64 and 80 for the scripted values and 315
        // for the real register.
        litetest::Pair p = litetest::MakePair(60 + static_cast<std::uint32_t>(dczid & 0xff));
        EXPECT_EQ(litetest::RunAgainstReference(p, kLong / 4, {64, 64, 8, 64, 16, 64, 40, 64},
                                                [&](int b) { return cycle[b % 8]; }),
                  -1);
        // The same pair goes on from the run before, so its rings and positions carry over from
        // one layout to the next. A fresh pair here would lose the conversion of rings that are
        // already in use.
        EXPECT_EQ(litetest::RunAgainstReference(p, 40, {60, 64, 60, 4}, [](int) { return 16u; }), -1);
        EXPECT_EQ(litetest::RunAgainstReference(p, kLong / 4, {64, 64, 8, 24}, [](int) { return 17u; }), -1);
        // The last run used method 17 with block sizes that are multiples of 8, so the rings must
        // have been left planar.
        EXPECT_TRUE(p.model().planar);
    }
    // Both the scripted value and the remembered answer outlive the test, so they are undone here
    // in the same order as they were set.
    arch::testing::script_dczid(-1);
    testing::forget_dc_zva();
}

// The vector forms (aarch64) against the portable forms of every family.
TEST(LiteBlock, PortableFamiliesMatchTheReference)
{
    // A switch for the whole process, turned back off after the loop. The checks in between are
    // EXPECTs, which do not leave the function early, so a mismatch still reaches the reset.
    testing::use_portable_families(true);
    for (std::uint32_t method = 10; method <= 22; ++method) {
        SCOPED_TRACE(method);
        litetest::Pair p = litetest::MakePair(80 + method);
        EXPECT_EQ(litetest::RunAgainstReference(p, kLong / 10, {64, 64, 3, 64, 8, 5, 64, 56},
                                                [&](int) { return method; }),
                  -1);
    }
    testing::use_portable_families(false);
}

TEST(LiteBlock, AfterSplitReadsAndWithLargeFirstRing)
{
    litetest::Pair p = litetest::MakePair(41);
    // Method 3 leaves the mirrors stale; method 5 rebuilds them first.
    EXPECT_EQ(litetest::RunAgainstReference(p, 40, {64}, [](int b) { return b % 2 ? 5u : 3u; }), -1);
    // One copy for each of the 24 rings: the 23 layer rings and the head ring.
    EXPECT_EQ(p.model().mirror_copies, 24u);
    // B = 512: ring 0 has 1024 frames, so method 9 runs layer 0 in mode 2.
    litetest::Pair big = litetest::MakePair(42, 512);
    ASSERT_EQ(big.model().layers[0].ring_length, 1024);
    EXPECT_EQ(litetest::RunAgainstReference(big, kLong / 20, {512, 504, 8, 512, 100}, [](int) { return 9u; }), -1);
}

TEST(LiteBlock, MethodOutsideTheTableRunsAsFive)
{
    // Equal seeds give equal weights, and both models get the same input, so the outputs are
    // compared for exact equality and not within a tolerance.
    litetest::Pair a = litetest::MakePair(43), b = litetest::MakePair(43);
    std::vector<float> in = namtest::RandomVector(64, 1), oa(64), ob(64);
    for (int blk = 0; blk < 5; ++blk) {
        a.model().run_block(in.data(), oa.data(), 64, 30, nullptr);
        b.model().run_block(in.data(), ob.data(), 64, 5, nullptr);
        ASSERT_EQ(oa, ob);
    }
    // 0 frames: nothing moves.
    const std::int32_t pos = a.model().layers[4].write_pos, head = a.model().head_ring_pos;
    // A marker value the model did not produce: if a call with 0 frames wrote to the output, some
    // of the sevens would be gone.
    std::fill(oa.begin(), oa.end(), 7.0f);
    a.model().run_block(in.data(), oa.data(), 0, 5, nullptr);
    EXPECT_EQ(a.model().layers[4].write_pos, pos);
    EXPECT_EQ(a.model().head_ring_pos, head);
    EXPECT_EQ(oa, std::vector<float>(64, 7.0f));
}

// The input conversion of both layouts leaves ring 0 (and its mirror) as if
// each frame had been written on its own, also across the ring's end.
TEST(LiteBlock, InputConversionInBothLayouts)
{
    // The mirror repeats the first 64 frames of the ring. A block at 61 has just frames 61 to 63
    // inside that part, one at 0 has all of its frames there and one at 100 starts beyond it; the
    // positions from 125 up bring in the ring's end.
    for (std::int32_t pos : {0, 61, 125, 126, 127, 100}) {
        SCOPED_TRACE(pos);
        // Both models use the same weight seed, so the rechannel factors read from one also hold
        // for the ring of the other.
        auto a_owner = create_model(namtest::RandomVector(1871, 9, 0.3f), 48000.0);
        auto b_owner = create_model(namtest::RandomVector(1871, 9, 0.3f), 48000.0);
        a_owner->set_max_buffer_size(64);
        b_owner->set_max_buffer_size(64);
        LiteModel& a = *testing::model_of(a_owner.get());
        LiteModel& b = *testing::model_of(b_owner.get());
        std::vector<float> in = namtest::RandomVector(64, 10), out(64);
        // Expected: the frames copied one by one, then a whole mirror refresh.
        std::vector<float> frames(192);
        for (int f = 0; f < 64; ++f) {
            for (int c = 0; c < 3; ++c) {
                frames[3 * f + c] = a.rechannel[c] * in[f];
            }
        }
        // A local copy of the position, which the write advances; the model under test must arrive
        // at the same value. The write position stored in the other model is not involved.
        std::int32_t p = pos;
        write_ring_block(&b, b.layers[0].ring.data(), b.layers[0].ring_length, &p, frames.data(), 64, 0);
        for (bool planar : {false, true}) {
            a.layers[0].write_pos = pos;
            set_ring_layout(&a, planar);
            a.bench_layer_index = 0;
            a.bench_repeats = 0; // only the conversion matters here
            a.run_block(in.data(), out.data(), 64, 5, nullptr);
            // Back to interleaved, because the expected ring is interleaved and the comparison
            // below goes byte by byte.
            set_ring_layout(&a, false);
            EXPECT_EQ(a.layers[0].write_pos, p);
            const int N = a.layers[0].ring_length;
            // The length covers the N ring frames and the 64 mirror frames behind them, at three
            // floats each.
            EXPECT_EQ(std::memcmp(a.layers[0].ring.data(), b.layers[0].ring.data(), sizeof(float) * 3 * (N + 64)), 0)
                << planar;
            // The conditioning signal must be the mono input itself, without the rechannel
            // factors.
            EXPECT_EQ(std::vector<float>(a.cond.begin(), a.cond.end()), in);
        }
    }
}

TEST(LiteBlock, HeadGathersNearTheRingEnd)
{
    auto owner = create_model(namtest::RandomVector(1871, 5, 0.3f), 48000.0);
    owner->set_max_buffer_size(8);
    LiteModel& m = *testing::model_of(owner.get());
    ASSERT_EQ(m.head_ring_length, 32);
    // Ring and mirror are filled with random values and not copied onto each other, so the two
    // heads agree exactly only if they take their frames from the same places.
    m.head_ring = namtest::RandomVector(m.head_ring.size(), 6);
    // The window starts 2 frames before the end: start + 22 reaches past ring and mirror.
    m.head_ring_pos = (30 + 8 + 15) & 31;
    lite_block_head(&m, 8, HeadForm::Quad);
    std::vector<float> want(8);
    lite_head_scalar(&m, want.data(), 8, 0);
    EXPECT_EQ(std::vector<float>(m.head_out.begin(), m.head_out.begin() + 8), want);
    // With zero weights the ring content drops out and (0 + 0.5) * 3 = 1.5 remains. A head that
    // added the bias after scaling would give 0.5.
    std::fill(std::begin(m.head_weights), std::end(m.head_weights), 0.0f);
    m.head_bias = 0.5f;
    m.head_scale = 3.0f;
    lite_block_head(&m, 8, HeadForm::Quad);
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(m.head_out[f], 1.5f);
    }
}

TEST(LiteBlock, HeadFormsAgree)
{
    for (int B : {64, 8}) {
        auto owner = create_model(namtest::RandomVector(1871, 7, 0.3f), 48000.0);
        owner->set_max_buffer_size(B);
        LiteModel& m = *testing::model_of(owner.get());
        // The window starts B + 15 frames before the position. With B = 64 that is before frame 0
        // for 0, 3, 15 and 21, so it wraps; the last two positions sit at the end of the ring.
        for (std::int32_t pos : {0, 3, 15, 21, m.head_ring_length - 1, m.head_ring_length - 9}) {
            SCOPED_TRACE(::testing::Message() << "B " << B << " pos " << pos);
            m.head_ring = namtest::RandomVector(m.head_ring.size(), 8 + pos, 1.0f);
            // Unlike a real run, nothing has kept the mirror up to date here, so the first B
            // frames are copied behind the ring by hand. Forms that read past the end need them
            // there.
            std::memcpy(m.head_ring.data() + 3 * m.head_ring_length, m.head_ring.data(), sizeof(float) * 3 * B);
            m.head_ring_pos = pos;
            std::vector<float> want(B);
            lite_head_scalar(&m, want.data(), B, 0);
            for (HeadForm form : {HeadForm::Quad, HeadForm::Pairs, HeadForm::Split}) {
                // Clears what the form before left, so the call below cannot pass on an old
                // result.
                std::fill(m.head_out.begin(), m.head_out.end(), 0.0f);
                lite_block_head(&m, B, form);
                EXPECT_EQ(m.head_out, want);
                testing::block_head_portable(&m, B, form);
                EXPECT_EQ(m.head_out, want);
            }
            // The conversion comes after the scalar head has produced the expected values from the
            // interleaved ring. It is undone at the end of the pass because the next one fills the
            // ring with interleaved data again.
            set_ring_layout(&m, true);
            lite_block_head(&m, B, HeadForm::Planar);
            EXPECT_EQ(m.head_out, want);
            testing::block_head_portable(&m, B, HeadForm::Planar);
            EXPECT_EQ(m.head_out, want);
            set_ring_layout(&m, false);
        }
    }
    EXPECT_EQ(head_form_of(11, false), HeadForm::Split);
    EXPECT_EQ(head_form_of(12, false), HeadForm::Pairs);
    // The planar flag outranks the method: 11 gives the split form on interleaved rings and the
    // planar form here.
    EXPECT_EQ(head_form_of(11, true), HeadForm::Planar);
    EXPECT_EQ(head_form_of(20, false), HeadForm::Quad);
}

TEST(LiteBench, CreateModelAndSetWeights)
{
    auto model = create_model(namtest::RandomVector(1871, 1), 48000.0);
    EXPECT_EQ(model->prewarm_samples(), 6347);
    EXPECT_THROW(
        {
            try {
                // The valid stream has 1871 weights, so this one is one short and the one in the
                // next check is one too long. The inner catch compares the text and throws again,
                // since the outer macro has to see the exception as well.
                create_model(std::vector<float>(1870), 48000.0);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "LiteModel: weight stream exhausted");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            try {
                create_model(std::vector<float>(1872), 48000.0);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "LiteModel: weight stream has trailing values");
                throw;
            }
        },
        std::runtime_error);
    const std::vector<float> fresh = namtest::RandomVector(1871, 2);
    // A reference to the live model, so it shows the new weights after set_weights without being
    // fetched again.
    const LiteModel& m = *testing::probe(model.get());
    const float before = m.layers[3].raw_bias[1];
    auto other = a2test::Make(a2test::kFamilies[0], fresh);
    EXPECT_FALSE(set_weights(other.get(), fresh.data(), 1871));
    EXPECT_FALSE(set_weights(model.get(), fresh.data(), 1870));
    EXPECT_FALSE(set_weights(model.get(), nullptr, 1871));
    EXPECT_FALSE(set_weights(nullptr, fresh.data(), 1871));
    // The four refused calls must not have written anything, not even part of the stream.
    EXPECT_EQ(m.layers[3].raw_bias[1], before);
    EXPECT_TRUE(set_weights(model.get(), fresh.data(), 1871));
    EXPECT_EQ(m.weights, fresh);
    // The stream holds 3 rechannel weights, then 72 for each of layers 0 to 2, then layer 3's 6 *
    // 3 * 3 = 54 tap weights, then its biases. Bias 1 is therefore at 3 + 216 + 54 + 1 = 274.
    EXPECT_EQ(m.layers[3].raw_bias[1], fresh[3 + 3 * 72 + 54 + 1]);
}

TEST(LiteBench, Refusals)
{
    litetest::Pair p = litetest::MakePair(50);
    auto at60 = create_model(namtest::RandomVector(1871, 1), 48000.0);
    // 60 is not a multiple of 8, and that alone must make the benchmark refuse this model.
    at60->set_max_buffer_size(60);
    auto other = a2test::Make(a2test::kFamilies[0], namtest::RandomVector(1871, 1));
    std::vector<float> in(64, 0.1f);
    LayerBenchResult r;
    struct Row
    {
        const char* what;
        nam::DSP* model;
        int method;
        unsigned layer;
        int repeats;
        const float* input;
        LayerBenchResult* result;
    };
    // Each row departs in one respect from a call that is accepted: method 5, layer 5, 9 repeats
    // on a Lite model with B = 64. A row that passes by mistake thus points at the one check that
    // let it through.
    const Row rows[] = {
        {"null model", nullptr, 5, 5, 9, in.data(), &r},    {"null input", p.lite.get(), 5, 5, 9, nullptr, &r},
        {"null result", p.lite.get(), 5, 5, 9, in.data(), nullptr},
        {"foreign model", other.get(), 5, 5, 9, in.data(), &r},
        {"layer 23", p.lite.get(), 5, 23, 9, in.data(), &r}, {"repeats 1", p.lite.get(), 5, 5, 1, in.data(), &r},
        {"method 4", p.lite.get(), 4, 5, 9, in.data(), &r},  {"method 9", p.lite.get(), 9, 5, 9, in.data(), &r},
        {"method 10", p.lite.get(), 10, 5, 9, in.data(), &r}, {"method 16", p.lite.get(), 16, 5, 9, in.data(), &r},
        {"method 17", p.lite.get(), 17, 5, 9, in.data(), &r}, {"method 23", p.lite.get(), 23, 5, 9, in.data(), &r},
        {"method 29", p.lite.get(), 29, 5, 9, in.data(), &r}, {"method -1", p.lite.get(), -1, 5, 9, in.data(), &r},
        {"B = 60", at60.get(), 5, 5, 9, in.data(), &r},
    };
    const LiteModel& m = p.model();
    const std::vector<float> ring = m.layers[5].ring;
    for (const Row& row : rows) {
        EXPECT_FALSE(bench_layer(row.model, row.method, row.layer, row.repeats, row.input, row.result)) << row.what;
    }
    EXPECT_EQ(m.layers[5].ring, ring);
    // The position is still the one a new model starts from, so no refused call ran a block before
    // it gave up.
    EXPECT_EQ(m.layers[5].write_pos, m.layers[5].history);
    EXPECT_EQ(m.bench_layer_index, -1);
}

TEST(LiteBench, RepeatedLayerAdvancesOnceAndKeepsTheModelRight)
{
    litetest::Pair p = litetest::MakePair(51);
    LiteModel& m = p.model();
    EXPECT_EQ(litetest::RunAgainstReference(p, 10, {64}, [](int) { return 5u; }), -1);
    std::vector<float> in = namtest::RandomVector(64, 3), ref_out(64);
    // Layer 5 writes its output into the ring of layer 6, so that ring's position tells how often
    // the layer's result was taken as final.
    const std::int32_t pos6 = m.layers[6].write_pos;
    LayerBenchResult r;
    ASSERT_TRUE(bench_layer(p.lite.get(), 5, 5, 9, in.data(), &r));
    // Nine repetitions give eight counted times, which is also why a single repetition is refused
    // above.
    EXPECT_EQ(r.count, 8);
    EXPECT_LE(r.min * 8, r.sum);
    // One block of 64 despite nine repetitions. If each of them advanced the ring, the following
    // layers would read the wrong frames.
    EXPECT_EQ(m.layers[6].write_pos, (pos6 + 64) & m.layers[6].ring_mask);
    EXPECT_EQ(m.bench_layer_index, -1);
    EXPECT_EQ(m.bench_repeats, 0);
    // The reference gets the same block; afterwards both still agree.
    a2test::kFamilies[0].portable(p.reference.get(), in.data(), ref_out.data(), 64);
    EXPECT_EQ(litetest::RunAgainstReference(p, 20, {64, 64, 8}, [](int) { return 5u; }), -1);
    // Layer 22 is the last one and writes to the head ring instead of the ring of a next layer.
    ASSERT_TRUE(bench_layer(p.lite.get(), 20, 22, 9, in.data(), &r));
    EXPECT_EQ(r.count, 8);
    a2test::kFamilies[0].portable(p.reference.get(), in.data(), ref_out.data(), 64);
    // Every benchable method of the kernel families; those with a planar skip
    // sum (14, 15, 19) get theirs back before each repetition too.
    for (int method : {14, 15, 18, 19, 20, 21, 22}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(bench_layer(p.lite.get(), method, 5, 9, in.data(), &r));
        EXPECT_EQ(r.count, 8);
        a2test::kFamilies[0].portable(p.reference.get(), in.data(), ref_out.data(), 64);
        EXPECT_EQ(litetest::RunAgainstReference(p, 6, {64}, [&](int) { return static_cast<std::uint32_t>(method); }),
                  -1);
    }
}

TEST(LiteBench, RepeatCountZeroSkipsTheLayer)
{
    litetest::Pair p = litetest::MakePair(52);
    LiteModel& m = p.model();
    std::vector<float> in = namtest::RandomVector(64, 3), out(64);
    const std::int32_t pos6 = m.layers[6].write_pos;
    const std::vector<float> ring6 = m.layers[6].ring;
    m.bench_layer_index = 5;
    m.bench_repeats = 0;
    m.run_block(in.data(), out.data(), 64, 5, nullptr);
    // The position moves on although the layer was skipped, so the advance does not depend on the
    // repetitions.
    EXPECT_EQ(m.layers[6].write_pos, (pos6 + 64) & m.layers[6].ring_mask);
    EXPECT_EQ(m.layers[6].ring, ring6); // layer 5 did not write it
    // The fields were set by hand here, without bench_layer, so they are also put back by hand.
    m.bench_layer_index = -1;
}

} // namespace
} // namespace nam_lite_fast
