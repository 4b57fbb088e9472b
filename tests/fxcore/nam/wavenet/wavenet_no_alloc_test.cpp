// Block processing of the WaveNet and the slimmable WaveNet (a staged model
// swapped in included) allocates nothing once the models are sized.
#include "fxcore/nam/wavenet/slimmable_wavenet.h"
#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"

#include "tests/fxcore/nam/alloc_hook.h"
#include "tests/fxcore/nam/nam_test_util.h"
#include "slimmable_wavenet_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The buffers are built before the hook is armed and the count is read before anything is
// collected, so the result covers the process calls alone. Each call starts at the front of the
// same 256-sample buffers, so a length may not exceed 256.
std::size_t ProcessAllocations(nam::DSP& model, const std::vector<int>& lengths,
                               nam::slimmable_wavenet::SlimmableWavenet* slim = nullptr)
{
    std::vector<float> in = namtest::RandomVector(256, 3), out(256);
    float* ip = in.data();
    float* op = out.data();
    namtest::AllocHook_Arm();
    for (int n : lengths) {
        model.process(&ip, &op, n);
    }
    const std::size_t count = namtest::AllocHook_Disarm();
    if (slim) {
        slim->collect_retired();
    }
    return count;
}

// Builds the model with exactly as many seeded weights as it takes.
std::unique_ptr<nam::DSP> ExactCreate(const json& config)
{
    // A first model is offered 2^20 weights, more than it takes, so that its error text reveals
    // the count: the digits after the 9 characters of "assigned " are parsed, giving 1349 from
    // "assigned 1349 weights".
    std::size_t n = 0;
    try {
        nam::wavenet::make_config(config, 48000.0)->create(std::vector<float>(1 << 20), 48000.0);
    } catch (const std::runtime_error& e) {
        const std::string msg = e.what();
        n = std::stoul(msg.substr(msg.find("assigned ") + 9));
    }
    auto model = nam::wavenet::make_config(config, 48000.0)->create(namtest::RandomVector(n, 1, 0.5f), 48000.0);
    model->set_prewarm_on_reset(false);
    // Sizes the model for blocks of up to 64 frames before any counting starts.
    model->reset(48000.0, 64);
    return model;
}

json RichArray()
{
    json a = slimtest::Array(1, 4, 1, slimtest::Slim({2, 4}));
    a["gating_mode"] = "blended";
    a["head1x1"] = {{"active", true}, {"out_channels", 2}, {"groups", 1}};
    a["conv_pre_film"] = json::object();
    a["activation_post_film"] = json::object();
    a["bottleneck"] = 2;
    return a;
}

TEST(WaveNetNoAlloc, ProcessAllocatesNothing)
{
    json plain = slimtest::Config({RichArray()});
    // Without this key the same array is built as a plain WaveNet; the second half keeps it, and
    // the reference cast there throws if another type comes back.
    plain["layers"][0].erase("slimmable");
    plain["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {2, 2}}, {"activation", "Tanh"}};
    auto wn = ExactCreate(plain);
    // A block longer than the maximum is split inside.
    EXPECT_EQ(ProcessAllocations(*wn, {64, 1, 17, 200, 64}), 0u);

    auto dsp = ExactCreate(slimtest::Config({RichArray()}));
    auto& slim = dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet&>(*dsp);
    // The size is selected outside the counted window, while the swap falls inside it. The channel
    // check after processing shows that the swap really happened: 0.0 ends at 2 channels and 1.0
    // at 4.
    slim.select_size(0.0);
    EXPECT_EQ(ProcessAllocations(*dsp, {64, 64}, &slim), 0u);
    EXPECT_EQ(slim.get_active_channels(), std::vector<int>{2});
    slim.select_size(1.0);
    EXPECT_EQ(ProcessAllocations(*dsp, {64, 30}, &slim), 0u);
    EXPECT_EQ(slim.get_active_channels(), std::vector<int>{4});
}

} // namespace
