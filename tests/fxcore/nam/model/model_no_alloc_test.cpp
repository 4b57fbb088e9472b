// Block processing of the ConvNet, Linear, LSTM and container models
// allocates nothing once they are sized.
#include "fxcore/nam/model/container.h"
#include "fxcore/nam/layers/convnet.h"
#include "fxcore/nam/layers/linear.h"
#include "fxcore/nam/layers/lstm.h"

#include "tests/fxcore/nam/alloc_hook.h"
#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using nlohmann::json;

// No length exceeds the 64 frames the models are sized for. Changing lengths, down to a single
// frame, keep the blocks from always starting at the same alignment in the internal buffers.
const int kLengths[] = {64, 64, 17, 64, 1, 64, 40, 64};

// Returns the number of allocations made during process alone. Sizing the model and filling the
// channel buffers both allocate, so they are finished before the hook is armed.
std::size_t CountProcessAllocations(nam::DSP& model, int in_channels, int out_channels, int blocks)
{
    // Otherwise reset could run blocks of its own, and anything allocated on the very first block
    // would go unnoticed.
    model.set_prewarm_on_reset(false);
    model.reset(48000.0, 64);
    std::vector<std::vector<float>> in(in_channels), out(out_channels);
    std::vector<float*> in_ptrs, out_ptrs;
    for (int c = 0; c < in_channels; ++c) {
        in[c] = namtest::RandomVector(64, 30 + c);
        in_ptrs.push_back(in[c].data());
    }
    for (int c = 0; c < out_channels; ++c) {
        out[c].resize(64);
        out_ptrs.push_back(out[c].data());
    }
    namtest::AllocHook_Arm();
    for (int b = 0; b < blocks; ++b) {
        model.process(in_ptrs.data(), out_ptrs.data(), kLengths[b % 8]);
    }
    return namtest::AllocHook_Disarm();
}

TEST(ModelNoAlloc, ConvNet)
{
    for (bool batchnorm : {false, true}) {
        const std::vector<int> dilations = {1, 2, 4, 8, 16};
        const int channels = 4;
        // The first block has one input channel: 8 kernel weights plus 17 batchnorm values or 4
        // biases. The four other dilations add 32 + 17 or 32 + 4 each, and the head adds 5. That
        // makes 226 values with batchnorm and 161 without.
        std::size_t count = 2 * channels + (batchnorm ? 4 * channels + 1 : channels);
        count += 4 * (2 * channels * channels + (batchnorm ? 4 * channels + 1 : channels));
        count += channels + 1;
        std::vector<float> w = namtest::RandomVector(count, 31, 0.3f);
        for (float& v : w) {
            v = std::fabs(v) + 0.1f; // keeps every variance positive
        }
        nam::convnet::ConvNet model(1, 1, channels, dilations, batchnorm,
                                    nam::activations::ActivationConfig::from_json("Tanh"), w, 1, 48000.0);
        EXPECT_EQ(CountProcessAllocations(model, 1, 1, 400), 0u) << batchnorm;
    }
}

TEST(ModelNoAlloc, Linear)
{
    // Receptive fields equal to the block size and far above it. 400 blocks are 50 rounds of 378
    // frames, 18900 in all, so even the longest field is filled several times over.
    for (int rf : {64, 300, 3000}) {
        for (auto impl : {nam::linear::Implementation::Direct, nam::linear::Implementation::Fft}) {
            nam::Linear model(1, 1, rf, true, namtest::RandomVector(rf + 1, 32), impl, 48000.0);
            EXPECT_EQ(CountProcessAllocations(model, 1, 1, 400), 0u) << rf;
        }
    }
}

TEST(ModelNoAlloc, LSTM)
{
    const int h = 16;
    const std::size_t count = 2 * (4 * h * (h + h) + 6 * h) + h + 1;
    nam::lstm::LSTM model(1, 1, 2, 1, h, namtest::RandomVector(count, 33, 0.3f), 48000.0);
    EXPECT_EQ(CountProcessAllocations(model, 1, 1, 40), 0u);
}

TEST(ModelNoAlloc, ContainerAfterSwitch)
{
    // Without a bias, the weight count equals the receptive field.
    auto linear = [](int rf) {
        return json{{"version", "0.5.4"},
                    {"architecture", "Linear"},
                    {"config", {{"receptive_field", rf}, {"bias", false}}},
                    {"weights", std::vector<float>(rf, 0.01f)}};
    };
    const json document = {{"version", "0.5.4"},
                           {"architecture", "SlimmableContainer"},
                           {"config",
                            {{"submodels",
                              {{{"max_value", 0.5}, {"model", linear(500)}}, {{"max_value", 1.0}, {"model", linear(32)}}}}}},
                           {"weights", json::array()}};
    auto model = nam::get_dsp(document);
    EXPECT_EQ(CountProcessAllocations(*model, 1, 1, 100), 0u);
    // 0.0 lies below the first max_value of 0.5, which belongs to the 500-sample submodel. The
    // call comes before arming because the switch itself may allocate.
    dynamic_cast<nam::SlimmableModel&>(*model).select_size(0.0); // sized by the switch
    std::vector<float> in(64, 0.5f), out(64);
    float* in_ptr = in.data();
    float* out_ptr = out.data();
    // The loop is written out here because CountProcessAllocations would reset the model first and
    // so size it again, hiding a submodel that the switch had left unsized.
    namtest::AllocHook_Arm();
    for (int b = 0; b < 100; ++b) {
        model->process(&in_ptr, &out_ptr, kLengths[b % 8]);
    }
    EXPECT_EQ(namtest::AllocHook_Disarm(), 0u);
}

} // namespace
