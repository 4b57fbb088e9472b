// Fused layer kernels against the tap-pass kernel on one layer, and the hints
// each iteration issues (the sources of this test record them).
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_kernels.h"

#include "fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nam_lite_fast {
namespace {

// Values equal under == pass, so +0 and -0 match. The memcmp fallback also accepts NaNs, but only
// when both sides hold the same bit pattern.
bool SameFloats(const float* a, const float* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!(a[i] == b[i]) && std::memcmp(a + i, b + i, sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

// Both models are built from the same seeded weight vector, so a difference in their outputs comes
// from the kernels and not the weights. The references a and b are declared after the owners
// because members initialise in declaration order and model_of needs the finished DSP objects.
struct Pair
{
    std::unique_ptr<nam::DSP> a_owner = create_model(namtest::RandomVector(1871, 61, 0.4f), 48000.0);
    std::unique_ptr<nam::DSP> b_owner = create_model(namtest::RandomVector(1871, 61, 0.4f), 48000.0);
    LiteModel& a = *testing::model_of(a_owner.get());
    LiteModel& b = *testing::model_of(b_owner.get());
    Pair()
    {
        // 64 frames is the largest block these tests run, and also the mirror length RandomRing
        // fills.
        a_owner->set_max_buffer_size(64);
        b_owner->set_max_buffer_size(64);
    }
};

// Refills the whole vector, then repeats its first 64 frames (3 floats each) right after frame
// size, so a block starting near the end can be read without wrapping. With size 128, floats 0 to
// 191 reappear at 384 to 575. The vector must hold at least 3 * (size + 64) floats.
void RandomRing(std::vector<float>& ring, std::int32_t size, std::uint32_t seed)
{
    ring = namtest::RandomVector(ring.size(), seed, 1.0f);
    std::memcpy(ring.data() + 3 * size, ring.data(), sizeof(float) * 3 * 64);
}

// The hint-issuing members with records that name real lines (values must not change).
template <LiteNextKernel K>
void WithNext(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy)
{
    // The kernel is a template argument, so each instantiation is a plain function with the
    // LiteFusedKernel signature and can sit in the same table as kernels that take no record.
    NextLayerPrefetch next;
    build_next_layer_prefetch(m, l, n, &next);
    K(m, l, n, out, head, first, copy, &next);
}

template <LitePlanKernel K>
void WithPlan(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy)
{
    PrefetchPlan plan;
    plan_next_stage(m, l, n, false, false, false, &plan);
    K(m, l, n, out, head, first, copy, &plan);
}

// Model a runs one fused kernel that computes the layer and writes the target ring in one go.
// Model b starts from identical state and does the same work in two steps, a tap pass and then a
// block write. Rings, sums and copies must then agree.
TEST(LiteFused, MembersEqualTheTapPassKernel)
{
    // Both tables keep the same order, since one member index selects from either. Entries 2 and
    // up are the wrapped kernels, which this test runs only at n = 64.
    const LiteFusedKernel members[] = {lite_fused_k6, lite_fused_pf_k6, WithNext<lite_fused_next_l1_k6>,
                                       WithNext<lite_fused_next_l2_k6>, WithPlan<lite_fused_plan_k6>};
    const LiteFusedKernel members15[] = {lite_fused_k15, lite_fused_pf_k15, WithNext<lite_fused_next_l1_k15>,
                                         WithNext<lite_fused_next_l2_k15>, WithPlan<lite_fused_plan_k15>};
    std::uint32_t seed = 100;
    for (int l : {0, 6, 14, 22}) {
        for (int member = 0; member < 5; ++member) {
            for (int n : {8, 64}) {
                if (member >= 2 && n == 8) {
                    continue;
                }
                Pair s;
                LiteLayer& La = s.a.layers[l];
                const bool last = l == kLiteLayers - 1;
                // A layer's output goes into the next layer's ring, except that the last layer
                // feeds the head ring.
                std::vector<float>& target_a = last ? s.a.head_ring : s.a.layers[l + 1].ring;
                std::vector<float>& target_b = last ? s.b.head_ring : s.b.layers[l + 1].ring;
                const std::int32_t N2 = last ? s.a.head_ring_length : s.a.layers[l + 1].ring_length;
                // Start positions sit around the ring's seams. From N2 - 5 with n = 8, five frames
                // land before the end and three wrap to frames 0 to 2. From 61, frames 61 to 63
                // have mirror copies while 64 to 68 have none.
                for (std::int32_t p2 : {0, 1, 2, 3, 61, N2 - 1, N2 - 2, N2 - 3, N2 - 4, N2 - 5}) {
                    SCOPED_TRACE(::testing::Message() << "layer " << l << " member " << member << " n " << n
                                                      << " p' " << p2);
                    RandomRing(La.ring, La.ring_length, seed++);
                    RandomRing(target_a, N2, seed++);
                    // write_pos is the end of the input block, so the block counts as already in
                    // the ring. The extra 37 shifts the read position from case to case.
                    La.write_pos = (La.write_pos + 37 + n) & La.ring_mask;
                    s.a.cond = namtest::RandomVector(64, seed++);
                    s.a.head_sum = namtest::RandomVector(192, seed++);
                    // The fused kernel is told through its first flag that this is layer 0, while
                    // the tap pass gets no such flag and adds to what is there. So b starts from
                    // zero and a keeps random values, which the kernel must overwrite rather than
                    // add to.
                    if (l == 0) {
                        std::fill(s.b.head_sum.begin(), s.b.head_sum.end(), 0.0f);
                    }
                    // Copy the state into b.
                    s.b.layers[l].ring = La.ring;
                    s.b.layers[l].write_pos = La.write_pos;
                    target_b = target_a;
                    s.b.cond = s.a.cond;
                    if (l != 0) {
                        s.b.head_sum = s.a.head_sum;
                    }
                    const std::vector<float> head_sum_before = s.a.head_sum;
                    // The mask wraps a negative start: with write_pos 5, n 8 and a 128-frame ring,
                    // -3 becomes 125.
                    const std::int32_t p0 = (La.write_pos - n) & La.ring_mask;
                    // The tap pass works on the residual buffer, so the input frames are loaded
                    // there first, 12 bytes each. p0 + f may run past the ring's end, where the
                    // mirror supplies the wrapped frames.
                    for (int f = 0; f < n; ++f) {
                        std::memcpy(s.b.residual.data() + 3 * f, La.ring.data() + 3 * (p0 + f), 12);
                    }
                    // The target position is p2 and not the ring's own write position, so each
                    // seam case can be forced directly.
                    RingTarget view{target_a.data(), N2, p2, 64, 64 + N2 + 8};
                    std::vector<float> copy(192, 0.0f);
                    const LiteFusedKernel k = La.kernel_size == 15 ? members15[member] : members[member];
                    // Exactly one of the two targets is non-null: the head view for the last
                    // layer, the ring view for the others.
                    k(&s.a, l, n, last ? nullptr : &view, last ? &view : nullptr, l == 0, copy.data());
                    // b: the tap pass, then the block copy with a whole mirror refresh.
                    (La.kernel_size == 15 ? lite_tap_pass_k15 : lite_tap_pass_k6)(&s.b, l, s.b.cond.data(), n,
                                                                                  nullptr);
                    std::int32_t pos = p2;
                    // In b the last layer's contribution is first added to head_sum and that sum
                    // is what enters the head ring; other layers pass on the residual.
                    write_ring_block(&s.b, target_b.data(), N2, &pos, last ? s.b.head_sum.data() : s.b.residual.data(),
                                     n, 0);
                    // The range covers the 64 mirror frames and the frames outside the block, so a
                    // stale mirror or a stray write fails too.
                    ASSERT_TRUE(SameFloats(target_a.data(), target_b.data(), 3 * (N2 + 64)));
                    if (last) {
                        EXPECT_EQ(s.a.head_sum, head_sum_before); // layer 22 leaves the sum
                    } else {
                        EXPECT_TRUE(SameFloats(s.a.head_sum.data(), s.b.head_sum.data(), 3 * n));
                        EXPECT_TRUE(SameFloats(copy.data(), s.b.residual.data(), 3 * n)); // the linear copy
                    }
                }
            }
        }
    }
}

TEST(LiteFused, VectorFormEqualsPortableForm)
{
    std::uint32_t seed = 300;
    for (int l : {0, 3, 15, 22}) {
        Pair s;
        const bool last = l == kLiteLayers - 1;
        const std::int32_t N2 = last ? s.a.head_ring_length : s.a.layers[l + 1].ring_length;
        for (std::int32_t p2 : {0, 1, 2, 3, N2 - 1, N2 - 2, N2 - 3, N2 - 5}) {
            SCOPED_TRACE(::testing::Message() << "layer " << l << " p' " << p2);
            for (LiteModel* m : {&s.a, &s.b}) {
                // Seeding both models alike replaces the state copy of the previous test; seed
                // moves on by 4 because each case uses four consecutive values.
                RandomRing(m->layers[l].ring, m->layers[l].ring_length, seed);
                std::vector<float>& target = last ? m->head_ring : m->layers[l + 1].ring;
                RandomRing(target, N2, seed + 1);
                m->layers[l].write_pos = (m->layers[l].history + 64 + p2) & m->layers[l].ring_mask;
                m->cond = namtest::RandomVector(64, seed + 2);
                m->head_sum = namtest::RandomVector(192, seed + 3);
            }
            seed += 4;
            std::vector<float> ca(192), cb(192);
            RingTarget va{last ? s.a.head_ring.data() : s.a.layers[l + 1].ring.data(), N2, p2, 64, 64 + N2 + 8};
            RingTarget vb{last ? s.b.head_ring.data() : s.b.layers[l + 1].ring.data(), N2, p2, 64, 64 + N2 + 8};
            (s.a.layers[l].kernel_size == 15 ? lite_fused_k15 : lite_fused_k6)(
                &s.a, l, 64, last ? nullptr : &va, last ? &va : nullptr, l == 0, ca.data());
            testing::fused_portable(&s.b, l, 64, last ? nullptr : &vb, last ? &vb : nullptr, l == 0, cb.data());
            // This check is bitwise, so unlike SameFloats it tells +0 from -0.
            ASSERT_EQ(std::memcmp(va.base, vb.base, sizeof(float) * 3 * (N2 + 64)), 0);
            ASSERT_EQ(s.a.head_sum, s.b.head_sum);
            ASSERT_EQ(ca, cb);
        }
    }
}

TEST(LiteFused, HintsPerIteration)
{
    Pair s;
    LiteModel& m = s.a;
    const int l = 4; // K 6, d 41; rings 5 and 6 are large at B = 64
    LiteLayer& L = m.layers[l];
    L.write_pos = (L.write_pos + 64) & L.ring_mask;
    RingTarget view{m.layers[5].ring.data(), m.layers[5].ring_length, m.layers[5].write_pos, 64, m.layers[5].stride};
    const std::int32_t p0 = (L.write_pos - 16) & L.ring_mask;
    // Address of the first frame tap k reads. Tap 5 starts at p0 itself and tap 0 starts 5 * 41 =
    // 205 frames earlier, wrapped by the mask.
    auto tap = [&](int k) {
        return reinterpret_cast<std::uintptr_t>(L.ring.data() + 3 * ((p0 - (5 - k) * L.dilation) & L.ring_mask));
    };
    arch::testing::record_start();
    lite_fused_pf_k6(&m, l, 16, &view, nullptr, false, nullptr);
    auto t = arch::testing::record_take();
    // 16 frames make two iterations of 8, each issuing six tap loads and one store hint.
    ASSERT_EQ(t.size(), 2u * 7u);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 6; ++k) {
            // An iteration advances 8 frames of 12 bytes, or 96 bytes, so 384 bytes is four
            // iterations ahead. The store hint below uses the same distance, written as 32 frames.
            EXPECT_EQ(t[7 * i + k].address, tap(k) + 96 * i + 384);
            EXPECT_EQ(t[7 * i + k].access, arch::Access::Load);
            EXPECT_EQ(t[7 * i + k].level, 1);
        }
        EXPECT_EQ(t[7 * i + 6].address, reinterpret_cast<std::uintptr_t>(view.base) + 12 * (view.pos + 32) + 96 * i);
        EXPECT_EQ(t[7 * i + 6].access, arch::Access::Store);
    }
    // Next-layer members: two lines per window, then the store pair.
    NextLayerPrefetch next;
    build_next_layer_prefetch(&m, l, 16, &next);
    // Five windows serve six taps: the tap with zero delay reads the block this layer is writing,
    // so it needs no window.
    ASSERT_EQ(next.count, 5);
    ASSERT_NE(next.store_target, nullptr);
    for (int level : {1, 2}) {
        arch::testing::record_start();
        (level == 1 ? lite_fused_next_l1_k6 : lite_fused_next_l2_k6)(&m, l, 16, &view, nullptr, false, nullptr, &next);
        t = arch::testing::record_take();
        // Five windows with two lines each plus two store lines give 12 hints per iteration. One
        // iteration spans 96 bytes, more than a 64-byte line, hence the second hint at + 64.
        ASSERT_EQ(t.size(), 2u * 12u);
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 5; ++j) {
                const std::uintptr_t w = reinterpret_cast<std::uintptr_t>(next.windows[j]) + 96 * i;
                EXPECT_EQ(t[12 * i + 2 * j].address, w);
                EXPECT_EQ(t[12 * i + 2 * j + 1].address, w + 64);
                EXPECT_EQ(t[12 * i + 2 * j].access, arch::Access::Load);
                EXPECT_EQ(t[12 * i + 2 * j].level, level);
            }
            const std::uintptr_t st = reinterpret_cast<std::uintptr_t>(next.store_target) + 96 * i;
            EXPECT_EQ(t[12 * i + 10].address, st);
            EXPECT_EQ(t[12 * i + 11].address, st + 64);
            EXPECT_EQ(t[12 * i + 11].access, arch::Access::Store);
        }
    }
    // A count above 16 is taken as 16; the last layer's record is empty.
    next.count = 40;
    // All 16 slots need a real address because the kernel walks that many. One iteration of 8
    // frames then gives 16 * 2 = 32 hints, with none added for the null store target.
    for (int j = 0; j < 16; ++j) {
        next.windows[j] = m.layers[6].ring.data();
    }
    next.store_target = nullptr;
    arch::testing::record_start();
    lite_fused_next_l1_k6(&m, l, 8, &view, nullptr, false, nullptr, &next);
    EXPECT_EQ(arch::testing::record_take().size(), 32u);
    build_next_layer_prefetch(&m, 22, 64, &next);
    EXPECT_EQ(next.count, 0);
    EXPECT_EQ(next.store_target, nullptr);
    // Layer 22 (head target): no store hint.
    arch::testing::record_start();
    RingTarget head{m.head_ring.data(), m.head_ring_length, m.head_ring_pos, 64, m.head_stride};
    m.layers[22].write_pos = (m.layers[22].write_pos + 8) & m.layers[22].ring_mask;
    lite_fused_pf_k6(&m, 22, 8, nullptr, &head, false, nullptr);
    // One iteration with six tap loads.
    EXPECT_EQ(arch::testing::record_take().size(), 6u);
}

TEST(LiteFused, NextLayerRecordWindows)
{
    Pair s;
    LiteModel& m = s.a;
    NextLayerPrefetch next;
    build_next_layer_prefetch(&m, 2, 64, &next); // next layer 3: 256 frames, small
    EXPECT_EQ(next.count, 0);
    // The record looks two rings ahead for stores: layer 3 will write ring 4, starting at that
    // ring's current write position.
    EXPECT_EQ(next.store_target, m.layers[4].ring.data() + 3 * m.layers[4].write_pos); // ring 4: 512
    build_next_layer_prefetch(&m, 13, 64, &next); // next layer 14: K 15, 128 frames
    EXPECT_EQ(next.count, 0);
    build_next_layer_prefetch(&m, 5, 64, &next); // next layer 6: d 239, 2048 frames
    const LiteLayer& L6 = m.layers[6];
    ASSERT_EQ(next.count, 5);
    // Layer 6 has not advanced yet, so its position after the coming block is worked out here.
    // Taking 64 off again gives the block start, and the windows lie 1195, 956, 717, 478 and 239
    // frames before it.
    const std::int32_t after = (L6.write_pos + 64) & L6.ring_mask;
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(next.windows[j], L6.ring.data() + 3 * ((after - 64 - (5 - j) * 239) & L6.ring_mask));
    }
    EXPECT_EQ(next.store_target, nullptr); // ring 7 has 128 frames
}

} // namespace
} // namespace nam_lite_fast
