// The two-lane, planar and spread kernel families against the fused kernel of
// their kernel size on one layer, their zeroing of whole output lines, and
// the hints each iteration issues (the sources of this test record them).
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/lite_method.h"

#include "fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace nam_lite_fast {
namespace {

// Block size of every model in this file. It is also the number of mirror frames behind each ring
// and the distance between the channels of a planar skip sum.
constexpr int kB = 64;

// Accepts +0 against -0, which compare equal, and two NaNs with the same bits, which do not. Use
// it where a kernel may differ from the fused one in the sign of a zero.
bool SameFloat(float a, float b)
{
    return a == b || std::memcmp(&a, &b, sizeof a) == 0;
}

std::uintptr_t U(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// The owner is declared before the reference because members are initialised in that order and the
// reference is taken from the owner. Rings get their lengths for kB in the constructor body, so
// addresses and lengths are worth reading only after construction.
struct Model
{
    std::unique_ptr<nam::DSP> owner = create_model(namtest::RandomVector(1871, 61, 0.4f), 48000.0);
    LiteModel& m = *testing::model_of(owner.get());
    Model() { owner->set_max_buffer_size(kB); }
};

// A member with the record its method gives it, built from the model.
struct Member
{
    const char* name;
    // The two targets exclude each other: layers 0 to 21 write to the next layer's ring, and layer
    // 22 gets a null first target and writes to the head ring.
    void (*run)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool);
    bool planar_rings;
    // The sum then holds channel c of frame t at c * kB + t instead of 3 * t + c.
    bool planar_sum;
    bool zeroes; // planar with the zeroing flag
};

// Builds the near record from layer l and the far one from layer l + 1. The far record is built
// either way but handed over only with kFar, so the members named 10 and 12 differ just in that
// pointer.
template <bool kFar, bool kSplit>
void RunNext(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first)
{
    NextLayerPrefetch near, far;
    build_next_layer_prefetch(m, l, n, &near);
    build_next_layer_prefetch(m, l + 1, n, &far);
    const bool k15 = m->layers[l].kernel_size == 15;
    const LitePairKernel k = kSplit ? (k15 ? lite_split_next_k15 : lite_split_next_k6)
                                    : (k15 ? lite_pair_next_k15 : lite_pair_next_k6);
    k(m, l, n, out, head, first, &near, kFar ? &far : nullptr);
}

// Takes the near record alone, as the vector form has no parameter for a far one.
void RunVecNext(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first)
{
    NextLayerPrefetch near;
    build_next_layer_prefetch(m, l, n, &near);
    (m->layers[l].kernel_size == 15 ? lite_vec_next_k15 : lite_vec_next_k6)(m, l, n, out, head, first, &near);
}

// Makes a new plan for each call. The kernel moves the cursor inside the plan, so a plan used a
// second time would go on where the first call stopped.
void RunVecPlan(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first)
{
    PrefetchPlan plan;
    plan_next_stage(m, l, n, false, true, false, &plan);
    (m->layers[l].kernel_size == 15 ? lite_vec_plan_k15 : lite_vec_plan_k6)(m, l, n, out, head, first, &plan);
}

void RunVecSpread(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first)
{
    SpreadPlan sp;
    build_spread_plan(m, l, n, true, &sp);
    (m->layers[l].kernel_size == 15 ? lite_vec_spread_k15 : lite_vec_spread_k6)(m, l, n, out, head, first, &sp);
}

// kZero goes both to the plan and to the kernel, so the two agree on whether the output lines are
// cleared.
template <bool kZero>
void RunPlanar(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first)
{
    PrefetchPlan plan;
    plan_next_stage(m, l, n, true, true, kZero, &plan);
    (m->layers[l].kernel_size == 15 ? lite_planar_k15 : lite_planar_k6)(m, l, n, out, head, first, &plan, kZero);
}

// The kernels are template parameters, one per kernel size, so one function covers the whole
// spread family. The plan is built with its last flag false; the vector form above passes true,
// which makes it start its weight hints at the next layer's post_pairs.
template <LiteSpreadKernel K6, LiteSpreadKernel K15>
void RunSpread(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first)
{
    SpreadPlan sp;
    build_spread_plan(m, l, n, false, &sp);
    (m->layers[l].kernel_size == 15 ? K15 : K6)(m, l, n, out, head, first, nullptr, &sp);
}

const Member kMembers[] = {
    {"pair (10)", RunNext<false, false>, false, false, false},
    {"pair (12)", RunNext<true, false>, false, false, false},
    {"split", RunNext<false, true>, false, false, false},
    {"vec next", RunVecNext, false, true, false},
    {"vec plan", RunVecPlan, false, true, false},
    {"vec spread", RunVecSpread, false, true, false},
    {"planar", RunPlanar<false>, true, true, false},
    {"planar + zeroing", RunPlanar<true>, true, true, true},
    {"spread", RunSpread<lite_spread_k6, lite_spread_k15>, false, false, false},
    {"spread bf", RunSpread<lite_spread_bf_k6, lite_spread_bf_k15>, false, false, false},
    {"spread bf k6k15", RunSpread<lite_spread_bf_k6k15, lite_spread_bf_k6k15>, false, false, false},
    {"spread post64", RunSpread<lite_spread_post64_k6, lite_spread_post64_k15>, false, false, false},
};

// Layer l of a model with random input ring, target ring (mirror exact),
// cond and head_sum; the target's write position at p2.
void Prepare(LiteModel& m, int l, int n, std::int32_t p2, std::uint32_t seed)
{
    // Each fill moves a new vector into place, so the ring's address changes. Take a RingTarget or
    // build a plan after this call, not before it.
    LiteLayer& L = m.layers[l];
    auto fill = [&](std::vector<float>& ring, std::int32_t N, std::uint32_t s) {
        ring = namtest::RandomVector(ring.size(), s, 1.0f);
        std::memcpy(ring.data() + 3 * N, ring.data(), sizeof(float) * 3 * kB);
    };
    fill(L.ring, L.ring_length, seed);
    // The term from the seed shifts the read position by 0 to 10 frames, so successive seeds meet
    // different alignments. The mask wraps the result into the ring.
    L.write_pos = (L.history + n + 37 + static_cast<std::int32_t>(seed % 11)) & L.ring_mask;
    if (l == kLiteLayers - 1) {
        fill(m.head_ring, m.head_ring_length, seed + 1);
        m.head_ring_pos = p2;
    } else {
        fill(m.layers[l + 1].ring, m.layers[l + 1].ring_length, seed + 1);
        m.layers[l + 1].write_pos = p2;
    }
    m.cond = namtest::RandomVector(kB, seed + 2);
    // Starts the skip sum with random values and not with zeros, so a layer that overwrites the
    // sum where it should add to it is noticed.
    m.head_sum = namtest::RandomVector(3 * kB, seed + 3);
}

// A snapshot of address, position and stride. It goes out of date when the ring is filled again or
// its layout changes, so the callers take it right before the kernel runs.
RingTarget TargetOf(LiteModel& m, int l)
{
    if (l == kLiteLayers - 1) {
        return RingTarget{m.head_ring.data(), m.head_ring_length, m.head_ring_pos, kB, m.head_stride};
    }
    LiteLayer& nx = m.layers[l + 1];
    return RingTarget{nx.ring.data(), nx.ring_length, nx.write_pos, kB, nx.stride};
}

// The skip sum of frame t, channel c, in either layout.
float SumAt(const LiteModel& m, bool planar, int t, int c)
{
    return planar ? m.head_sum[c * kB + t] : m.head_sum[3 * t + c];
}

// Brings the model into the layout of the member, runs it and turns the rings back to interleaved,
// so that callers can compare them float by float. The skip sum is not turned back and stays in
// the member's layout, so read it through SumAt.
void RunMember(LiteModel& m, const Member& member, int l, int n, const std::vector<float>& sum_interleaved)
{
    if (member.planar_sum) {
        for (int t = 0; t < kB; ++t) {
            for (int c = 0; c < 3; ++c) {
                // Frame 2, channel 1 moves from index 7 to index 66.
                m.head_sum[c * kB + t] = sum_interleaved[3 * t + c];
            }
        }
    }
    set_ring_layout(&m, member.planar_rings);
    // Taken after the layout change, since the stride is part of the target and differs between
    // the layouts.
    RingTarget view = TargetOf(m, l);
    const bool last = l == kLiteLayers - 1;
    member.run(&m, l, n, last ? nullptr : &view, last ? &view : nullptr, l == 0);
    set_ring_layout(&m, false);
}

TEST(LiteFamily, MembersEqualTheFusedKernel)
{
    std::uint32_t seed = 500;
    const bool zva_here = lite_dc_zva_available();
    for (const Member& member : kMembers) {
#if defined(__aarch64__)
        if (member.zeroes && !zva_here) {
            continue; // DC ZVA would clear another block size here
        }
#endif
        (void)zva_here;
        for (int l : {0, 6, 14, 22}) {
            for (int n : {8, 64, 24}) {
                Model a, b, c;
                const std::int32_t N2 = l == kLiteLayers - 1 ? a.m.head_ring_length : a.m.layers[l + 1].ring_length;
                // The first eight positions and the last eight of the ring cover each residue mod
                // 8 at both ends. At 61 a block of 8 runs over frame 64, where the mirrored part
                // stops, so just three of its frames belong in the mirror.
                std::vector<std::int32_t> positions = {0, 1, 2, 3, 4, 5, 6, 7, 61};
                for (int r = 1; r <= 8; ++r) {
                    positions.push_back(N2 - r);
                }
                for (std::int32_t p2 : positions) {
                    SCOPED_TRACE(::testing::Message() << member.name << " layer " << l << " n " << n << " p' " << p2);
                    // The same seed gives the three models equal rings, cond and sums: one for the
                    // fused kernel, one for the member and one for the member's portable form.
                    for (Model* s : {&a, &b, &c}) {
                        Prepare(s->m, l, n, p2, seed);
                    }
                    ++seed;
                    // Saved before the fused kernel adds to the sum of its model. The member runs
                    // start from this copy, and for layer 22 it is also the expected result.
                    const std::vector<float> sum_before = a.m.head_sum;
                    RingTarget va = TargetOf(a.m, l);
                    const bool last = l == kLiteLayers - 1;
                    (a.m.layers[l].kernel_size == 15 ? lite_fused_k15 : lite_fused_k6)(
                        &a.m, l, n, last ? nullptr : &va, last ? &va : nullptr, l == 0, nullptr);
                    RunMember(b.m, member, l, n, sum_before);
                    // The switch holds for the whole process, so it surrounds this one run. Left
                    // on, it would make the next pass compare the portable form with itself.
                    testing::use_portable_families(true);
                    RunMember(c.m, member, l, n, sum_before);
                    testing::use_portable_families(false);
                    // Ring and mirror as the fused kernel leaves them.
                    const float* ra = va.base;
                    // Asked for again from the model, because RunMember's own target was taken in
                    // the member's layout.
                    const float* rb = TargetOf(b.m, l).base;
                    // Goes over the full ring and its mirror, not just the n frames written, so a
                    // stray write elsewhere is found as well.
                    for (int i = 0; i < 3 * (N2 + kB); ++i) {
                        ASSERT_TRUE(SameFloat(ra[i], rb[i])) << "ring float " << i;
                    }
                    // The vector form equals the portable form bit for bit.
                    ASSERT_EQ(std::memcmp(rb, TargetOf(c.m, l).base, sizeof(float) * 3 * (N2 + kB)), 0);
                    ASSERT_EQ(b.m.head_sum, c.m.head_sum);
                    // For layer 22 the full sum of 64 frames is checked, as none of it may change.
                    // For the other layers the check covers the n frames that were processed.
                    for (int t = 0; t < (last ? kB : n); ++t) {
                        for (int ch = 0; ch < 3; ++ch) {
                            const float want = last ? SumAt(b.m, false, t, ch) : a.m.head_sum[3 * t + ch];
                            const float got = SumAt(b.m, member.planar_sum, t, ch);
                            if (last && member.planar_sum) {
                                ASSERT_EQ(got, sum_before[3 * t + ch]); // layer 22 leaves the sum
                            } else if (last) {
                                ASSERT_EQ(got, sum_before[3 * t + ch]);
                            } else {
                                ASSERT_TRUE(SameFloat(got, want)) << "sum " << t << " " << ch;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Layer 0's skip sum: z itself in the pair and spread families, 0 + z in the
// split, vector-form and planar ones (a zero activation of either sign).
TEST(LiteFamily, FirstLayerSkipSumSign)
{
    for (const Member& member : kMembers) {
        // This member is the planar kernel with the zeroing flag set, and the plain planar member
        // already stands for that kernel here.
        if (member.zeroes) {
            continue;
        }
        SCOPED_TRACE(member.name);
        Model s;
        Prepare(s.m, 0, 8, 5, 900);
        LiteLayer& L = s.m.layers[0];
        // Zero weights, bias -0, negative input and cond: every product and
        // sum is -0, so z = -0.
        std::fill(std::begin(L.tap_weights), std::end(L.tap_weights), 0.0f);
        std::fill(std::begin(L.taps16), std::end(L.taps16), 0.0f);
        std::fill(std::begin(L.mixin), std::end(L.mixin), 0.0f);
        std::fill(std::begin(L.post_pairs), std::begin(L.post_pairs) + 12, 0.0f);
        for (int o = 0; o < 3; ++o) {
            L.conv_bias[o] = -0.0f;
            L.post_pairs[2 * o] = L.post_pairs[2 * o + 1] = -0.0f;
        }
        std::fill(L.ring.begin(), L.ring.end(), -0.5f);
        std::fill(s.m.cond.begin(), s.m.cond.end(), -0.5f);
        const std::vector<float> sum = s.m.head_sum;
        RunMember(s.m, member, 0, 8, sum);
        // Under the default rounding 0 + (-0) is +0, so the sign bit tells whether a kernel stored
        // z or added it to a zero.
        const bool plus = member.planar_sum || std::string(member.name) == "split";
        for (int t = 0; t < 8; ++t) {
            for (int c = 0; c < 3; ++c) {
                const float v = SumAt(s.m, member.planar_sum, t, c);
                // Holds for both zeros, so it checks the value alone; the sign is tested on its
                // own in the next step.
                ASSERT_EQ(v, 0.0f);
                EXPECT_EQ(std::signbit(v), !plus) << t;
            }
        }
    }
}

// Whole 64-byte lines of [a, e) as addresses.
void WholeLines(const float* a, const float* e, std::set<std::uintptr_t>* out)
{
    // Rounds the start up to a line and keeps lines that end by e. For a range of 256 bytes that
    // starts 20 bytes into a line, these are the three lines at 64, 128 and 192; the partial lines
    // at both ends stay out, because clearing them would wipe neighbouring frames.
    std::uintptr_t p = (U(a) + 63) & ~std::uintptr_t{63};
    for (; p + 64 <= U(e); p += 64) {
        out->insert(p);
    }
}

TEST(LiteFamily, PlanarZeroesTheWholeOutputLines)
{
#if defined(__aarch64__)
    if (!lite_dc_zva_available()) {
        GTEST_SKIP() << "DC ZVA clears another block size here";
    }
#endif
    for (int l : {3, 21, 22}) {
        for (std::int32_t p2 : {0, 5, 37, 61, 200}) {
            Model s;
            const std::int32_t N2 = l == 22 ? s.m.head_ring_length : s.m.layers[l + 1].ring_length;
            for (int n : {64, 16}) {
                // Keeps the position inside the ring in case the target ring is shorter than the
                // position asked for.
                const std::int32_t p = std::min(p2, N2 - 1);
                SCOPED_TRACE(::testing::Message() << "layer " << l << " p' " << p << " n " << n);
                Prepare(s.m, l, n, p, 40 + p);
                // Comes before the target and the plan, since both are built from the planar
                // addresses.
                set_ring_layout(&s.m, true);
                RingTarget view = TargetOf(s.m, l);
                PrefetchPlan plan;
                plan_next_stage(&s.m, l, n, true, true, true, &plan);
                arch::testing::record_start();
                (s.m.layers[l].kernel_size == 15 ? lite_planar_k15 : lite_planar_k6)(
                    &s.m, l, n, l == 22 ? nullptr : &view, l == 22 ? &view : nullptr, false, &plan, true);
                std::set<std::uintptr_t> zeroed;
                for (const arch::Touch& t : arch::testing::record_take()) {
                    if (t.access == arch::Access::Zero) {
                        zeroed.insert(t.address);
                    }
                }
                std::set<std::uintptr_t> want;
                // A block that fits before the end of the ring; for one that wraps, no cleared
                // line is expected.
                if (p + n <= N2) {
                    for (int c = 0; c < 3; ++c) {
                        const float* plane = view.base + c * view.stride;
                        WholeLines(plane + p, plane + p + n, &want);
                        // A block that starts in the first 64 frames is also written to the
                        // mirror, up to the mirror's end. At position 37 with 64 frames that is
                        // mirror frames 37 to 63. At 61 it is three floats per channel, or 12
                        // bytes, which never fill a line.
                        if (p < kB) {
                            WholeLines(plane + N2 + p, plane + N2 + std::min(p + n, kB), &want);
                        }
                    }
                }
                EXPECT_EQ(zeroed, want);
                set_ring_layout(&s.m, false);
            }
        }
    }
    // A wrapping block zeroes nothing.
    Model s;
    const std::int32_t N = s.m.layers[4].ring_length;
    // Eight frames before the end, so 56 of the 64 wrap to the start of the ring.
    Prepare(s.m, 3, 64, N - 8, 7);
    set_ring_layout(&s.m, true);
    RingTarget view = TargetOf(s.m, 3);
    PrefetchPlan plan;
    plan_next_stage(&s.m, 3, 64, true, true, true, &plan);
    arch::testing::record_start();
    lite_planar_k6(&s.m, 3, 64, &view, nullptr, false, &plan, true);
    for (const arch::Touch& t : arch::testing::record_take()) {
        EXPECT_NE(t.access, arch::Access::Zero);
    }
}

// Recorded hints, one set per iteration.
using Hint = std::tuple<std::uintptr_t, arch::Access, int>;
using HintSets = std::vector<std::multiset<Hint>>;

// Cuts the flat record into iterations, with the expected number of hints as the size of each.
// Multisets leave the order within an iteration open but still count repeats. A record that is too
// short gives smaller sets, which fail in the comparison; one that is too long is reported here.
HintSets Split(const std::vector<arch::Touch>& touches, const std::vector<std::size_t>& sizes)
{
    HintSets out;
    std::size_t at = 0;
    for (std::size_t n : sizes) {
        std::multiset<Hint> s;
        for (std::size_t i = 0; i < n && at < touches.size(); ++i, ++at) {
            s.insert({touches[at].address, touches[at].access, touches[at].level});
        }
        out.push_back(s);
    }
    EXPECT_EQ(at, touches.size()) << "hints beyond the expected iterations";
    return out;
}

std::vector<std::size_t> Sizes(const HintSets& sets)
{
    std::vector<std::size_t> v;
    for (const auto& s : sets) {
        v.push_back(s.size());
    }
    return v;
}

void AddPair(std::multiset<Hint>& s, const void* a, arch::Access access, int level)
{
    s.insert({U(a), access, level});
    s.insert({U(a) + 64, access, level});
}

// The cuts follow the expected sizes, so one missing or extra hint shifts the iterations after it
// too. When several fail, look at the first.
void ExpectHints(const HintSets& want, const std::vector<arch::Touch>& got)
{
    const HintSets sets = Split(got, Sizes(want));
    ASSERT_EQ(sets.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(sets[i], want[i]) << "iteration " << i;
    }
}

// The next-layer records' hints: near into L1, far (when given) into L2.
HintSets NextSets(const NextLayerPrefetch* near, const NextLayerPrefetch* far, int iterations)
{
    HintSets sets(iterations);
    for (int i = 0; i < iterations; ++i) {
        int level = 1;
        for (const NextLayerPrefetch* r : {near, far}) {
            if (r) {
                // Records may state more than 16 windows, but the kernels hint 16 at the most.
                for (int j = 0; j < std::min(r->count, 16); ++j) {
                    // Windows move on with the frames: in iteration 1 the pair lies 96 and 160
                    // bytes after the window's start.
                    AddPair(sets[i], reinterpret_cast<const char*>(r->windows[j]) + 96 * i, arch::Access::Load, level);
                }
                if (r->store_target) {
                    AddPair(sets[i], reinterpret_cast<const char*>(r->store_target) + 96 * i, arch::Access::Store,
                            level);
                }
            }
            // Set outside the null check, so the far record stays at L2 whatever the near one is.
            level = 2;
        }
    }
    return sets;
}

TEST(LiteFamily, NextRecordHints)
{
    Model s;
    LiteModel& m = s.m;
    const int l = 3; // rings 4, 5 and 6 large at B = 64
    Prepare(m, l, 16, m.layers[4].write_pos, 3);
    RingTarget view = TargetOf(m, l);
    NextLayerPrefetch near, far;
    build_next_layer_prefetch(&m, l, 16, &near);
    build_next_layer_prefetch(&m, l + 1, 16, &far);
    // Without a window and a store target in the far record, the runs with and without it would
    // expect the same hints and prove nothing.
    ASSERT_GT(far.count, 0);
    ASSERT_NE(far.store_target, nullptr);
    for (LitePairKernel k : {lite_pair_next_k6, lite_split_next_k6}) {
        for (bool with_far : {false, true}) {
            arch::testing::record_start();
            k(&m, l, 16, &view, nullptr, false, &near, with_far ? &far : nullptr);
            ExpectHints(NextSets(&near, with_far ? &far : nullptr, 2), arch::testing::record_take());
        }
    }
    // A count above 16 is taken as 16 (vector form).
    NextLayerPrefetch many = near;
    many.count = 40;
    // Just 16 windows are filled although the count says 40, each 24 floats or 96 bytes after the
    // one before. A kernel that trusted the count would issue more hints than the list below
    // allows.
    for (int j = 0; j < 16; ++j) {
        many.windows[j] = m.layers[5].ring.data() + 24 * j;
    }
    arch::testing::record_start();
    lite_vec_next_k6(&m, l, 8, &view, nullptr, false, &many);
    ExpectHints(NextSets(&many, nullptr, 1), arch::testing::record_take());
    // Layer 22 under method 12: the driver gives no far list, and the near one is empty.
    build_next_layer_prefetch(&m, 22, 8, &near);
    Prepare(m, 22, 8, 3, 4);
    RingTarget head = TargetOf(m, 22);
    arch::testing::record_start();
    lite_pair_next_k6(&m, 22, 8, nullptr, &head, false, &near, nullptr);
    EXPECT_TRUE(arch::testing::record_take().empty());
}

// The Part's rules for the spread plans, written out once more.
HintSets SpreadSets(const SpreadPlan& sp, int frames, bool branch_free)
{
    const char* dummy = spread_dummy_target();
    HintSets sets(frames / 8);
    for (int j = 0; j < frames / 8; ++j) {
        auto& h = sets[j];
        // Byte offset of iteration j: 8 frames of three floats.
        const int o = 96 * j;
        auto at = [](const void* p, int off) { return static_cast<const char*>(p) + off; };
        // This form issues nine pairs in each iteration whatever the plan holds: five ranges, own
        // target, store target, weights and mirror. Where the plan has nothing, the dummy takes
        // its place, so the number of hints does not depend on the data.
        if (branch_free) {
            for (int r = 0; r < 5; ++r) {
                AddPair(h, at(r < sp.count ? sp.ranges[r] : static_cast<const void*>(dummy), o), arch::Access::Load, 1);
            }
            AddPair(h, sp.own_target ? at(sp.own_target, 96 + o) : at(dummy, o), arch::Access::Store, 1);
            AddPair(h, sp.store_target ? at(sp.store_target, o) : at(dummy, o), arch::Access::Store, 1);
            // The offset stops at the last pair of lines. With 14 lines it may reach 64 * 12 =
            // 768, which is iteration 6; with fewer than two lines it stays at 0.
            AddPair(h, at(sp.weights_start, std::min(128 * j, 64 * std::max(sp.weight_lines - 2, 0))),
                    arch::Access::Load, 1);
            if (sp.mirror_target && sp.mirror_bytes > 0) {
                // Stops at the last 96-byte step that still begins inside the mirror: for 200
                // bytes that is 96 * (199 / 96) = 192. Later iterations repeat that pair.
                AddPair(h, at(sp.mirror_target, std::min(o, 96 * ((sp.mirror_bytes - 1) / 96))), arch::Access::Store,
                        1);
            } else {
                AddPair(h, dummy, arch::Access::Store, 1);
            }
            continue;
        }
        for (int r = 0; r < sp.count; ++r) {
            // The bounded form drops a range once the offset has passed its length, so the number
            // of hints can differ from one iteration to the next.
            if (o < sp.range_bytes[r]) {
                AddPair(h, at(sp.ranges[r], o), arch::Access::Load, 1);
            }
        }
        if (j == 0 && sp.next_record) {
            h.insert({U(sp.next_record), arch::Access::Load, 1});
        }
        // Each iteration takes its own group of lines_per_step lines, and the last group may be
        // shorter.
        for (int line = sp.lines_per_step * j; line < sp.lines_per_step * (j + 1) && line < sp.weight_lines; ++line) {
            h.insert({U(at(sp.weights_start, 64 * line)), arch::Access::Load, 1});
        }
        // The own target is hinted one iteration ahead, so the last iteration has nothing left to
        // hint. For 768 bytes iteration 6 still passes, with 672 < 768, and iteration 7 does not.
        if (sp.own_target && o + 96 < sp.own_bytes) {
            h.insert({U(at(sp.own_target, o + 96)), arch::Access::Store, 1});
            h.insert({U(at(sp.own_target, o + 160)), arch::Access::Store, 1});
        }
        if (sp.store_target) {
            AddPair(h, at(sp.store_target, o), arch::Access::Store, 1);
        }
        if (sp.mirror_target && o < sp.mirror_bytes) {
            AddPair(h, at(sp.mirror_target, o), arch::Access::Store, 1);
        }
    }
    return sets;
}

// Collects the distinct weight lines that were hinted. The set drops the repeats which the
// branch-free form makes once its offset has stopped, so its size is the number of lines really
// covered.
std::set<std::uintptr_t> WeightLines(const std::vector<arch::Touch>& got, const SpreadPlan& sp)
{
    std::set<std::uintptr_t> lines;
    const std::uintptr_t a = U(sp.weights_start), e = a + 64 * static_cast<std::uintptr_t>(sp.weight_lines);
    for (const arch::Touch& t : got) {
        if (t.address >= a && t.address < e) {
            lines.insert(t.address);
        }
    }
    return lines;
}

TEST(LiteFamily, SpreadHints)
{
    struct Case
    {
        const char* what;
        int layer;
        int frames;
    };
    const Case cases[] = {
        {"layer 0: own target", 0, 64}, {"layer 22: the head", 22, 64}, {"8 frames", 6, 8},
        {"32 frames, K = 15 next", 13, 32}, {"small next rings", 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model s;
        LiteModel& m = s.m;
        Prepare(m, c.layer, c.frames, c.layer == 22 ? m.head_ring_pos : m.layers[c.layer + 1].write_pos, 11);
        RingTarget view = TargetOf(m, c.layer);
        const RingTarget* out = c.layer == 22 ? nullptr : &view;
        const RingTarget* head = c.layer == 22 ? &view : nullptr;
        SpreadPlan sp;
        build_spread_plan(&m, c.layer, c.frames, false, &sp);
        arch::testing::record_start();
        lite_spread_k6(&m, c.layer, c.frames, out, head, c.layer == 0, nullptr, &sp);
        const std::vector<arch::Touch> bounded = arch::testing::record_take();
        ExpectHints(SpreadSets(sp, c.frames, false), bounded);
        // These kernels must issue the same hints for the same plan, so one expectation serves all
        // three. The case layers are run with K = 6 kernels, even where the next layer has K = 15.
        for (LiteSpreadKernel k : {lite_spread_bf_k6, lite_spread_bf_k6k15, lite_spread_post64_k6}) {
            arch::testing::record_start();
            k(&m, c.layer, c.frames, out, head, c.layer == 0, nullptr, &sp);
            const std::vector<arch::Touch> bf = arch::testing::record_take();
            ExpectHints(SpreadSets(sp, c.frames, true), bf);
            if (c.frames == 8) {
                // Eight frames are a single iteration. The branch-free form has one weight pair in
                // it, so it reaches two lines at the most, while the bounded one must cover every
                // weight line in that one step.
                EXPECT_EQ(WeightLines(bf, sp).size(), std::min(2, sp.weight_lines));
                EXPECT_EQ(WeightLines(bounded, sp).size(), static_cast<std::size_t>(sp.weight_lines));
            }
            if (c.layer == 13) {
                ASSERT_EQ(sp.weight_lines, 14);
                // 32 frames make four iterations with one pair each, at offsets 0, 128, 256 and
                // 384, which gives 8 of the 14 lines. The bounded form spreads the 14 lines over
                // the same four iterations.
                EXPECT_EQ(WeightLines(bf, sp).size(), 8u);
                EXPECT_EQ(WeightLines(bounded, sp).size(), 14u);
            }
        }
        if (c.layer == 0) {
            ASSERT_NE(sp.own_target, nullptr);
        } else {
            EXPECT_EQ(sp.own_target, nullptr);
        }
        if (c.layer == 22) {
            // After the last layer there is no further layer whose output could be hinted, so the
            // branch-free form uses the dummy here.
            EXPECT_EQ(sp.store_target, nullptr);
        }
    }
    // count 0: the bounded member names no range, the branch-free one the dummy.
    Model s;
    Prepare(s.m, 6, 16, s.m.layers[7].write_pos, 12);
    RingTarget view = TargetOf(s.m, 6);
    SpreadPlan sp;
    build_spread_plan(&s.m, 6, 16, false, &sp);
    // The range pointers stay in the plan, so a kernel that read them without looking at the count
    // would issue hints that are not expected.
    sp.count = 0;
    sp.mirror_target = nullptr;
    arch::testing::record_start();
    lite_spread_k6(&s.m, 6, 16, &view, nullptr, false, nullptr, &sp);
    ExpectHints(SpreadSets(sp, 16, false), arch::testing::record_take());
    arch::testing::record_start();
    lite_spread_bf_k6(&s.m, 6, 16, &view, nullptr, false, nullptr, &sp);
    const auto bf = arch::testing::record_take();
    ExpectHints(SpreadSets(sp, 16, true), bf);
    // Counts hints on the dummy's first byte. In iteration 1 the range and own pairs have moved on
    // by 96 bytes and no longer match, whereas the mirror pair stays where it is.
    EXPECT_EQ(std::count_if(bf.begin(), bf.end(),
                            [](const arch::Touch& t) { return t.address == U(spread_dummy_target()); }),
              8); // iteration 0: the five range pairs, the own pair and the mirror pair; 1: the mirror pair
}

TEST(LiteFamily, VectorSpreadHints)
{
    for (int frames : {8, 64}) {
        for (int l : {0, 9}) {
            SCOPED_TRACE(::testing::Message() << "layer " << l << " frames " << frames);
            Model s;
            LiteModel& m = s.m;
            Prepare(m, l, frames, m.layers[l + 1].write_pos, 13);
            RingTarget view = TargetOf(m, l);
            SpreadPlan sp;
            build_spread_plan(&m, l, frames, true, &sp);
            // With the last flag set, the plan names the next layer's record, and the weight hints
            // start at its post_pairs.
            ASSERT_EQ(sp.next_record, &m.layers[l + 1]);
            ASSERT_EQ(U(sp.weights_start), U(m.layers[l + 1].post_pairs));
            arch::testing::record_start();
            lite_vec_spread_k6(&m, l, frames, &view, nullptr, l == 0, &sp);
            const auto got = arch::testing::record_take();
            ExpectHints(SpreadSets(sp, frames, false), got);
            EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                    [&](const arch::Touch& t) { return t.address == U(sp.next_record); }),
                      1);
            if (l == 0 && frames == 8) {
                // At 8 frames the hint one iteration ahead would already lie beyond the block, so
                // nothing may touch the 96 bytes of the target or the 200 bytes after them.
                for (const arch::Touch& t : got) {
                    EXPECT_FALSE(t.address >= U(sp.own_target) && t.address < U(sp.own_target) + 12 * frames + 200)
                        << "own-target hint at 8 frames";
                }
            }
        }
    }
}

TEST(LiteFamily, PlanCursorResumesAndStops)
{
    for (bool planar : {false, true}) {
        SCOPED_TRACE(planar);
        Model s;
        Prepare(s.m, 5, 16, s.m.layers[6].write_pos, 14);
        set_ring_layout(&s.m, planar);
        RingTarget view = TargetOf(s.m, 5);
        // Sixteen lines that belong to no ring, so the expected addresses depend on the plan
        // alone. The alignment puts each entry on a line boundary.
        alignas(64) static char lines[64 * 16];
        PrefetchPlan plan;
        std::memset(&plan, 0, sizeof plan);
        plan.count = 2;
        plan.lines_per_step = 3;
        // The last field is the kind of access: 0 asks for load hints and 1 for store hints, as
        // the checks below show.
        plan.entries[0] = {lines, 4, 0};
        plan.entries[1] = {lines + 64 * 8, 5, 1};
        // Each call works on the same plan without building it again, so the second starts from
        // the cursor the first one left. The order of the hints matters in this test, so the
        // record is compared one by one and not as a set.
        auto run = [&] {
            arch::testing::record_start();
            if (planar) {
                lite_planar_k6(&s.m, 5, 16, &view, nullptr, false, &plan, false);
            } else {
                lite_vec_plan_k6(&s.m, 5, 16, &view, nullptr, false, &plan);
            }
            return arch::testing::record_take();
        };
        auto first = run(); // 2 steps of 3: entry 0's 4 lines, entry 1's first 2
        ASSERT_EQ(first.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            const std::uintptr_t want = i < 4 ? U(lines) + 64 * i : U(lines) + 64 * (8 + i - 4);
            EXPECT_EQ(first[i].address, want);
            EXPECT_EQ(first[i].access, i < 4 ? arch::Access::Load : arch::Access::Store);
        }
        EXPECT_EQ(plan.cursor_entry, 1);
        EXPECT_EQ(plan.cursor_line, 2);
        auto second = run(); // the last 3 lines, then the plan is out
        // Six hints would fit into this call, but three lines are left: 10, 11 and 12. The kernel
        // has to stop in the middle of its steps.
        ASSERT_EQ(second.size(), 3u);
        EXPECT_EQ(second[0].address, U(lines) + 64 * 10);
        // Equal to the number of entries, which marks the plan as used up; a further call then
        // issues nothing.
        EXPECT_EQ(plan.cursor_entry, 2);
        EXPECT_EQ(plan.cursor_line, 0);
        EXPECT_TRUE(run().empty());
        set_ring_layout(&s.m, false);
    }
}

} // namespace
} // namespace nam_lite_fast
