// Container models: size selection, resets and the configuration.
#include "fxcore/nam/model/container.h"
#include "fxcore/nam/layers/linear.h"

#include "container_spy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using nam::container::ContainerModel;
using nam::container::Submodel;
using namtest::SpyModel;
using nlohmann::json;

// The tests build a container from spies with Make, select sizes, and read from the output and the
// spies' records which submodel ran and which were reset. RunOne gives the factor of the active
// one, index + 1. Built keeps the container together with plain pointers to the spies, which the
// container owns, so they are valid only while the model lives. The later tests build containers
// from JSON through nam::get_dsp, with Linear submodels whose single weight plays the part of the
// factor.
struct Built
{
    std::unique_ptr<ContainerModel> model;
    std::vector<SpyModel*> spies;
};

// Submodel i multiplies by i + 1. An empty rates list gives every submodel the container's rate;
// otherwise it needs one entry per bound.
Built Make(const std::vector<double>& bounds, double rate = 48000.0, const std::vector<double>& rates = {})
{
    Built built;
    std::vector<Submodel> submodels;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        auto spy = std::make_unique<SpyModel>(static_cast<float>(i + 1), rates.empty() ? rate : rates[i]);
        // Taken before the move, after which spy is null.
        built.spies.push_back(spy.get());
        submodels.push_back({bounds[i], std::move(spy)});
    }
    built.model = std::make_unique<ContainerModel>(std::move(submodels), rate);
    return built;
}

float RunOne(nam::DSP& model)
{
    float in = 1.0f, out = 0.0f;
    float* in_ptr = &in;
    float* out_ptr = &out;
    model.process(&in_ptr, &out_ptr, 1);
    return out;
}

TEST(Container, SelectsBySize)
{
    Built built = Make({0.25, 0.5, 1.0});
    EXPECT_EQ(built.model->get_active_index(), 2u); // the largest until told otherwise
    EXPECT_EQ(RunOne(*built.model), 3.0f);
    // A submodel runs for values strictly below its bound, so 0.25 already picks index 1. The last
    // one also takes all values from its bound up, such as 7.0. NaN compares false with every
    // bound, yet it is expected to pick index 0 and not fall through to the last.
    const std::pair<double, std::size_t> cases[] = {
        {0.0, 0}, {0.2, 0}, {0.25, 1}, {0.3, 1}, {0.5, 2}, {0.99, 2}, {1.0, 2}, {7.0, 2}, {-3.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [value, index] : cases) {
        built.model->select_size(value);
        EXPECT_EQ(built.model->get_active_index(), index) << value;
        EXPECT_EQ(RunOne(*built.model), static_cast<float>(index + 1)) << value;
    }
    // The last bound separates nothing, so it is not a threshold; a container with one submodel
    // has none.
    EXPECT_EQ(built.model->get_size_thresholds(), (std::vector<double>{0.25, 0.5}));
    EXPECT_TRUE(Make({1.0}).model->get_size_thresholds().empty());
}

TEST(Container, ResetsOnlyWhatRuns)
{
    Built built = Make({0.25, 0.5, 1.0});
    built.model->set_prewarm_on_reset(false);
    built.model->reset(48000.0, 64);
    EXPECT_TRUE(built.spies[0]->resets.empty());
    ASSERT_EQ(built.spies[2]->resets.size(), 1u);
    EXPECT_EQ(built.spies[2]->resets[0].rate, 48000.0);
    EXPECT_EQ(built.spies[2]->resets[0].size, 64);

    built.model->select_size(0.9); // already active: nothing reset
    EXPECT_EQ(built.spies[2]->resets.size(), 1u);

    // The newly selected submodel missed the earlier reset, so the switch resets it with the rate
    // and size the container was given then. The one in the middle is still untouched.
    built.model->select_size(0.1);
    ASSERT_EQ(built.spies[0]->resets.size(), 1u);
    EXPECT_EQ(built.spies[0]->resets[0].rate, 48000.0);
    EXPECT_EQ(built.spies[0]->resets[0].size, 64);
    EXPECT_TRUE(built.spies[1]->resets.empty());
    EXPECT_EQ(built.model->prewarm_samples(), 10);
}

TEST(Container, SelectBeforeAnyResetUsesTheExpectedRate)
{
    Built built = Make({0.5, 1.0}, 44100.0);
    built.model->set_prewarm_on_reset(false);
    // Without a reset there is no stored rate, so the one from construction is used, with a buffer
    // size of 0.
    built.model->select_size(0.0);
    ASSERT_EQ(built.spies[0]->resets.size(), 1u);
    EXPECT_EQ(built.spies[0]->resets[0].rate, 44100.0);
    EXPECT_EQ(built.spies[0]->resets[0].size, 0);
}

TEST(Container, PassesTheBufferSizeToTheActiveSubmodel)
{
    Built built = Make({0.5, 1.0});
    built.model->set_max_buffer_size(128);
    EXPECT_EQ(built.spies[1]->get_max_buffer_size(), 128);
    // An inactive submodel hears nothing of the size until it is selected, when it gets the stored
    // 128.
    EXPECT_TRUE(built.spies[0]->sizes.empty());
    built.model->set_prewarm_on_reset(false);
    built.model->select_size(0.0);
    EXPECT_EQ(built.spies[0]->get_max_buffer_size(), 128);
}

// Unlike resets and buffer sizes, this flag goes to inactive submodels at once, so a later switch
// already follows it.
TEST(Container, PrewarmFlagReachesEverySubmodel)
{
    Built built = Make({0.25, 0.5, 1.0});
    built.model->set_prewarm_on_reset(false);
    for (SpyModel* spy : built.spies) {
        EXPECT_FALSE(spy->get_prewarm_on_reset());
    }
    built.model->set_prewarm_on_reset(true);
    for (SpyModel* spy : built.spies) {
        EXPECT_TRUE(spy->get_prewarm_on_reset());
    }
}

TEST(Container, ConstructionErrors)
{
    struct Case
    {
        std::vector<double> bounds;
        double rate;
        std::vector<double> rates;
        const char* message;
    };
    // Equal bounds are refused like descending ones, as the submodel between them could never be
    // selected. The last bound must reach 1.0 so that the full size has a submodel.
    const Case cases[] = {
        {{}, 48000.0, {}, "ContainerModel: no submodels provided"},
        {{0.5, 0.5, 1.0}, 48000.0, {}, "ContainerModel: submodels must be sorted by ascending max_value"},
        {{0.6, 0.5, 1.0}, 48000.0, {}, "ContainerModel: submodels must be sorted by ascending max_value"},
        {{0.5, 0.9}, 48000.0, {}, "ContainerModel: last submodel max_value must be >= 1.0"},
        {{0.5, 1.0}, 48000.0, {48000.0, 44100.0},
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
    };
    for (const Case& c : cases) {
        try {
            Make(c.bounds, c.rate, c.rates);
            // Reached only when nothing was thrown. An exception of another type leaves the
            // handler below and fails the test as well.
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A negative rate means unknown and matches anything, be it the submodel's or, in the next
    // line, the container's.
    EXPECT_NO_THROW(Make({0.5, 1.0}, 48000.0, {-1.0, 48000.0}));
    EXPECT_NO_THROW(Make({0.5, 1.0}, -1.0, {44100.0, 96000.0}));
}

// With a receptive field of 1 and no bias the model is a plain multiplication by gain. Without a
// rate the key is left out altogether, which is different from giving a value.
json LinearDocument(double gain, std::optional<double> rate = std::nullopt)
{
    json document = {{"version", "0.5.4"},
                     {"architecture", "Linear"},
                     {"config", {{"receptive_field", 1}, {"bias", false}}},
                     {"weights", {gain}}};
    if (rate) {
        document["sample_rate"] = *rate;
    }
    return document;
}

// The rate is fixed at 48000, the expected rate in the mismatch message further down.
json ContainerDocument(const json& config)
{
    return {{"version", "0.5.4"}, {"architecture", "SlimmableContainer"}, {"config", config},
            {"weights", json::array()}, {"sample_rate", 48000}};
}

TEST(Container, LoadsThroughTheRegistry)
{
    // The first submodel names no rate and is accepted; the second gives max_value as an integer,
    // which is read as a number too.
    const json config = {{"submodels",
                          {{{"max_value", 0.5}, {"model", LinearDocument(2.0)}},
                           {{"max_value", 1}, {"model", LinearDocument(3.0, 48000.0)}}}}};
    auto model = nam::get_dsp(ContainerDocument(config));
    auto* container = dynamic_cast<ContainerModel*>(model.get());
    ASSERT_NE(container, nullptr);
    EXPECT_NE(dynamic_cast<nam::SlimmableModel*>(model.get()), nullptr);
    EXPECT_EQ(container->get_num_submodels(), 2u);
    // The largest submodel is active from the start, hence 3.0 before any selection and 2.0 after
    // it.
    model->reset(48000.0, 16);
    EXPECT_EQ(RunOne(*model), 3.0f);
    container->select_size(0.1);
    EXPECT_EQ(RunOne(*model), 2.0f);
}

TEST(Container, ConfigErrors)
{
    const json good_entry = {{"max_value", 1.0}, {"model", LinearDocument(1.0)}};
    const char* empty = "SlimmableContainer: 'submodels' must be a non-empty array";
    struct Case
    {
        json config;
        const char* message;
    };
    // A missing, empty or non-array 'submodels' gives the container's own message, and so does a
    // null config. A config that is itself an array fails earlier, inside the JSON library, whose
    // message comes through unchanged, as it does for bad entries. The last row repeats the bound
    // 1.0, which is not ascending.
    const Case cases[] = {
        {{{"submodels", json::array()}}, empty},
        {json::object(), empty},
        {json(), empty},
        {{{"submodels", 3}}, empty},
        {json::array(), "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {{{"submodels", {7}}}, "[json.exception.type_error.304] cannot use at() with number"},
        {{{"submodels", {{{"model", LinearDocument(1.0)}}}}},
         "[json.exception.out_of_range.403] key 'max_value' not found"},
        {{{"submodels", {{{"max_value", 1.0}}}}}, "[json.exception.out_of_range.403] key 'model' not found"},
        {{{"submodels", {{{"max_value", true}, {"model", LinearDocument(1.0)}}}}},
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {{{"submodels", {{{"max_value", 1.0}, {"model", LinearDocument(1.0, 44100.0)}}}}},
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
        {{{"submodels", {good_entry, good_entry}}}, "ContainerModel: submodels must be sorted by ascending max_value"},
    };
    for (const Case& c : cases) {
        // The handler takes std::exception because the JSON library's errors are not
        // std::runtime_error, unlike those of the container.
        try {
            nam::get_dsp(ContainerDocument(c.config));
            ADD_FAILURE() << c.config.dump();
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.config.dump();
        }
    }
}

} // namespace
