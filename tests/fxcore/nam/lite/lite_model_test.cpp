// LiteModel construction, the weight stream and its arrangements, buffer sizing.
#include "fxcore/nam/lite/lite_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>

namespace nam_lite_fast {
namespace {

// Each value equals its own stream position, so a float found in an unpacked table tells where it
// was read from. Floats hold these integers exactly, which makes plain equality checks valid.
std::vector<float> Indices(std::size_t n)
{
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 0.0f);
    return v;
}

// Returns the message of the runtime_error, or an empty string if construction succeeds. Any other
// exception type escapes and fails the calling test.
std::string ErrorOf(std::size_t count)
{
    try {
        testing::make_model(Indices(count), 48000.0);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(LiteModel, StreamLength)
{
    // The length is 3 rechannel values, 21 layers with 6 taps at 72 values, 2 layers with 15 taps
    // at 153, and 48 head weights plus bias and scale: 3 + 1512 + 306 + 50 = 1871. A layer takes 9
    // values per tap plus 18 for b, m, U and c.
    EXPECT_EQ(ErrorOf(1871), "");
    EXPECT_EQ(ErrorOf(1870), "LiteModel: weight stream exhausted");
    EXPECT_EQ(ErrorOf(0), "LiteModel: weight stream exhausted");
    EXPECT_EQ(ErrorOf(1872), "LiteModel: weight stream has trailing values");
    auto model = testing::make_model(Indices(1871), 48000.0);
    EXPECT_EQ(model->prewarm_samples(), 6347);
    EXPECT_EQ(model->get_in_channels(), 1);
    EXPECT_EQ(model->get_out_channels(), 1);
    const LiteModel* m = testing::probe(model.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m) % 64, 0u);
    EXPECT_EQ(m->weights.size(), 1871u);
    // The head scale is the last stream value, so it holds index 1870.
    EXPECT_EQ(m->head_scale, 1870.0f);
    EXPECT_EQ(m->bench_layer_index, -1);
    EXPECT_TRUE(m->mirrors_valid);
    EXPECT_FALSE(m->planar);
    // Construction only unpacks the weights. Rings stay empty and the frame limit stays 0 until
    // set_max_buffer_size.
    EXPECT_EQ(m->buffer_frames(), 0);
    EXPECT_TRUE(m->layers[0].ring.empty());
}

// Stream value = index: where a table of positions lands.
TEST(LiteModel, StreamPositions)
{
    auto model = testing::make_model(Indices(1871), 48000.0);
    const LiteModel& m = *testing::probe(model.get());
    const LiteLayer& l0 = m.layers[0];
    const LiteLayer& l14 = m.layers[14];
    const LiteLayer& l22 = m.layers[22];
    // raw_taps is ordered tap, input, output, while the stream runs through taps fastest, then
    // inputs, then outputs. For layer 0 the stream position is 3 + 18 * o + 6 * i + k, so
    // W[2][1][0] comes from 3 + 6 + 2 = 11 and lands at raw_taps[21].
    auto W = [](const LiteLayer& L, int k, int i, int o) { return L.raw_taps[9 * k + 3 * i + o]; };
    struct Row
    {
        const char* what;
        float got;
        float want;
    };
    // Packed taps use 12 floats per tap with the last three as padding, and taps16 uses 16. In
    // post_pairs each value stands twice in a row: c starts at 12, so c[1] fills 14 and 15, and U
    // starts at 18 with the input index running fastest, so U[1][0] fills 20 and 21. Head weights
    // are stored by tap and then channel, but streamed one channel of 16 at a time: (3, 2) is slot
    // 3 * 3 + 2 = 11, from 1821 + 32 + 3.
    const Row rows[] = {
        {"rechannel 2", m.rechannel[2], 2},
        {"L0 W[0][0][0]", W(l0, 0, 0, 0), 3},
        {"L0 W[2][1][0]", W(l0, 2, 1, 0), 11},
        {"L0 W[5][2][2]", W(l0, 5, 2, 2), 56},
        {"L0 W[0][0][1]", W(l0, 0, 0, 1), 21},
        {"L0 b[0]", l0.raw_bias[0], 57},
        {"L0 m[2]", l0.raw_mixin[2], 62},
        {"L0 U[1][0]", l0.raw_w1x1[3], 64},
        {"L0 U[0][2]", l0.raw_w1x1[2], 69},
        {"L0 c[2]", l0.raw_b1x1[2], 74},
        {"L1 W[0][0][0]", W(m.layers[1], 0, 0, 0), 75},
        {"L14 W[14][2][1]", W(l14, 14, 2, 1), 1011 + 45 + 30 + 14},
        {"L14 b[1]", l14.raw_bias[1], 1011 + 135 + 1},
        {"L22 c[2]", l22.raw_b1x1[2], 1820},
        {"head (0, 0)", m.head_weights[0], 1821},
        {"head (15, 0)", m.head_weights[45], 1836},
        {"head (3, 2)", m.head_weights[11], 1821 + 32 + 3},
        {"head pair (3, 2)", m.head_pairs[23], 1821 + 32 + 3},
        {"head bias", m.head_bias, 1869},
        {"head scale", m.head_scale, 1870},
        // Packed post block and taps.
        {"packed b[1]", l0.conv_bias[1], 58},
        {"packed m[0]", l0.mixin[0], 60},
        {"packed U[1][0]", l0.w1x1[4], 64},
        {"packed c[0]", l0.b1x1[0], 72},
        {"packed pad", l0.w1x1[3], 0},
        {"packed W[2][1][0]", l0.tap_weights[12 * 2 + 3], 11},
        {"packed tap pad", l0.tap_weights[12 * 2 + 9], 0},
        // Duplicated post block: b, m, c, then U[0..2][o].
        {"pair b[2]", l0.post_pairs[5], 59},
        {"pair m[0]", l0.post_pairs[6], 60},
        {"pair c[1]", l0.post_pairs[15], 73},
        {"pair U[1][0]", l0.post_pairs[20], 64},
        {"pair U[0][1]", l0.post_pairs[24], 66},
        {"pair U[2][2]", l0.post_pairs[35], 71},
        // Duplicated taps: W[k][1][0..2], 0, W[k][0][0..2] twice, W[k][2][0..2] twice.
        {"dup W[2][1][0]", l0.taps16[32 + 0], 11},
        {"dup pad", l0.taps16[32 + 3], 0},
        {"dup W[2][0][1]", l0.taps16[32 + 6], 23},
        {"dup W[2][0][1] again", l0.taps16[32 + 7], 23},
        {"dup W[2][2][0]", l0.taps16[32 + 10], 3 + 12 + 2},
        {"dup W[2][2][2]", l0.taps16[32 + 15], 3 + 36 + 12 + 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.got, r.want) << r.what;
    }
}

TEST(LiteModel, ReplacedWeightsLeaveUnusedTapsZero)
{
    auto model = testing::make_model(Indices(1871), 48000.0);
    LiteModel& m = *testing::model_of(model.get());
    std::vector<float> ones(1871, 1.0f);
    m.weights = ones;
    // Unpacking twice must give the same tables as once; a step that added to old contents would
    // leave 2 instead of 1.
    m.unpack_weights(m.weights);
    m.unpack_weights(m.weights);
    for (int l = 0; l < kLiteLayers; ++l) {
        const LiteLayer& L = m.layers[l];
        // The loop runs past kernel_size because the tables have room for kLiteMaxTaps, and the
        // slots beyond a layer's own taps must stay zero. Both slots checked hold W[k][0][0].
        for (int k = 0; k < kLiteMaxTaps; ++k) {
            const float want = k < L.kernel_size ? 1.0f : 0.0f;
            EXPECT_EQ(L.tap_weights[12 * k], want) << l << " " << k;
            EXPECT_EQ(L.taps16[16 * k + 4], want) << l << " " << k;
        }
    }
}

TEST(LiteModel, SizingForSixtyFourFrames)
{
    auto model = testing::make_model(Indices(1871), 48000.0);
    model->set_max_buffer_size(64);
    const LiteModel& m = *testing::probe(model.get());
    // Each length is a power of two with room for the layer's history plus one block. Layer 6 has
    // 6 taps 239 frames apart: 5 * 239 + 64 = 1259, rounded up to 2048.
    const int sizes[kLiteLayers] = {128, 128, 128, 256, 512, 1024, 2048, 128, 128, 128, 256, 512,
                                    1024, 2048, 128, 256, 128, 128, 128, 256, 512, 1024, 2048};
    for (int l = 0; l < kLiteLayers; ++l) {
        const LiteLayer& L = m.layers[l];
        EXPECT_EQ(L.ring_length, sizes[l]) << l;
        // Wrapping positions with a mask works only while the length is a power of two.
        EXPECT_EQ(L.ring_mask, sizes[l] - 1);
        // Writing starts right after the history, so the first block looks back on zeros and not
        // before the ring's start.
        EXPECT_EQ(L.write_pos, L.history);
        // The stride covers the ring, a mirror of one full block and 8 spare frames: 128 + 64 + 8
        // = 200 frames for layer 0, hence 600 floats over three channels.
        EXPECT_EQ(L.stride, 64 + sizes[l] + 8);
        EXPECT_EQ(L.ring.size(), 3u * L.stride);
    }
    EXPECT_EQ(m.head_ring_length, 128);
    EXPECT_EQ(m.head_ring_pos, 15);
    // One scratch buffer is shared by the rings, so it follows the longest of them, 2048 frames.
    EXPECT_EQ(m.scratch.size(), 3u * (64 + 2048 + 8));
    EXPECT_EQ(m.residual.size(), 192u);
    EXPECT_EQ(m.cond.size(), 64u);
}

TEST(LiteModel, LaterSizingZeroesEverything)
{
    auto model = testing::make_model(Indices(1871), 48000.0);
    LiteModel& m = *testing::model_of(model.get());
    model->set_max_buffer_size(64);
    std::vector<float> in(64, 0.25f), out(64);
    float* ip = in.data();
    float* op = out.data();
    // Index weights blow the values up; any non-zero state will do here.
    model->process(&ip, &op, 64);
    // Shows that the block really moved the state; otherwise the checks after the second sizing
    // would pass on a model that was never touched.
    EXPECT_NE(m.layers[3].write_pos, m.layers[3].history);
    // The size is the same as before, so a shortcut for an unchanged size would leave old audio
    // state behind and fail here.
    model->set_max_buffer_size(64);
    auto zero = [](const std::vector<float>& v) {
        for (float f : v) {
            // A NaN also compares unequal to zero, so leftovers of an overflowed block are caught
            // as well.
            if (f != 0.0f) {
                return false;
            }
        }
        return true;
    };
    for (const LiteLayer& L : m.layers) {
        EXPECT_TRUE(zero(L.ring));
        EXPECT_EQ(L.write_pos, L.history);
    }
    EXPECT_TRUE(zero(m.head_ring) && zero(m.residual) && zero(m.head_sum) && zero(m.conv_acc) && zero(m.cond) &&
                zero(m.head_out) && zero(m.scratch));
    EXPECT_EQ(m.head_ring_pos, 15);
}

} // namespace
} // namespace nam_lite_fast
