// Block processing allocates nothing once the layers and models are sized.
#include "fxcore/nam/layers/activations.h"
#include "fxcore/nam/layers/conv1d.h"
#include "fxcore/nam/layers/conv1x1.h"
#include "fxcore/nam/model/dsp.h"

#include "tests/fxcore/nam/alloc_hook.h"
#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namtest::ConvShape;

// Arms a counting allocation hook around the calls under test only, after weights, buffers and
// signals exist, and expects zero on disarming. The first test shows that the hook counts at all,
// without which a zero would mean nothing. The convolutions and the delay model take their block
// lengths from this table; its longest entry, 64, equals the buffer size set beforehand, and its
// eight entries match the % 8 in the loops.
const int kLengths[] = {64, 64, 17, 64, 1, 64, 40, 64};

// The pointers escape, so the compiler cannot drop the allocations.
void* volatile g_Sink = nullptr;

TEST(NoAlloc, HookSeesAllocations)
{
    namtest::AllocHook_Arm();
    auto* vector = new std::vector<float>(100);
    g_Sink = vector->data();
    Eigen::MatrixXf m(3, 5);
    g_Sink = m.data();
    const std::size_t count = namtest::AllocHook_Disarm();
    delete vector;
    // Three at least: the vector object, its float storage and the matrix storage. Disarming comes
    // before the delete and this check, so neither can disturb the count.
    EXPECT_GE(count, 3u);
}

TEST(NoAlloc, Conv1DProcess)
{
    for (const ConvShape s : {ConvShape{3, 3, 6, 1, 1, true}, ConvShape{3, 3, 15, 8, 1, true},
                              ConvShape{1, 3, 6, 2, 1, true}, ConvShape{4, 4, 3, 4, 4, true},
                              ConvShape{8, 8, 3, 2, 2, false}, ConvShape{16, 16, 3, 16, 1, true}}) {
        nam::Conv1D conv;
        const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 3);
        nam::WeightReader reader(w);
        conv.set_size_and_weights(s.in, s.out, s.kernel, s.dilation, s.bias, s.groups, reader);
        conv.set_max_buffer_size(64);
        const Eigen::MatrixXf x = namtest::RandomSignal(s.in, 64, 4);

        namtest::AllocHook_Arm();
        for (int b = 0; b < 200; ++b) { // many rewinds of the history
            conv.process(x, kLengths[b % 8]);
        }
        EXPECT_EQ(namtest::AllocHook_Disarm(), 0u) << s.in << "x" << s.out << " k" << s.kernel;
    }
}

TEST(NoAlloc, Conv1x1Process)
{
    for (const ConvShape s : {ConvShape{3, 3, 1, 1, 1, true}, ConvShape{3, 1, 1, 1, 1, true},
                              ConvShape{3, 3, 1, 1, 3, true}, ConvShape{8, 8, 1, 1, 1, true},
                              ConvShape{16, 6, 1, 1, 2, false}}) {
        nam::Conv1x1 conv(s.in, s.out, s.bias, s.groups);
        const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 5);
        nam::WeightReader reader(w);
        conv.set_weights(reader);
        conv.set_max_buffer_size(64);
        Eigen::MatrixXf tall = namtest::RandomSignal(s.in + 2, 64, 6);

        namtest::AllocHook_Arm();
        for (int b = 0; b < 20; ++b) {
            // The top rows of a taller matrix form a view with gaps between its columns. Copying
            // it into a temporary matrix would allocate, so a zero count rules that out.
            conv.process(tall.topRows(s.in), kLengths[b % 8]);
        }
        EXPECT_EQ(namtest::AllocHook_Disarm(), 0u) << s.in << "x" << s.out;
    }
}

TEST(NoAlloc, Activations)
{
    using nam::activations::Activation;
    using nam::activations::ActivationConfig;
    using nam::activations::ActivationType;
    std::vector<std::shared_ptr<Activation>> all;
    for (int t = 0; t <= 10; ++t) {
        all.push_back(Activation::get_activation(ActivationConfig::from_type(static_cast<ActivationType>(t))));
    }
    Activation::enable_lut("Tanh", -5.0f, 5.0f, 257);
    // Fetched while the table is enabled, so the list holds that variant too; disabling it next
    // keeps the change from reaching other tests.
    all.push_back(Activation::find_activation("Tanh"));
    Activation::disable_lut("Tanh");

    Eigen::MatrixXf m = namtest::RandomSignal(3, 64, 7);
    namtest::AllocHook_Arm();
    for (const auto& a : all) {
        a->activate(m);
        a->activate(m.leftCols(17));
        a->activate(m.block(1, 0, 2, 64));
    }
    EXPECT_EQ(namtest::AllocHook_Disarm(), 0u);
}

// A history model whose process reads the input buffers, as the receptive-field models do.
class DelayModel : public nam::Buffer
{
public:
    DelayModel() : nam::Buffer(2, 1, 300, 48000.0) {}
    void process(float** input, float** output, int num_frames) override
    {
        update_buffers(input, num_frames);
        // With the receptive field of 300, h[f] is channel 1 from 300 frames before frame f. In a
        // 512-frame block, frames from 300 on read input that update_buffers has just stored, so
        // that call must come first and the advance last.
        const float* h = input_buffers[1].data() + input_buffer_offset - receptive_field;
        for (int f = 0; f < num_frames; ++f) {
            outputs[0][f] = h[f];
            output[0][f] = outputs[0][f];
        }
        advance_input_buffer(num_frames);
    }
};

TEST(NoAlloc, BufferModelProcess)
{
    DelayModel model;
    model.set_prewarm_on_reset(false);
    model.reset(48000.0, 64);
    std::vector<float> a(512, 0.25f), b(512, 0.5f), out(512);
    float* in[] = {a.data(), b.data()};
    float* outs[] = {out.data()};

    namtest::AllocHook_Arm();
    for (int i = 0; i < 1000; ++i) { // crosses many rewinds
        model.process(in, outs, kLengths[i % 8]);
    }
    EXPECT_EQ(namtest::AllocHook_Disarm(), 0u);

    // Growing the buffers may allocate, so it happens while the hook is off.
    model.set_max_buffer_size(512);
    namtest::AllocHook_Arm();
    for (int i = 0; i < 200; ++i) {
        model.process(in, outs, i % 2 == 0 ? 512 : 100);
    }
    EXPECT_EQ(namtest::AllocHook_Disarm(), 0u);
    // The last block, i = 199, is odd and so 100 frames long; its final frame holds channel 1's
    // constant 0.5, not channel 0's 0.25.
    EXPECT_EQ(out[99], 0.5f);
}

} // namespace
