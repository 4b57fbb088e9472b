// Tap-pass kernels and the scalar head: the arithmetic cases, and the 4-frame
// form (aarch64) against the frame-by-frame form at every position mod 4 and
// across the ring's end.
#include "fxcore/nam/lite/lite_model.h"

#include "fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nam_lite_fast {
namespace {

// Runs single layers' tap passes and the scalar head on models whose weights or state make the
// result predictable, or compares them with the portable pass. A tap pass works on a block that is
// already in the ring, so the tests move write_pos past the block before the call. The pass then
// updates head_sum and residual in place, which is why a comparison of two models must start both
// from the same state.
std::unique_ptr<nam::DSP> Make(std::vector<float> w, int frames = 64)
{
    auto model = testing::make_model(std::move(w), 48000.0);
    model->set_max_buffer_size(frames);
    return model;
}

// All weights zero but the conv bias b of every layer.
std::vector<float> BiasOnly(float b0, float b1, float b2)
{
    // A throwaway model, built only to read each layer's kernel size, which decides where its
    // biases sit.
    auto model = testing::make_model(std::vector<float>(1871, 0.0f), 48000.0);
    LiteModel& m = *testing::model_of(model.get());
    std::vector<float> w(1871, 0.0f);
    std::size_t at = 3;
    for (const LiteLayer& L : m.layers) {
        // Skips the layer's 3 x 3 weights per tap. With kernel size 6 the first layer's biases are
        // at 3 + 54 = 57, and the next layer starts 18 further on, at 75.
        at += 9 * L.kernel_size;
        w[at] = b0;
        w[at + 1] = b1;
        w[at + 2] = b2;
        at += 18;
    }
    return w;
}

TEST(LiteTapPass, BiasOnlyLayer)
{
    auto model = Make(BiasOnly(1, 2, 3));
    LiteModel& m = *testing::model_of(model.get());
    m.residual = namtest::RandomVector(m.residual.size(), 4);
    const std::vector<float> residual = m.residual;
    std::fill(m.head_sum.begin(), m.head_sum.end(), 0.5f);
    // One layer of each kernel size adds its bias to the same head_sum, hence the factor 2 below:
    // channel 0 ends at 0.5 + 2 * 1 = 2.5. The 37 frames are nine groups of four and one single
    // frame.
    for (int l : {0, 14}) {
        LiteLayer& L = m.layers[l];
        L.write_pos = (L.write_pos + 37) & L.ring_mask;
        (L.kernel_size == 6 ? lite_tap_pass_k6 : lite_tap_pass_k15)(&m, l, m.cond.data(), 37, nullptr);
    }
    for (int f = 0; f < 37; ++f) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(m.head_sum[3 * f + c], 0.5f + 2.0f * (c + 1)) << f;
        }
    }
    // The first frame after the block must stay as it was.
    EXPECT_EQ(m.head_sum[3 * 37], 0.5f);
    EXPECT_EQ(m.residual, residual);
}

TEST(LiteTapPass, NegativePreActivation)
{
    auto model = Make(BiasOnly(-1, -1, -1));
    LiteModel& m = *testing::model_of(model.get());
    LiteLayer& L = m.layers[2];
    L.write_pos = (L.write_pos + 5) & L.ring_mask;
    lite_tap_pass_k6(&m, 2, m.cond.data(), 5, nullptr);
    // A negative sum is scaled by the slope. head_sum is not filled here, so the check relies on
    // it starting at zero.
    const float want = -1.0f * kLiteSlope;
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(m.head_sum[3 * f], want);
    }
}

TEST(LiteTapPass, VectorFormEqualsFrameByFrame)
{
    const std::vector<float> w = namtest::RandomVector(1871, 9, 0.4f);
    auto a_owner = Make(w), b_owner = Make(w);
    LiteModel& a = *testing::model_of(a_owner.get());
    LiteModel& b = *testing::model_of(b_owner.get());
    std::uint32_t seed = 20;
    for (int l : {0, 2, 14, 15}) {
        LiteLayer& La = a.layers[l];
        const int N = La.ring_length;
        // Positions around every residue mod 4 and across the ring's end.
        for (int pos : {4, 5, 6, 7, N - 9, N - 8, N - 7, N - 6, N - 2, N - 1}) {
            for (int n : {1, 3, 4, 5, 8, 13, 64}) {
                SCOPED_TRACE(::testing::Message() << "layer " << l << " pos " << pos << " n " << n);
                La.ring = namtest::RandomVector(La.ring.size(), seed++, 1.0f);
                // The random fill breaks the mirror, so the first 64 frames are copied behind the
                // end again for reads that run past N.
                std::memcpy(La.ring.data() + 3 * N, La.ring.data(), sizeof(float) * 3 * 64);
                // pos is the block's first frame; from N - 2, five frames leave write_pos at 3.
                La.write_pos = (pos + n) & La.ring_mask;
                a.residual = namtest::RandomVector(a.residual.size(), seed++);
                a.head_sum = namtest::RandomVector(a.head_sum.size(), seed++);
                a.cond = namtest::RandomVector(a.cond.size(), seed++);
                b.layers[l].ring = La.ring;
                b.layers[l].write_pos = La.write_pos;
                b.residual = a.residual;
                b.head_sum = a.head_sum;
                b.cond = a.cond;
                (La.kernel_size == 6 ? lite_tap_pass_k6 : lite_tap_pass_k15)(&a, l, a.cond.data(), n, nullptr);
                testing::tap_pass_portable(&b, l, b.cond.data(), n, nullptr);
                // Bitwise and over all 64 frames, so a write past n also fails; conv_acc is
                // compared for n frames only, as its old contents are not made equal.
                ASSERT_EQ(std::memcmp(a.residual.data(), b.residual.data(), sizeof(float) * 3 * 64), 0);
                ASSERT_EQ(std::memcmp(a.head_sum.data(), b.head_sum.data(), sizeof(float) * 3 * 64), 0);
                ASSERT_EQ(std::memcmp(a.conv_acc.data(), b.conv_acc.data(), sizeof(float) * 3 * n), 0);
            }
        }
    }
}

TEST(LiteTapPass, ScalarHead)
{
    auto model = Make(std::vector<float>(1871, 0.0f));
    LiteModel& m = *testing::model_of(model.get());
    m.head_bias = 0.75f;
    m.head_scale = -2.0f;
    m.head_ring = namtest::RandomVector(m.head_ring.size(), 5);
    std::vector<float> out(64, 9.0f);
    // The last argument is the first frame to compute: 10 of 10 leaves nothing to write, while 3
    // below writes frames 3 to 9.
    lite_head_scalar(&m, out.data(), 10, 10);
    EXPECT_EQ(out, std::vector<float>(64, 9.0f));
    lite_head_scalar(&m, out.data(), 10, 3);
    for (int f = 0; f < 10; ++f) {
        // With zero head weights the ring adds nothing, and the bias is scaled too: 0.75 * -2 =
        // -1.5.
        EXPECT_EQ(out[f], f < 3 ? 9.0f : -1.5f) << f;
    }
}

} // namespace
} // namespace nam_lite_fast
