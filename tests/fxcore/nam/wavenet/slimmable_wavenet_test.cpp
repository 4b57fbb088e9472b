// The slimmable WaveNet: size choice, staging, slicing and its refusals.
#include "fxcore/nam/wavenet/slimmable_wavenet.h"
#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"
#include "tests/fxcore/nam/nam_test_util.h"
#include "tests/fxcore/nam/wavenet/slimmable_wavenet_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using nam::slimmable_wavenet::SlimmableWavenet;
using slimtest::Array;
using slimtest::Config;
using slimtest::Slim;

// Builds slimmable WaveNets from JSON configurations and seeded weights, and checks which channel
// counts a size selects, which configurations are refused and when a new size takes effect. The
// helpers turn a configuration into a model and run single blocks through it. The size tests
// follow one order: select_size stages a model, and the next process call swaps it in, so the
// active counts are read only after a block has run. Numerical results are compared with a plain
// WaveNet whose dropped channels are zeroed.
std::unique_ptr<nam::DSP> Create(const json& config, std::vector<float> weights)
{
    auto cfg = nam::wavenet::make_config(config, 48000.0);
    return cfg->create(std::move(weights), 48000.0);
}

// The count is that of the configuration read as a plain, full-size WaveNet, so the slimmable
// model receives the weights of its largest size. Equal seeds give equal weights.
std::unique_ptr<nam::DSP> CreateSeeded(const json& config, std::uint32_t seed)
{
    return Create(config, namtest::RandomVector(slimtest::WeightCount(config), seed, 0.5f));
}

// Counting the weights happens inside the try as well, so a configuration must pass the plain
// WaveNet probe before a refusal of the slimmable model can show here. The fallback text makes an
// unexpected success fail the comparison.
std::string ErrorOf(const json& config)
{
    try {
        CreateSeeded(config, 1);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The reference points into the caller's model, so the owning pointer must outlive it.
SlimmableWavenet& Slimmable(nam::DSP& dsp)
{
    auto* s = dynamic_cast<SlimmableWavenet*>(&dsp);
    EXPECT_NE(s, nullptr);
    return *s;
}

// Works on a copy because process takes pointers to mutable samples. There is one input and one
// output pointer, so it suits mono models only.
std::vector<float> RunBlock(nam::DSP& model, const std::vector<float>& input)
{
    std::vector<float> in = input, out(input.size());
    float* ip = in.data();
    float* op = out.data();
    model.process(&ip, &op, static_cast<int>(in.size()));
    return out;
}

TEST(SlimmableWavenet, SizeSelectsListEntries)
{
    std::vector<int> list49;
    for (int i = 1; i <= 49; ++i) {
        list49.push_back(i);
    }
    auto four = CreateSeeded(Config({Array(1, 16, 1, Slim({4, 8, 12, 16}))}), 1);
    auto big = CreateSeeded(Config({Array(1, 49, 1, Slim(list49))}), 2);
    struct Case
    {
        double size;
        int four;
        int big;
    };
    // The index is floor(size * entries), capped at the last entry. For 49 entries, 0.49 gives
    // floor(24.01) = 24, which is the value 25, and 1.0 gives 49, capped to 48. In double
    // arithmetic 1.0 / 49.0 * 49 falls just below 1, so that size still selects the first entry.
    for (const Case& c : {Case{0.0, 4, 1}, Case{0.25, 8, 13}, Case{0.49, 8, 25}, Case{0.5, 12, 25},
                          Case{0.75, 16, 37}, Case{0.99, 16, 49}, Case{1.0, 16, 49}, Case{1.0 / 49.0, 4, 1}}) {
        EXPECT_EQ(Slimmable(*four).channels_for_size(c.size), std::vector<int>{c.four}) << c.size;
        EXPECT_EQ(Slimmable(*big).channels_for_size(c.size), std::vector<int>{c.big}) << c.size;
    }
}

TEST(SlimmableWavenet, ThresholdsListsAndSizeRefusals)
{
    // Lists 2, 4 and 8 (one entry): size 0.5 gives 4 and 8; thresholds 0.5 only.
    auto m = CreateSeeded(Config({Array(1, 4, 8, Slim({2, 4})), Array(4, 8, 1, Slim({8}))}), 3);
    SlimmableWavenet& s = Slimmable(*m);
    // Each array applies the size to its own list: 0.5 * 2 = 1 picks 4, while the single entry 8
    // is chosen at every size and adds no threshold. The outer parentheses keep the comma in the
    // braces from splitting the macro arguments.
    EXPECT_EQ(s.channels_for_size(0.5), (std::vector<int>{4, 8}));
    EXPECT_EQ(s.channels_for_size(0.0), (std::vector<int>{2, 8}));
    EXPECT_EQ(s.get_size_thresholds(), std::vector<double>{0.5});

    auto t = CreateSeeded(Config({Array(1, 8, 4, Slim({2, 4, 6, 8})), Array(8, 4, 1, Slim({2, 4}))}), 4);
    // The thresholds are the union over the arrays, sorted and without repeats: 0.5 comes from
    // both lists but appears once.
    EXPECT_EQ(Slimmable(*t).get_size_thresholds(), (std::vector<double>{0.25, 0.5, 0.75}));
    auto one = CreateSeeded(Config({Array(1, 4, 1, Slim({4}))}), 5);
    EXPECT_TRUE(Slimmable(*one).get_size_thresholds().empty());

    // Without kwargs the list is 1..channels; allowed_channels values are truncated.
    json no_kwargs = Config({Array(1, 3, 1, json{{"method", "slice_channels_uniform"}})});
    EXPECT_EQ(Slimmable(*CreateSeeded(no_kwargs, 6)).get_size_thresholds(), (std::vector<double>{1.0 / 3, 2.0 / 3}));
    json truncated = Config({Array(1, 8, 1, Slim({}))});
    // Slim takes only integers, so the fractional entry is written into the JSON directly. 2.9
    // becomes 2, and the list still ends on the full count 8.
    truncated["layers"][0]["slimmable"]["kwargs"]["allowed_channels"] = {2.9, 8};
    EXPECT_EQ(Slimmable(*CreateSeeded(truncated, 7)).channels_for_size(0.0), std::vector<int>{2});

    // NaN needs its own case because it compares false with everything, so a plain "size < 0" test
    // would let it through.
    for (double bad : {-0.01, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(s.select_size(bad), std::invalid_argument);
    }
    s.select_size(7.0); // above 1: the full size, nothing to stage
    std::vector<float> x(16, 0.1f);
    // A staged model becomes active only in process, so the counts below would prove nothing
    // without this block.
    RunBlock(*m, x);
    EXPECT_EQ(s.get_active_channels(), (std::vector<int>{4, 8}));
}

TEST(SlimmableWavenet, ConstructionAndConfigurationTexts)
{
    struct Case
    {
        const char* name;
        json config;
        const char* text;
    };
    json no_method = Config({Array(1, 4, 1, json::object())});
    json bad_method_type = Config({Array(1, 4, 1, json{{"method", 3}})});
    bad_method_type["layers"].push_back(Array(4, 4, 1, Slim({4}))); // routes to the slimmable reader
    // The plain WaveNet probe that counts the weights demands that an array's channels equal the
    // preceding head_size. With the default of 1 it would fail before the method type is read.
    bad_method_type["layers"][0]["head_size"] = 4;
    json head = Config({Array(1, 4, 1, Slim({2, 4}))});
    // The counting probe is built without a head, so this entry does not stop it and the refusal
    // comes from the slimmable model.
    head["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
    const std::vector<Case> cases = {
        {"equal_neighbours", Config({Array(1, 3, 1, Slim({3, 3}))}),
         "SlimmableWavenet: allowed_channels must be sorted ascending"},
        {"last_not_full", Config({Array(1, 8, 1, Slim({2, 4}))}),
         "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array"},
        {"all_empty", Config({Array(1, 4, 1, Slim({}))}),
         "SlimmableWavenet: at least one layer array must have allowed_channels"},
        {"post_stack_head", head, "SlimmableWavenet: post-stack head is not supported"},
        {"method_type", bad_method_type, "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.config), c.text);
    }
    // An object without "method" is passed over by the router: a plain WaveNet.
    auto plain = CreateSeeded(no_method, 8);
    EXPECT_EQ(dynamic_cast<SlimmableWavenet*>(plain.get()), nullptr);
}

// Sets to zero every weight of a single-array model (Array(1, ch, 1, ..)) that
// touches residual channels from `keep` on, so the full model computes what a
// model of `keep` channels computes.
std::vector<float> ZeroDropped(std::vector<float> w, int ch, int keep)
{
    // Clearing the output rows is enough. A dropped channel starts at zero after the rechannel,
    // stays zero through convolution, mixin, Tanh and layer1x1, and so adds nothing wherever a
    // kept row or the head reads it. The walk must follow the stream order exactly; the head
    // weights after the last layer are left alone.
    std::size_t at = 0;
    auto rows = [&](int r, int cols, int taps, bool bias) {
        for (int o = 0; o < r; ++o)
            for (int i = 0; i < cols * taps; ++i, ++at)
                if (o >= keep)
                    w[at] = 0.0f;
        // Biases follow all the weights of their block, one per row. Without a bias the loop must
        // not advance the position.
        for (int o = 0; bias && o < r; ++o, ++at)
            if (o >= keep)
                w[at] = 0.0f;
    };
    rows(ch, 1, 1, false); // rechannel
    for (int l = 0; l < 2; ++l) {
        rows(ch, ch, 2, true); // conv
        rows(ch, 1, 1, false); // input mixin
        rows(ch, ch, 1, true); // layer1x1
    }
    return w;
}

TEST(SlimmableWavenet, SlicedModelComputesTheLeadingChannels)
{
    const json config = Config({Array(1, 4, 1, Slim({2, 4}))});
    const std::vector<float> w = namtest::RandomVector(slimtest::WeightCount(config), 11, 0.5f);
    auto slim = Create(config, w);
    SlimmableWavenet& s = Slimmable(*slim);
    slim->set_prewarm_on_reset(false);
    slim->reset(48000.0, 64);
    s.select_size(0.0);
    const std::vector<float> x = namtest::RandomVector(64, 12);
    RunBlock(*slim, std::vector<float>(64, 0.0f)); // swaps the staged model in
    ASSERT_EQ(s.get_active_channels(), std::vector<int>{2});
    // The silent block has already run through the sliced model, and its biases can leave non-zero
    // history. Resetting again lets both models start the compared block from the same state.
    slim->reset(48000.0, 64);
    const std::vector<float> got = RunBlock(*slim, x);

    json plain = config;
    // Without this key the same weight vector loads into a plain WaveNet of 4 channels.
    plain["layers"][0].erase("slimmable");
    auto reference = Create(plain, ZeroDropped(w, 4, 2));
    reference->set_prewarm_on_reset(false);
    reference->reset(48000.0, 64);
    const std::vector<float> want = RunBlock(*reference, x);
    for (std::size_t t = 0; t < x.size(); ++t) {
        // The two models sum different numbers of terms, so their results may differ by rounding.
        EXPECT_NEAR(got[t], want[t], 1e-5f) << t;
    }
    // Back to the full size: the full model again.
    s.select_size(1.0);
    RunBlock(*slim, x);
    EXPECT_EQ(s.get_active_channels(), std::vector<int>{4});
}

TEST(SlimmableWavenet, BottleneckDerivationAndHeadKernelRefusal)
{
    json a = Array(1, 16, 1, Slim({1, 4, 16}));
    a["bottleneck"] = 8;
    auto m = CreateSeeded(Config({a}), 13);
    SlimmableWavenet& s = Slimmable(*m);
    // The bottleneck keeps its ratio to the channels, 8 / 16, but not below 1. Size 0.0 picks 1
    // channel, where 0.5 must come out as 1; size 0.4 picks index floor(1.2) = 1, so 4 channels
    // and a bottleneck of 2.
    for (const auto& [size, b] : {std::pair{0.0, 1}, std::pair{0.4, 2}}) {
        auto built = s.build_model(s.channels_for_size(size));
        auto* wn = dynamic_cast<nam::wavenet::WaveNet*>(built.get());
        ASSERT_NE(wn, nullptr);
        EXPECT_EQ(wn->get_layer_arrays()[0].get_head_accumulator_channels(), b) << size;
    }

    json k = Array(1, 4, 1, Slim({2, 4}));
    k.erase("head_size");
    k.erase("head_bias");
    k["head"] = {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}};
    // The full-size model accepts a head kernel of 16; only building a smaller one is refused, so
    // the error appears in select_size.
    auto wide = CreateSeeded(Config({k}), 14);
    SlimmableWavenet& sw = Slimmable(*wide);
    // Comparing addresses shows that the refused request left the very same model in place, not an
    // equal copy.
    nam::DSP* before = &sw.get_active_model();
    try {
        sw.select_size(0.0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head "
                               "kernel_size > 1 is not implemented)");
    }
    RunBlock(*wide, std::vector<float>(8, 0.0f));
    EXPECT_EQ(&sw.get_active_model(), before);
    EXPECT_EQ(sw.get_active_channels(), std::vector<int>{4});
}

TEST(SlimmableWavenet, StagingDropsAndKeepsPendingModels)
{
    auto m = CreateSeeded(Config({Array(1, 4, 1, Slim({2, 3, 4}))}), 15);
    SlimmableWavenet& s = Slimmable(*m);
    nam::DSP* full = &s.get_active_model();
    const std::vector<float> x(8, 0.2f);

    // Asking for the active counts while another is pending drops the pending one.
    s.select_size(0.0);
    s.select_size(1.0);
    RunBlock(*m, x);
    EXPECT_EQ(&s.get_active_model(), full);
    EXPECT_EQ(s.get_active_channels(), std::vector<int>{4});

    // The same new size twice: the pending model stays and is the one swapped in.
    s.select_size(0.5);
    // Size 0.5 on three entries gives index floor(1.5) = 1, so 3 channels.
    s.select_size(0.5);
    RunBlock(*m, x);
    EXPECT_EQ(s.get_active_channels(), std::vector<int>{3});

    // A staged model built after a reset arrives sized: it processes at once.
    m->reset(48000.0, 8);
    s.select_size(0.0);
    const std::vector<float> y = RunBlock(*m, x);
    EXPECT_EQ(s.get_active_channels(), std::vector<int>{2});
    for (float v : y) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

} // namespace
