// A2 block processing: the vector path and the portable path give identical
// samples for every block division and ring position, the rings keep their
// mirror, and the models agree with the generic WaveNet built from the same
// configuration and weights.
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/a2/a2_fast_testing.h"
#include "fxcore/nam/layers/flush_to_zero.h"
#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"

#include "a2_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using a2test::Family;
using a2test::kFamilies;
namespace wn = nam::wavenet;

// Every ring's mirror zone repeats its first max_buffer_size frames.
void ExpectMirrors(const Family& f, const nam::DSP& model)
{
    wn::A2Probe p;
    ASSERT_TRUE(f.probe(&model, &p));
    const int c = p.channels;
    const std::size_t m = static_cast<std::size_t>(p.max_buffer_size) * c;
    for (std::size_t l = 0; l < p.layers.size(); ++l) {
        const wn::A2LayerProbe& r = p.layers[l];
        EXPECT_EQ(std::memcmp(r.ring, r.ring + static_cast<std::size_t>(r.ring_size) * c, m * sizeof(float)), 0)
            << "layer " << l;
    }
    EXPECT_EQ(std::memcmp(p.head_ring, p.head_ring + static_cast<std::size_t>(p.head_ring_size) * c,
                          m * sizeof(float)),
              0);
}

// Rings (proper part) and positions of two models are the same bit for bit.
void ExpectSameState(const Family& f, const nam::DSP& a, const nam::DSP& b)
{
    wn::A2Probe pa, pb;
    ASSERT_TRUE(f.probe(&a, &pa));
    ASSERT_TRUE(f.probe(&b, &pb));
    for (std::size_t l = 0; l < pa.layers.size(); ++l) {
        const wn::A2LayerProbe &x = pa.layers[l], &y = pb.layers[l];
        ASSERT_EQ(x.write_pos, y.write_pos) << "layer " << l;
        EXPECT_EQ(std::memcmp(x.ring, y.ring, sizeof(float) * 3 * x.ring_size), 0) << "layer " << l;
    }
    EXPECT_EQ(pa.head_write_pos, pb.head_write_pos);
    EXPECT_EQ(std::memcmp(pa.head_ring, pb.head_ring, sizeof(float) * 3 * pa.head_ring_size), 0);
}

// Block divisions of one random signal, long enough to wrap the largest ring
// twice; every block division runs from the same random weights, on each
// lane set.
TEST(A2Process, BlockDivisionsAndPathsAreBitIdentical)
{
    const std::vector<std::vector<int>> divisions = {{64}, {8, 56}, {7, 57}, {1}, {60, 4}, {16, 3, 45}, {24, 40}};
    for (const a2test::LaneSet& lanes : a2test::kLaneSets) {
        const a2test::UseLanes use(lanes);
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(std::string(f.name) + ", " + lanes.name);
            const std::vector<float> w = a2test::Weights(f, 11);
            const std::vector<float> input = namtest::RandomVector(4160, 12);
            auto reference = a2test::Make(f, w);
            const std::vector<float> expected = a2test::Run(f, *reference, input, {64}, true);
            for (const std::vector<int>& d : divisions) {
                SCOPED_TRACE("division starting " + std::to_string(d[0]));
                auto model = a2test::Make(f, w);
                const std::vector<float> got = a2test::Run(f, *model, input, d);
                EXPECT_TRUE(a2test::BitEqual(got, expected))
                    << "first difference at " << a2test::FirstDifference(got, expected);
                ExpectSameState(f, *model, *reference);
                ExpectMirrors(f, *model);
            }
        }
    }
}

// The lane set may change from one block to the next: both keep the same
// history.
TEST(A2Process, LaneSetsTakeTurnsBlockByBlock)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const std::vector<float> w = a2test::Weights(f, 17);
        const std::vector<float> input = namtest::RandomVector(64 * 50, 18);
        auto reference = a2test::Make(f, w);
        const std::vector<float> expected = a2test::Run(f, *reference, input, {64}, true);
        auto model = a2test::Make(f, w);
        std::vector<float> got;
        const int lengths[] = {64, 56, 24, 64, 8};
        for (std::size_t t = 0, b = 0; t < input.size(); ++b) {
            const a2test::UseLanes use(a2test::kLaneSets[b % 2]);
            const std::size_t n = std::min<std::size_t>(lengths[b % 5], input.size() - t);
            const std::vector<float> out = a2test::Run(f, *model, input, {static_cast<int>(n)}, false, t, t + n);
            got.insert(got.end(), out.begin(), out.end());
            t += n;
        }
        EXPECT_TRUE(a2test::BitEqual(got, expected)) << "first difference at " << a2test::FirstDifference(got, expected);
        ExpectSameState(f, *model, *reference);
        ExpectMirrors(f, *model);
    }
}

// Small buffer sizes: the head reads windows near its ring's end through a
// local copy; large blocks (the prewarm's 4096) run through the same kernels.
TEST(A2Process, SmallAndLargeBufferSizes)
{
    for (const a2test::LaneSet& lanes : a2test::kLaneSets) {
        const a2test::UseLanes use(lanes);
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(std::string(f.name) + ", " + lanes.name);
            const std::vector<float> w = a2test::Weights(f, 13);
            const std::vector<float> input = namtest::RandomVector(8 * 70, 14);
            auto vec = a2test::Make(f, w, 3, 8);
            auto port = a2test::Make(f, w, 3, 8);
            EXPECT_TRUE(a2test::BitEqual(a2test::Run(f, *vec, input, {8}), a2test::Run(f, *port, input, {8}, true)));
            ExpectSameState(f, *vec, *port);
            ExpectMirrors(f, *vec);

            auto warm = a2test::Make(f, w, 3, 0);
            warm->prewarm();
            auto twin = a2test::Make(f, w, 3, 4096);
            // The prewarm runs whole blocks until the receptive field has passed.
            const std::vector<float> silence((f.receptive_field + 4095) / 4096 * 4096, 0.0f);
            a2test::Run(f, *twin, silence, {4096}, true);
            ExpectSameState(f, *warm, *twin);
            wn::A2Probe p;
            f.probe(warm.get(), &p);
            EXPECT_EQ(p.max_buffer_size, 4096);
        }
    }
}

// Only the conv biases (-1) and one head tap: every activation is -0.01 and
// the head sees the float sum over the layers; with the oldest head tap the
// first 15 outputs read the silent history.
TEST(A2Process, HeadSumOfBiasOnlyLayers)
{
    for (const Family& f : kFamilies) {
        for (int tap : {15, 0}) {
            SCOPED_TRACE(std::string(f.name) + " tap " + std::to_string(tap));
            std::vector<float> w;
            w.insert(w.end(), {0.5f, -0.25f, 2.0f});
            for (int l = 0; l < f.layer_count; ++l) {
                w.insert(w.end(), 9 * f.kernel_sizes[l], 0.0f);
                w.insert(w.end(), 3, -1.0f);
                w.insert(w.end(), 15, 0.0f);
            }
            for (int c = 0; c < 3; ++c) {
                for (int t = 0; t < 16; ++t) {
                    w.push_back(c == 0 && t == tap ? 1.0f : 0.0f);
                }
            }
            w.insert(w.end(), {0.0f, 1.0f});
            float sum = -1.0f * 0.01f;
            for (int l = 1; l < f.layer_count; ++l) {
                sum = sum + -1.0f * 0.01f;
            }
            const std::vector<float> in = namtest::RandomVector(64 + 7 + 64, 15);
            auto model = a2test::Make(f, w);
            const std::vector<float> out = a2test::Run(f, *model, in, {64, 7});
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i], tap == 0 && i < 15 ? 0.0f : sum) << "frame " << i;
            }
        }
    }
}

// Vector blocks from every alignment of the ring positions: a short portable
// block first shifts all positions, so group stores cross ring ends at every
// offset within a group.
TEST(A2Process, VectorBlocksAtEveryRingAlignment)
{
    for (const a2test::LaneSet& lanes : a2test::kLaneSets) {
        const a2test::UseLanes use(lanes);
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(std::string(f.name) + ", " + lanes.name);
            const std::vector<float> w = a2test::Weights(f, 21);
            for (int shift : {1, 2, 3, 5}) {
                SCOPED_TRACE("shift " + std::to_string(shift));
                const std::vector<float> input = namtest::RandomVector(shift + 64 * 34, 22 + shift);
                auto vec = a2test::Make(f, w);
                auto port = a2test::Make(f, w);
                std::vector<int> lengths(1 + 34, 64);
                lengths[0] = shift;
                const std::vector<float> a = a2test::Run(f, *vec, input, lengths);
                const std::vector<float> b = a2test::Run(f, *port, input, lengths, true);
                EXPECT_TRUE(a2test::BitEqual(a, b)) << "first difference at " << a2test::FirstDifference(a, b);
                ExpectSameState(f, *vec, *port);
                ExpectMirrors(f, *vec);
            }
        }
    }
}

// A block that starts four frames before the end of the largest ring.
TEST(A2Process, BlockAcrossTheEndOfALargeRing)
{
    for (const a2test::LaneSet& lanes : a2test::kLaneSets) {
        SCOPED_TRACE(lanes.name);
        const a2test::UseLanes use(lanes);
        const Family& f = kFamilies[0];
        auto model = a2test::Make(f, a2test::Weights(f, 31));
        auto twin = a2test::Make(f, a2test::Weights(f, 31));
        // Layer 6 starts at 1195 in 2048 frames: 849 frames bring it to 2044.
        const std::vector<float> input = namtest::RandomVector(849 + 64, 32);
        std::vector<int> lengths(13, 64);
        lengths.push_back(849 - 13 * 64);
        a2test::Run(f, *model, input, lengths, false, 0, 849);
        a2test::Run(f, *twin, input, lengths, true, 0, 849);
        wn::A2Probe p;
        f.probe(model.get(), &p);
        ASSERT_EQ(p.layers[6].write_pos, 2044);
        const std::vector<float> a = a2test::Run(f, *model, input, {64}, false, 849);
        const std::vector<float> b = a2test::Run(f, *twin, input, {64}, true, 849);
        EXPECT_TRUE(a2test::BitEqual(a, b));
        f.probe(model.get(), &p);
        EXPECT_EQ(p.layers[6].write_pos, 60);
        ExpectMirrors(f, *model);
        ExpectSameState(f, *model, *twin);
    }
}

// The numeric contract, which the Lite model's paths share bit for bit: per
// layer output and tap (oldest first) u = x1 * W1, u = fma(x0, W0, u),
// z = z + u (the bias at the first tap), z = fma(x2, W2, z); then the input
// mix, the activation and the head sum in layer order; per head tap
// p = h2 * w2, p = fma(h1, w1, p), p = fma(h0, w0, p), acc = acc + p from the
// bias. Only layer 0 has weights and the head reads its newest tap, so the
// test computes every output itself; vector and portable blocks must give it.
TEST(A2Process, EveryOutputTakesTheContractsOperations)
{
    for (const Family& f : kFamilies) {
        const int k0 = f.kernel_sizes[0];
        ASSERT_EQ(f.dilations[0], 1);
        std::vector<float> w(f.weights3, 0.0f);
        const std::vector<float> r = namtest::RandomVector(3 + 9 * k0 + 6, 91, 0.7f);
        std::copy(r.begin(), r.end(), w.begin()); // rechannel, layer 0's taps, bias and input mix
        auto W = [&](int t, int o, int i) { return w[3 + (o * 3 + i) * k0 + t]; };
        const float* bias = w.data() + 3 + 9 * k0;
        const float* mixin = bias + 3;
        const std::size_t head = w.size() - 2 - 48;
        for (int c = 0; c < 3; ++c) {
            w[head + 16 * c + 15] = 1.0f;
        }
        w.back() = 1.0f;
        const std::vector<float> in = namtest::RandomVector(64 * 3, 92);
        const std::ptrdiff_t frames = static_cast<std::ptrdiff_t>(in.size());
        std::vector<float> sum(3 * in.size()); // the head sums
        for (std::ptrdiff_t n = 0; n < frames; ++n) {
            for (int o = 0; o < 3; ++o) {
                float z = 0.0f;
                for (int t = 0; t < k0; ++t) {
                    const std::ptrdiff_t j = n - (k0 - 1 - t);
                    float x[3];
                    for (int i = 0; i < 3; ++i) {
                        x[i] = j < 0 ? 0.0f : w[i] * in[j];
                    }
                    float u = x[1] * W(t, o, 1);
                    u = std::fma(x[0], W(t, o, 0), u);
                    z = (t == 0 ? bias[o] : z) + u;
                    z = std::fma(x[2], W(t, o, 2), z);
                }
                z = std::fma(in[n], mixin[o], z);
                const float zs = z * 0.01f;
                float h = z > zs ? z : zs;
                for (int l = 1; l < f.layer_count; ++l) {
                    h = h + 0.0f; // the silent layers
                }
                sum[3 * n + o] = h;
            }
        }
        std::vector<float> expected(in.size());
        for (std::ptrdiff_t n = 0; n < frames; ++n) {
            float acc = 0.0f;
            for (int t = 0; t < 16; ++t) {
                const std::ptrdiff_t j = n - 15 + t;
                const float* h = j < 0 ? nullptr : &sum[3 * j];
                auto hv = [&](int c) { return h ? h[c] : 0.0f; };
                const float hw = t == 15 ? 1.0f : 0.0f;
                float p = hv(2) * hw;
                p = std::fma(hv(1), hw, p);
                p = std::fma(hv(0), hw, p);
                acc = acc + p;
            }
            expected[n] = acc * 1.0f;
        }
        for (const a2test::LaneSet& lanes : a2test::kLaneSets) {
            const a2test::UseLanes use(lanes);
            for (bool portable : {false, true}) {
                for (int block : {64, 8, 7, 24}) {
                    SCOPED_TRACE(std::string(f.name) + (portable ? " portable " : " blocks of ") +
                                 std::to_string(block) + ", " + lanes.name);
                    auto model = a2test::Make(f, w);
                    const std::vector<float> got = a2test::Run(f, *model, in, {block}, portable);
                    EXPECT_TRUE(a2test::BitEqual(got, expected))
                        << "first difference at " << a2test::FirstDifference(got, expected);
                }
            }
        }
    }
}

TEST(A2Process, HeadBiasAndScaleAlone)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        std::vector<float> w(f.weights3, 0.0f);
        w[w.size() - 2] = 0.5f;
        w.back() = 2.0f;
        auto model = a2test::Make(f, w);
        const std::vector<float> in = namtest::RandomVector(135, 3);
        for (float v : a2test::Run(f, *model, in, {64, 7})) {
            EXPECT_EQ(v, 1.0f);
        }
    }
}

// The output at frame f depends on the inputs f - (receptive field - 1) .. f only.
TEST(A2Process, ImpulseReachesExactlyTheReceptiveField)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const std::vector<float> w = a2test::Weights(f, 41);
        const int rf = f.receptive_field;
        std::vector<float> silence(rf + 128, 0.0f), impulse = silence;
        impulse[0] = 1.0f;
        auto a = a2test::Make(f, w);
        auto b = a2test::Make(f, w);
        const std::vector<float> quiet = a2test::Run(f, *a, silence, {64});
        const std::vector<float> hit = a2test::Run(f, *b, impulse, {64});
        EXPECT_NE(quiet[0], hit[0]);
        for (std::size_t i = rf; i < hit.size(); ++i) {
            ASSERT_EQ(quiet[i], hit[i]) << "frame " << i;
        }
        // Weights that pass the impulse along the longest path only: every
        // layer adds its oldest tap of channel 0 to the residual, the head
        // reads its oldest tap. The impulse then comes out at rf - 1.
        std::vector<float> chain;
        chain.insert(chain.end(), {1.0f, 0.0f, 0.0f});
        for (int l = 0; l < f.layer_count; ++l) {
            const int k = f.kernel_sizes[l];
            for (int o = 0; o < 3; ++o) {
                for (int i = 0; i < 3; ++i) {
                    for (int t = 0; t < k; ++t) {
                        chain.push_back(o == 0 && i == 0 && t == 0 ? 1.0f : 0.0f);
                    }
                }
            }
            chain.insert(chain.end(), 6, 0.0f); // conv bias, mixin
            for (int o = 0; o < 3; ++o) {
                for (int i = 0; i < 3; ++i) {
                    chain.push_back(o == 0 && i == 0 ? 1.0f : 0.0f);
                }
            }
            chain.insert(chain.end(), 3, 0.0f);
        }
        for (int c = 0; c < 3; ++c) {
            for (int t = 0; t < 16; ++t) {
                chain.push_back(c == 0 && t == 0 ? 1.0f : 0.0f);
            }
        }
        chain.insert(chain.end(), {0.0f, 1.0f});
        auto path = a2test::Make(f, chain);
        const std::vector<float> out = a2test::Run(f, *path, impulse, {64});
        EXPECT_EQ(out[rf - 1], 1.0f);
        for (std::size_t i = rf; i < out.size(); ++i) {
            ASSERT_EQ(out[i], 0.0f) << "frame " << i;
        }
    }
}

TEST(A2Process, InPlaceBlocks)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const std::vector<float> w = a2test::Weights(f, 51);
        const std::vector<float> in = namtest::RandomVector(64 + 13, 52);
        auto a = a2test::Make(f, w);
        auto b = a2test::Make(f, w);
        const std::vector<float> expected = a2test::Run(f, *a, in, {64, 13});
        std::vector<float> buf = in;
        float* p = buf.data();
        b->process(&p, &p, 64);
        float* q = buf.data() + 64;
        b->process(&q, &q, 13);
        EXPECT_TRUE(a2test::BitEqual(buf, expected));
    }
}

TEST(A2Process, ZeroFramesChangeNothing)
{
    const Family& f = kFamilies[2];
    auto model = a2test::Make(f, a2test::Weights(f, 61));
    float x = 0.25f, y = 7.0f;
    float* xp = &x;
    float* yp = &y;
    model->process(&xp, &yp, 0);
    EXPECT_EQ(y, 7.0f);
    wn::A2Probe p;
    f.probe(model.get(), &p);
    EXPECT_EQ(p.layers[0].write_pos, 5);
    EXPECT_EQ(p.head_write_pos, 15);
}

// Agreement with the generic WaveNet read by WaveNetConfig::from_json from the
// same configuration text, with the same weights.
double MaxError(const std::vector<float>& a, const std::vector<float>& b, double* peak)
{
    double err = 0.0;
    *peak = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        err = std::max(err, std::fabs(static_cast<double>(a[i]) - b[i]));
        *peak = std::max(*peak, std::fabs(static_cast<double>(b[i])));
    }
    return err;
}

TEST(A2Process, AgreesWithTheGenericWaveNet)
{
    for (const Family& f : kFamilies) {
        for (int ch : {3, 8}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(ch));
            const std::vector<float> w = a2test::Weights(f, 71, ch, ch == 3 ? 0.3f : 0.12f);
            auto generic = wn::WaveNetConfig::from_json(a2test::Config(f, ch), 48000.0).create(w, 48000.0);
            ASSERT_NE(dynamic_cast<wn::WaveNet*>(generic.get()), nullptr);
            generic->set_prewarm_on_reset(false);
            generic->reset(48000.0, 64);
            auto fast = a2test::Make(f, w, ch);
            const std::vector<float> in = namtest::RandomVector(64 * 40, 72);
            const std::vector<float> a = a2test::Run(f, *fast, in, {64});
            std::vector<float> b(in.size());
            for (std::size_t t = 0; t < in.size(); t += 64) {
                float* ip = const_cast<float*>(in.data() + t);
                float* op = b.data() + t;
                generic->process(&ip, &op, 64);
            }
            double peak = 0.0;
            const double err = MaxError(a, b, &peak);
            ASSERT_GT(peak, 0.01);
            // Float rounding differs only by summation order.
            EXPECT_LE(err, 1e-5 * std::max(1.0, peak)) << "peak " << peak;
        }
    }
}

// The eight-channel model: matrix products from 4 frames up, plain
// multiply-adds below; both forms agree within rounding.
TEST(A2Process, WideModelAgreesWithItsScalarForm)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const std::vector<float> w = a2test::Weights(f, 81, 8, 0.12f);
        const std::vector<float> in = namtest::RandomVector(64 * 20, 82);
        auto blocks = a2test::Make(f, w, 8);
        auto frames = a2test::Make(f, w, 8);
        const std::vector<float> a = a2test::Run(f, *blocks, in, {64});
        const std::vector<float> b = a2test::Run(f, *frames, in, {1, 3, 2});
        double peak = 0.0;
        const double err = MaxError(a, b, &peak);
        ASSERT_GT(peak, 0.01);
        EXPECT_LE(err, 1e-5 * std::max(1.0, peak)) << "peak " << peak;
        ExpectMirrors(f, *blocks);
        ExpectMirrors(f, *frames);
    }
}

// Reads and writes the calling thread's floating-point control register.
std::uint64_t ControlRegister()
{
#if defined(__aarch64__)
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
#elif defined(__x86_64__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void SetControlRegister(std::uint64_t v)
{
#if defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(v));
#elif defined(__x86_64__)
    _mm_setcsr(static_cast<unsigned>(v));
#endif
}

// On this thread only, and put back afterwards (qemu-user here runs no
// second thread).
TEST(A2FlushToZero, SubnormalsBecomeZero)
{
    volatile float tiny = 1e-39f; // subnormal
    volatile float one = 1.0f;
    EXPECT_NE(tiny * one, 0.0f);
    const std::uint64_t saved = ControlRegister();
    nam::enable_flush_to_zero();
    const std::uint64_t now = ControlRegister();
    const float flushed = tiny * one;
    SetControlRegister(saved);
#if defined(__aarch64__)
    EXPECT_EQ(now, saved | 0x1000000u);
#elif defined(__x86_64__)
    EXPECT_EQ(now, saved | 0x8040u);
#endif
    EXPECT_EQ(flushed, 0.0f);
    EXPECT_NE(tiny * one, 0.0f);
}

} // namespace
