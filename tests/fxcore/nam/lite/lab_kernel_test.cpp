// The layer kernels of methods 23 to 28 on one table of cases: every member
// against a frame-by-frame form of the layer written here, bit for bit over
// all the memory a call may touch; the method-23 kernels against a2c3_k6/k15
// on the model's own rings.
#include "fxcore/nam/lite/lab.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/nam23.h"

#include "fxcore/nam/nam_test_util.h"

#include "lite_test_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace nam_lite_fast {
namespace {

// A ring of N frames, a mirror of its first M frames behind it, and 8 spare frames for a group
// that is stored whole across the mirror's end. Random contents make a stray write show up in the
// comparison.
struct Ring
{
    std::int32_t N = 0, M = 0;
    std::vector<float> data; // (N + M + 8) frames
    Ring() = default;
    Ring(std::int32_t n, std::int32_t m, unsigned seed) : N(n), M(m)
    {
        data = namtest::RandomVector(3 * static_cast<std::size_t>(N + M + 8), seed, 0.5f);
        std::memcpy(data.data() + 3 * N, data.data(), sizeof(float) * 3 * M); // a valid mirror
    }
    float* frame(std::int32_t f) { return data.data() + 3 * static_cast<std::ptrdiff_t>(f); }
};

// The layer's parameters: post block, 12-float taps and their taps16 form.
struct Params
{
    // Four-float slots with the last lane unused: bias at 0, cond weights at 4, the output mix for
    // the three channels at 8, 12 and 16, and the output bias at 20.
    float post[24];
    std::vector<float> w12, w16;
    Params(int K, unsigned seed)
    {
        const std::vector<float> r = namtest::RandomVector(24 + 12 * K, seed, 0.4f);
        std::copy_n(r.data(), 24, post);
        w12.assign(r.begin() + 24, r.end());
        set_taps16(K);
    }
    // Builds w16 from w12, so it must be called again after any change to w12, or the two kinds of
    // kernel compute with different weights.
    void set_taps16(int K)
    {
        w16.assign(16 * static_cast<std::size_t>(K), 0.0f);
        for (int k = 0; k < K; ++k) {
            const float* W = &w12[12 * k];
            float* d = &w16[16 * k];
            for (int o = 0; o < 3; ++o) {
                // The weights of x[1] are stored once, those of x[0] and x[2] twice, one copy for
                // each frame of a pair. For o = 1: d[1] = W[4], d[6] = d[7] = W[1] and d[12] =
                // d[13] = W[7]. Slot 3 stays zero.
                d[o] = W[3 + o];
                d[4 + 2 * o] = d[5 + 2 * o] = W[o];
                d[10 + 2 * o] = d[11 + 2 * o] = W[6 + o];
            }
        }
    }
};

// The ring rule for one group of 4 frames at logical index p.
void RefStore(Ring& r, std::int32_t p, const float* v)
{
    // One subtraction is enough as long as p is below 2 * N.
    const std::int32_t w = p < r.N ? p : p - r.N;
    std::memcpy(r.frame(w), v, 48);
    if (w < r.M) {
        // The group is repeated whole even when only its first frames lie below M; the rest falls
        // into the spare frames.
        std::memcpy(r.frame(w + r.N), v, 48);
    }
    // A group that runs over the ring's end has put its last frames into the mirror, and they must
    // go back to the start. With N 128 and p 126, frames 128 and 129 are copied to 0 and 1.
    if (p < r.N && r.N <= p + 3) {
        for (std::int32_t i = p; i < p + 4; ++i) {
            if (i < r.N) {
                if (i < r.M) {
                    std::memcpy(r.frame(r.N + i), r.frame(i), 12);
                }
            } else {
                std::memcpy(r.frame(i - r.N), r.frame(i), 12);
            }
        }
    }
}

// The layer frame by frame, groups of 4 in store order.
void RefLayer(int K, const float* const* taps, const Params& P, const float* cond, float* skip, Ring* next,
              std::int32_t next_pos, Ring* head, std::int32_t head_pos, bool first, float slope, int frames)
{
    // Rounds up to steps of 8 frames, two groups each: 64 frames give 16 groups, 1 frame gives 2,
    // and 0 or -8 give none.
    for (int g = 0; g < (frames + 7) / 8 * 2; ++g) {
        float h[12], y[12];
        for (int f = 0; f < 4; ++f) {
            const int t = 4 * g + f;
            float a[3];
            for (int o = 0; o < 3; ++o) {
                // The order of these operations is the contract. Rounding depends on which product
                // is fused and when the sum is taken, and the comparison is bit for bit, so a
                // regrouping that is equal on paper would fail.
                float s = P.post[o];
                for (int k = 0; k < K; ++k) {
                    const float* x = taps[k] + 3 * t;
                    const float* W = &P.w12[12 * k];
                    float p = x[1] * W[3 + o];
                    p = std::fma(x[0], W[o], p);
                    s = s + p;
                    s = std::fma(x[2], W[6 + o], s);
                }
                const float z = std::fma(cond[t], P.post[4 + o], s);
                // Negative zero compares as not below zero and passes unchanged. NaN fails the
                // comparison and stays NaN through the product.
                a[o] = z >= 0.0f ? z : z * slope;
                // The first layer takes the value alone rather than adding a zero, which would
                // turn -0.0 into +0.0.
                h[3 * f + o] = first ? a[o] : a[o] + skip[3 * t + o];
            }
            for (int o = 0; o < 3; ++o) {
                // The newest tap is the layer's own input at this frame, added to the bias before
                // the three fused products.
                float v = P.post[20 + o] + taps[K - 1][3 * t + o];
                v = std::fma(a[0], P.post[8 + o], v);
                v = std::fma(a[1], P.post[12 + o], v);
                y[3 * f + o] = std::fma(a[2], P.post[16 + o], v);
            }
        }
        // The sums go either to the head ring or back to skip, never to both, so skip keeps its
        // old contents when there is a head ring.
        if (head != nullptr) {
            RefStore(*head, head_pos + 4 * g, h);
        } else {
            std::memcpy(skip + 12 * g, h, 48);
        }
        if (next != nullptr) {
            RefStore(*next, next_pos + 4 * g, y);
        }
    }
}

struct Member
{
    const char* name;
    LabLayerKernel fn;
    int K;
    bool taps16;
};

// The order matters: one test takes entries 2 and 3 and finds their scalar forms two places
// further on.
const Member kMembers[] = {
    {"a2c3_k6", a2c3_k6, 6, false},          {"a2c3_k15", a2c3_k15, 15, false},
    {"a2c3_k6s", a2c3_k6s, 6, true},         {"a2c3_k15s", a2c3_k15s, 15, true},
    {"k6s scalar", testing::a2c3_k6s_scalar, 6, true}, {"k15s scalar", testing::a2c3_k15s_scalar, 15, true},
};

struct Case
{
    const char* name;
    std::int32_t in_n, in_pos, d; // input ring, its write position after the block, dilation
    std::int32_t frames, M;
    std::int32_t next_n, next_pos; // next_n 0: no next ring
    std::int32_t head_n, head_pos; // head_n 0: no head ring
    bool first;
};

// Tests below pick rows 0, 1, 5 and 8 by index, so new cases belong at the end. In the mirror-tail
// case the block starts at 30 - 64 = -34, which is frame 990 of 1024, and its 64 frames run on to
// 1053, inside the mirror.
const Case kCases[] = {
    {"a middle layer", 256, 100, 3, 64, 64, 128, 10, 0, 0, false},
    {"layer 0 (skip not read)", 256, 100, 7, 64, 64, 128, 10, 0, 0, true},
    {"last layer (head ring, skip kept)", 256, 90, 1, 64, 64, 0, 0, 128, 20, false},
    {"one-layer stack", 256, 90, 1, 64, 64, 0, 0, 128, 20, true},
    {"straddle N 1024 pos 1022", 1024, 300, 17, 64, 64, 1024, 1022, 0, 0, false},
    {"straddle N 128 pos 126", 512, 300, 41, 64, 64, 128, 126, 0, 0, false},
    {"head ring straddles", 256, 64, 1, 64, 64, 0, 0, 128, 126, false},
    {"group starting at N", 256, 200, 3, 16, 64, 128, 124, 0, 0, false},
    {"w < M <= w + 3", 256, 200, 3, 64, 66, 128, 64, 0, 0, false},
    {"tap run through the mirror tail", 1024, 30, 101, 64, 64, 256, 0, 0, 0, false},
    {"8 frames", 128, 8, 1, 8, 8, 64, 60, 0, 0, false},
};

struct Rig
{
    Ring in, next, head;
    std::vector<float> cond, skip;
    std::vector<const float*> taps;
    LabRingCursor next_cursor{}, head_cursor{};
    LabPrefetchPlan plan{};

    // The same case, K and seed always give the same contents, which is what lets two rigs be
    // compared afterwards. An absent ring still gets 128 frames, so a write to it would be
    // noticed.
    Rig(const Case& c, int K, unsigned seed)
        : in(c.in_n, c.M, seed), next(c.next_n ? c.next_n : 128, c.M, seed + 1),
          head(c.head_n ? c.head_n : 128, c.M, seed + 2)
    {
        cond = namtest::RandomVector(static_cast<std::size_t>(c.M) + 8, seed + 3, 1.0f);
        skip = namtest::RandomVector(3 * (static_cast<std::size_t>(c.M) + 8), seed + 4, 1.0f);
        if (c.first) {
            // A NaN spreads through any sum it enters, so a single read of skip would show in the
            // results.
            std::fill(skip.begin(), skip.end(), std::numeric_limits<float>::quiet_NaN()); // never read
        }
        const std::int32_t start = c.in_pos - c.frames;
        for (int j = 0; j < K; ++j) {
            // The mask stands in for a modulo and needs in_n to be a power of two, as it is in
            // every case of the table.
            taps.push_back(in.frame((start - (K - 1 - j) * c.d) & (c.in_n - 1)));
        }
        next_cursor = {next.data.data(), next.N, c.next_pos, c.M};
        head_cursor = {head.data.data(), head.N, c.head_pos, c.M};
        // The limit words get the dummy address as well; this file compares data and does not look
        // at hints.
        for (auto& e : plan.entry) {
            e = reinterpret_cast<std::uintptr_t>(lab_dummy());
        }
    }
    void run(const Member& m, const Case& c, const Params& P, int frames)
    {
        m.fn(taps.data(), P.post, m.taps16 ? P.w16.data() : P.w12.data(), cond.data(), skip.data(),
             c.next_n ? &next_cursor : nullptr, c.head_n ? &head_cursor : nullptr, c.first, 0.01f, &plan, frames);
    }
    void reference(const Case& c, int K, const Params& P, int frames)
    {
        RefLayer(K, taps.data(), P, cond.data(), skip.data(), c.next_n ? &next : nullptr, c.next_pos,
                 c.head_n ? &head : nullptr, c.head_pos, c.first, 0.01f, frames);
    }
};

// Compares bytes and not values, so +0.0 and -0.0 differ while a NaN equals the same NaN.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

TEST(LabKernels, TableOfCasesAgainstTheFrameByFrameForm)
{
    unsigned seed = 500;
    for (const Case& c : kCases) {
        for (const Member& m : kMembers) {
            SCOPED_TRACE(std::string(c.name) + " / " + m.name);
            const Params P(m.K, ++seed);
            // One seed for both, so the rigs start out identical and any difference comes from the
            // kernel.
            Rig got(c, m.K, seed), want(c, m.K, seed);
            const std::vector<float> skip_before = got.skip;
            got.run(m, c, P, c.frames);
            want.reference(c, m.K, P, c.frames);
            // The reference does not write to the input ring, so this fails if a kernel does.
            EXPECT_TRUE(SameBits(got.in.data, want.in.data));
            EXPECT_TRUE(SameBits(got.next.data, want.next.data));
            EXPECT_TRUE(SameBits(got.head.data, want.head.data));
            if (c.head_n) {
                EXPECT_TRUE(SameBits(got.skip, skip_before)); // the sums went to the head ring
            } else {
                // Covers the frames after the block too. In a first-layer case those still hold
                // NaN, which is why the loop below stops at c.frames.
                EXPECT_TRUE(SameBits(got.skip, want.skip));
                for (int i = 0; i < 3 * c.frames; ++i) {
                    ASSERT_FALSE(std::isnan(got.skip[i])) << i; // layer 0 never read the NaNs
                }
            }
        }
    }
}

TEST(LabKernels, ZeroAndNegativeFramesTouchNothing)
{
    const Case& c = kCases[0];
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        const Params P(m.K, 9);
        for (int frames : {0, -8}) {
            Rig s(c, m.K, 9), before(c, m.K, 9);
            s.run(m, c, P, frames);
            EXPECT_TRUE(SameBits(s.next.data, before.next.data));
            EXPECT_TRUE(SameBits(s.skip, before.skip));
        }
    }
}

TEST(LabKernels, StraddleRepairAndSpareFrames)
{
    const Member& m = kMembers[0];
    const Params P(6, 3);
    // N 128, pos 126: frames 126..129 stored together, 128 and 129 then at 0 and 1.
    const Case& c = kCases[5];
    Rig s(c, 6, 4);
    s.run(m, c, P, c.frames);
    // 24 bytes are the two frames that were stored past the end and then copied back to the start.
    EXPECT_EQ(0, std::memcmp(s.next.frame(0), s.next.frame(128), 24));
    EXPECT_EQ(0, std::memcmp(s.next.frame(2), s.next.frame(130), 48)); // second half: w 2, again at 130
    // w < M <= w + 3: the group stored again at w + N, into the spare frames.
    const Case& c2 = kCases[8];
    Rig t(c2, 6, 5);
    t.run(m, c2, P, c2.frames);
    // Position 64 with M 66: only frames 64 and 65 belong to the mirror, yet all four are found
    // again at 192 to 195, the last two in the spare frames.
    EXPECT_EQ(0, std::memcmp(t.next.frame(64), t.next.frame(192), 48));
}

TEST(LabKernels, NegativeZeroAndNanPassThrough)
{
    const Case& c = kCases[1]; // layer 0 with a next ring
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        Params P(m.K, 11);
        // With every weight and bias at -0.0 and no negative input, each product and each sum is
        // -0.0. One stray +0.0 in the chain, such as an accumulator cleared to zero, would make
        // the result +0.0.
        std::fill(P.w12.begin(), P.w12.end(), -0.0f);
        P.post[0] = P.post[2] = -0.0f; // bias
        P.post[4] = P.post[6] = -0.0f; // mixin
        P.post[1] = std::numeric_limits<float>::quiet_NaN();
        P.set_taps16(m.K);
        Rig s(c, m.K, 12);
        for (float& v : s.in.data) {
            // A negative input times -0.0 would give +0.0 and spoil the sum.
            v = std::fabs(v);
        }
        for (float& v : s.cond) {
            v = std::fabs(v);
        }
        s.run(m, c, P, c.frames);
        for (int t = 0; t < c.frames; ++t) {
            // This accepts zeros of either sign; the sign bit checks that follow tell them apart.
            ASSERT_EQ(s.skip[3 * t], 0.0f);
            ASSERT_TRUE(std::signbit(s.skip[3 * t])) << t;
            ASSERT_TRUE(std::signbit(s.skip[3 * t + 2])) << t;
            ASSERT_TRUE(std::isnan(s.skip[3 * t + 1])) << t;
        }
    }
}

// Pair copies that differ: the odd frame of each pair takes the second copy,
// in the assembly form as in the scalar build.
TEST(LabKernels, DifferingPairCopiesReachTheOddFrames)
{
    const Case& c = kCases[0];
    for (int m : {2, 3}) {
        const Member& fixed = kMembers[m];
        const Member& scalar = kMembers[m + 2];
        SCOPED_TRACE(fixed.name);
        Params P(fixed.K, 21);
        Rig plain(c, fixed.K, 22);
        plain.run(fixed, c, P, c.frames);
        for (int k = 0; k < fixed.K; ++k) {
            // The odd slots from 5 to 15 are the second copies of the pairs. Slots 0 to 2 have no
            // second copy and are left alone.
            for (int i = 5; i < 16; i += 2) {
                P.w16[16 * k + i] *= 1.5f;
            }
        }
        Rig a(c, fixed.K, 22), b(c, fixed.K, 22);
        a.run(fixed, c, P, c.frames);
        b.run(scalar, c, P, c.frames);
        EXPECT_TRUE(SameBits(a.next.data, b.next.data));
        EXPECT_TRUE(SameBits(a.skip, b.skip));
        for (int t = 0; t < c.frames; ++t) {
            // Even frames use only the first copies and must keep the bits of the plain run, while
            // each odd frame must change.
            const bool same = std::memcmp(&a.skip[3 * t], &plain.skip[3 * t], 12) == 0;
            ASSERT_EQ(same, t % 2 == 0) << t;
        }
    }
}

// The method-23 kernels and a2c3_k6/k15 on two copies of one model.
TEST(LabKernels, MethodTwentyThreeKernelsEqualTheLabKernels)
{
    // One call to compare: the layer, and where it reads and writes. The positions are chosen so
    // that groups straddle a ring's end or the mirror's end.
    struct Where
    {
        int layer;
        std::int32_t pos;     // the output ring's write position
        std::int32_t own_pos; // the layer's own write position
        bool to_head;         // skip sums into the head ring, no output ring
    };
    // Layer 0, straddles of N 128 and 1024, a K=15 consumer and layer, the
    // last layer, w < M <= w + 3 (pos 62), and layer 0 alone into the head ring.
    const Where where[] = {{0, 40, 64, false},  {1, 126, 70, false}, {4, 1022, 600, false}, {13, 5, 300, false},
                           {14, 0, 1000, false}, {15, 33, 200, false}, {22, 126, 64, true},  {21, 60, 64, false},
                           {3, 62, 80, false},   {0, 20, 64, true}};
    for (const Where& w : where) {
        SCOPED_TRACE(w.layer);
        litetest::Model a(71, 64), b(71, 64);
        for (litetest::Model* x : {&a, &b}) {
            LiteModel& m = x->m;
            // Starts again at 90 for each model, so both are filled with the same numbers in the
            // same order.
            unsigned seed = 90;
            auto fill = [&](std::vector<float>& ring, std::int32_t N) {
                const std::vector<float> r = namtest::RandomVector(3 * static_cast<std::size_t>(N), ++seed, 0.5f);
                std::copy(r.begin(), r.end(), ring.begin());
                // Taps may read past N, so the mirror has to match the new first 64 frames.
                std::memcpy(ring.data() + 3 * N, ring.data(), sizeof(float) * 3 * 64);
            };
            for (LiteLayer& L : m.layers) {
                fill(L.ring, L.ring_length);
            }
            fill(m.head_ring, m.head_ring_length);
            const std::vector<float> c = namtest::RandomVector(64, ++seed, 1.0f);
            std::copy(c.begin(), c.end(), m.cond.begin());
            const std::vector<float> h = namtest::RandomVector(3 * 64, ++seed, 1.0f);
            std::copy(h.begin(), h.end(), m.head_sum.begin());
            m.layers[w.layer].write_pos = w.own_pos & m.layers[w.layer].ring_mask;
        }
        const bool last = w.to_head;
        LiteModel& ma = a.m;
        LiteModel& mb = b.m;
        const LiteLayer& L = mb.layers[w.layer];
        const int K = L.kernel_size;
        // Method 23.
        m23::PrefetchPlan p23;
        // The method-23 kernel is given the model and a layer index, while a2c3_k6/k15 takes taps,
        // weights and buffers as pointers, which are worked out below from the other model's
        // layer.
        nam23_plan(&ma, w.layer, 64, &p23);
        const m23::RingCursor ca = last ? m23::RingCursor{ma.head_ring.data(), ma.head_ring_length, w.pos}
                                        : m23::RingCursor{ma.layers[w.layer + 1].ring.data(),
                                                          ma.layers[w.layer + 1].ring_length, w.pos};
        (K == 15 ? nam23_k15 : nam23_k6)(&ma, w.layer, 64, last ? nullptr : &ca, last ? &ca : nullptr, w.layer == 0,
                                         &p23);
        // a2c3_k6/k15.
        LabPrefetchPlan plan;
        lab_plan(&mb, LabDriver::Lab, w.layer, 64, &plan);
        const float* taps[15];
        for (int j = 0; j < K; ++j) {
            taps[j] = L.ring.data() + 3 * (((L.write_pos - 64) - (K - 1 - j) * L.dilation) & L.ring_mask);
        }
        // Unlike the method-23 cursor, this one also carries the mirror length, 64.
        const LabRingCursor cb = last ? LabRingCursor{mb.head_ring.data(), mb.head_ring_length, w.pos, 64}
                                      : LabRingCursor{mb.layers[w.layer + 1].ring.data(),
                                                      mb.layers[w.layer + 1].ring_length, w.pos, 64};
        (K == 15 ? a2c3_k15 : a2c3_k6)(taps, L.conv_bias, L.tap_weights, mb.cond.data(), mb.head_sum.data(),
                                       last ? nullptr : &cb, last ? &cb : nullptr, w.layer == 0, kLiteSlope, &plan,
                                       64);
        EXPECT_TRUE(SameBits(ma.head_sum, mb.head_sum));
        EXPECT_TRUE(SameBits(ma.head_ring, mb.head_ring));
        // Every ring is compared and not just the output, so a write into another layer's ring
        // fails too.
        for (int l = 0; l < kLiteLayers; ++l) {
            EXPECT_TRUE(SameBits(ma.layers[l].ring, mb.layers[l].ring)) << l;
        }
    }
}

// Whole blocks: methods 23 to 28 leave every ring, position and sample as
// method 20 does.
TEST(LabKernels, RingsAndPositionsEqualMethodTwenty)
{
    for (std::uint32_t method = 23; method <= 28; ++method) {
        SCOPED_TRACE(method);
        litetest::Model a(81, 64), b(81, 64);
        std::vector<float> in, oa(64), ob(64);
        for (int blk = 0; blk < 40; ++blk) {
            // Every fifth block has 24 frames, so later blocks start at positions that are not
            // multiples of 64 and the rings wrap in the middle of a block.
            const int n = blk % 5 == 4 ? 24 : 64;
            in = namtest::RandomVector(64, 100 + blk, 0.5f);
            float* i = in.data();
            float* pa = oa.data();
            float* pb = ob.data();
            // The selected method belongs to no model, so it has to be set again before each of
            // the two process calls.
            lite_set_method(method);
            a.owner->process(&i, &pa, n);
            lite_set_method(20);
            b.owner->process(&i, &pb, n);
            // After a short block the tail of both buffers still holds the block before, which was
            // equal as well, so all 64 samples can be compared.
            ASSERT_TRUE(SameBits(oa, ob)) << blk;
        }
        for (int l = 0; l < kLiteLayers; ++l) {
            EXPECT_EQ(a.m.layers[l].write_pos, b.m.layers[l].write_pos) << l;
            EXPECT_TRUE(SameBits(a.m.layers[l].ring, b.m.layers[l].ring)) << l;
        }
        EXPECT_EQ(a.m.head_ring_pos, b.m.head_ring_pos);
        EXPECT_TRUE(SameBits(a.m.head_ring, b.m.head_ring));
    }
    // The selection outlives this test, so it is left at 1 and not at the last value used here.
    lite_set_method(1);
}

} // namespace
} // namespace nam_lite_fast
