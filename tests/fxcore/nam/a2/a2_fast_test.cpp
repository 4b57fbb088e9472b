// A2 models: shape tests, configuration builders, weight streams, weight
// swaps, buffer sizing and the ring repair.
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/a2/a2_fast_testing.h"
#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"

#include "a2_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using a2test::Family;
using a2test::kFamilies;
using nlohmann::json;
namespace wn = nam::wavenet;

// The three accessors give names to the rows of kFamilies and return references into that table.
// Tests tell families apart by address, as in &f == &Amp(), so a copy of a row would not be
// recognised.
const Family& Nam()
{
    return kFamilies[0];
}
const Family& Head()
{
    return kFamilies[1];
}
const Family& Amp()
{
    return kFamilies[2];
}

// Returns a reference to the first layer array, so an edit through it changes the caller's
// configuration in place.
json& Array(json& c)
{
    return c["layers"][0];
}

// One edit to a configuration that matches, with the verdict expected afterwards. channels is
// compared only when match is true; the refused rows carry 0 there.
struct ShapeCase
{
    const char* name;
    std::function<void(json&)> change;
    bool match;
    int channels; // when matching
};

// Each row runs against all three families, so an edit belongs here only if they all judge it
// alike. Some near pairs mark the borders: channels may be written 3.0, but a kernel size may not
// be written 6.0. A slope of 0.01000005 is 5e-8 away from 0.01 and passes, while 0.0101 is 1e-4
// away and fails, so the slope is compared with a tolerance.
const ShapeCase kShapeCases[] = {
    {"built-in form", [](json&) {}, true, 3},
    {"eight channels", [](json& c) { Array(c)["channels"] = 8; Array(c)["bottleneck"] = 8; }, true, 8},
    {"no bottleneck", [](json& c) { Array(c).erase("bottleneck"); }, false, 0},
    {"bottleneck 4 against 3", [](json& c) { Array(c)["bottleneck"] = 4; }, false, 0},
    {"four channels", [](json& c) { Array(c)["channels"] = 4; Array(c)["bottleneck"] = 4; }, false, 0},
    {"channels 3.0", [](json& c) { Array(c)["channels"] = 3.0; }, true, 3},
    {"kernel size written 6.0", [](json& c) { Array(c)["kernel_sizes"][0] = 6.0; }, false, 0},
    {"one dilation more", [](json& c) { Array(c)["dilations"].push_back(1); }, false, 0},
    {"a dilation off", [](json& c) { Array(c)["dilations"][1] = 4; }, false, 0},
    {"activation as a string", [](json& c) { Array(c)["activation"][0] = "LeakyReLU"; }, false, 0},
    {"slope 0.0101", [](json& c) { Array(c)["activation"][2]["negative_slope"] = 0.0101; }, false, 0},
    {"slope 0.01000005", [](json& c) { Array(c)["activation"][2]["negative_slope"] = 0.01000005; }, true, 3},
    {"slope missing", [](json& c) { Array(c)["activation"][0].erase("negative_slope"); }, false, 0},
    {"type ReLU", [](json& c) { Array(c)["activation"][0]["type"] = "ReLU"; }, false, 0},
    {"gating_mode \"none\"", [](json& c) { Array(c)["gating_mode"] = "none"; }, false, 0},
    {"gating_mode null", [](json& c) { Array(c)["gating_mode"] = nullptr; }, true, 3},
    {"gating_mode one short", [](json& c) { Array(c)["gating_mode"].erase(0); }, false, 0},
    {"gating_mode entry gated", [](json& c) { Array(c)["gating_mode"][0] = "gated"; }, false, 0},
    {"switches left out",
     [](json& c) {
         // All these keys go at once, and the configuration must still match: an absent switch
         // counts as switched off. The bottleneck and head_scale rows show that other keys are
         // required.
         for (const char* k : {"gating_mode", "secondary_activation", "head1x1", "gated", "conv_pre_film",
                               "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                               "activation_pre_film", "activation_post_film", "layer1x1_post_film",
                               "head1x1_post_film", "slimmable"}) {
             Array(c).erase(k);
         }
     },
     true, 3},
    {"head_scale missing", [](json& c) { c.erase("head_scale"); }, false, 0},
    {"head_scale 0", [](json& c) { c["head_scale"] = 0; }, true, 3},
    {"head_scale a string", [](json& c) { c["head_scale"] = "0.01"; }, false, 0},
    {"top-level head object", [](json& c) { c["head"] = json::object(); }, false, 0},
    {"condition_dsp null", [](json& c) { c["condition_dsp"] = nullptr; }, true, 3},
    {"FiLM true", [](json& c) { Array(c)["conv_post_film"] = true; }, false, 0},
    {"FiLM false", [](json& c) { Array(c)["conv_post_film"] = false; }, true, 3},
    {"FiLM active", [](json& c) { Array(c)["head1x1_post_film"] = {{"active", true}}; }, false, 0},
    {"FiLM groups 2", [](json& c) { Array(c)["activation_pre_film"] = {{"groups", 2}}; }, true, 3},
    {"FiLM a number", [](json& c) { Array(c)["activation_pre_film"] = 0; }, false, 0},
    {"gated a string", [](json& c) { Array(c)["gated"] = "yes"; }, true, 3},
    {"gated true", [](json& c) { Array(c)["gated"] = true; }, false, 0},
    {"secondary activation named", [](json& c) { Array(c)["secondary_activation"][0] = "Sigmoid"; }, false, 0},
    {"head1x1 active", [](json& c) { Array(c)["head1x1"]["active"] = true; }, false, 0},
    {"layer1x1 inactive", [](json& c) { Array(c)["layer1x1"]["active"] = false; }, false, 0},
    {"layer1x1 two groups", [](json& c) { Array(c)["layer1x1"]["groups"] = 2; }, false, 0},
    {"head kernel 15", [](json& c) { Array(c)["head"]["kernel_size"] = 15; }, false, 0},
    {"head without bias", [](json& c) { Array(c)["head"]["bias"] = false; }, false, 0},
    {"head dilation 2", [](json& c) { Array(c)["head"]["head_dilation"] = 2; }, false, 0},
    {"groups_input 2", [](json& c) { Array(c)["groups_input"] = 2; }, false, 0},
    {"slimmable {}", [](json& c) { Array(c)["slimmable"] = json::object(); }, false, 0},
    {"two layer arrays", [](json& c) { c["layers"].push_back(c["layers"][0]); }, false, 0},
    {"in_channels 2", [](json& c) { c["in_channels"] = 2; }, false, 0},
    {"condition_size 2", [](json& c) { Array(c)["condition_size"] = 2; }, false, 0},
};

TEST(A2Shape, TableOfCasesForEveryFamily)
{
    for (const Family& f : kFamilies) {
        for (const ShapeCase& sc : kShapeCases) {
            SCOPED_TRACE(std::string(f.name) + ": " + sc.name);
            // Built anew for each row, because the change edits it in place and would otherwise
            // add to the edits of earlier rows.
            json c = a2test::Config(f);
            sc.change(c);
            // Start values that no row expects as a channel count. A matcher that refuses must
            // leave its output argument alone, so -1 and 99 have to survive a false result.
            int plain = -1;
            unsigned amp = 99;
            bool got;
            // The amp matcher reports the width through an unsigned pointer and the other two
            // through an int pointer, hence the separate variables.
            if (&f == &Amp()) {
                got = wn::amp_a2_fast::matches_amp_a2_shape(c, &amp);
                EXPECT_EQ(amp, got ? static_cast<unsigned>(sc.channels) : 99u);
            } else if (&f == &Head()) {
                got = wn::head_a2_fast::matches_a2_shape(c, &plain);
                EXPECT_EQ(plain, got ? sc.channels : -1);
            } else {
                got = wn::a2_fast::matches_a2_shape(c, &plain);
                EXPECT_EQ(plain, got ? sc.channels : -1);
            }
            EXPECT_EQ(got, sc.match);
        }
    }
}

// Passes null for the width throughout, which the matchers accept when the caller wants only the
// verdict.
TEST(A2Shape, FamiliesRejectEachOther)
{
    EXPECT_FALSE(wn::head_a2_fast::matches_a2_shape(a2test::Config(Nam()), nullptr));
    EXPECT_FALSE(wn::a2_fast::matches_a2_shape(a2test::Config(Head()), nullptr));
    EXPECT_FALSE(wn::amp_a2_fast::matches_amp_a2_shape(a2test::Config(Nam()), nullptr));
    EXPECT_FALSE(wn::a2_fast::matches_a2_shape(a2test::Config(Amp()), nullptr));
    // The counterpart to the refusals: with the same null argument the right shape is accepted, so
    // null is not what makes the others fail.
    EXPECT_TRUE(wn::a2_fast::matches_a2_shape(a2test::Config(Nam()), nullptr));
    // A configuration without any of the expected keys, or of the wrong JSON kind at the top,
    // gives false and does not throw.
    EXPECT_FALSE(wn::a2_fast::matches_a2_shape(json::object(), nullptr));
    EXPECT_FALSE(wn::a2_fast::matches_a2_shape(json::array(), nullptr));
}

// A matcher can leave by exception as well as by false. A value of the wrong JSON type in these
// places raises the library's type_error, so a caller that probes arbitrary configurations has to
// be ready for both.
TEST(A2Shape, TypeErrorsOfTheJsonLibraryPassThrough)
{
    struct Case
    {
        std::function<void(json&)> change;
        const char* text;
    };
    const Case cases[] = {
        {[](json& c) { Array(c)["channels"] = "3"; }, "type must be number, but is string"},
        {[](json& c) { Array(c)["layer1x1"]["active"] = 1; }, "type must be boolean, but is number"},
        {[](json& c) { Array(c)["head"]["bias"] = 1; }, "type must be boolean, but is number"},
        {[](json& c) { Array(c)["activation"][0]["type"] = 5; }, "type must be string, but is number"},
        {[](json& c) { c["layers"][0] = json::array(); }, "cannot use value() with array"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        json c = a2test::Config(Nam());
        tc.change(c);
        try {
            wn::a2_fast::matches_a2_shape(c, nullptr);
            // Reached only if the matcher returned, whatever its verdict. ADD_FAILURE records the
            // failure without throwing, so the handler below does not see it.
            ADD_FAILURE() << "no exception";
        } catch (const json::type_error& e) {
            // Searches for a part of the message because the library puts its own exception
            // identifier in front of the text.
            EXPECT_NE(std::string(e.what()).find(tc.text), std::string::npos) << e.what();
        }
    }
}

TEST(A2Config, BuildersRefuseOtherShapesWithTheirOwnText)
{
    // The head shape serves as the wrong input for both the plain and the amp builder; the head
    // builder gets the amp shape instead.
    const json c = a2test::Config(Head());
    try {
        wn::a2_fast::create_a2_fast_config(c);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "create_a2_fast_config: config does not match A2 shape");
    }
    try {
        wn::head_a2_fast::create_head_a2_fast_config(a2test::Config(Amp()));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "create_head_a2_fast_config: config does not match A2 shape");
    }
    try {
        wn::amp_a2_fast::create_amp_a2_fast_config(c);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "create_amp_a2_fast_config: config does not match A2 shape");
    }
}

// make_config picks the implementation from the shape alone. The plain shape becomes the fast
// model at 3 and 8 channels, while the head shape becomes the generic WaveNet although a fast head
// model exists. That one has to be built through its own builder.
TEST(A2Config, WaveNetReaderRoutesOnlyThePlainShape)
{
    nam::wavenet::A2Probe p;
    // Zero weights are enough, since only the type of the model and its width are examined; the
    // count must still be exact or create throws.
    auto plain = wn::make_config(a2test::Config(Nam()), 48000.0)->create(std::vector<float>(1871), 48000.0);
    EXPECT_TRUE(wn::a2_fast::probe(plain.get(), &p));
    EXPECT_EQ(p.channels, 3);
    auto wide = wn::make_config(a2test::Config(Nam(), 8), 48000.0)
                    ->create(std::vector<float>(a2test::WeightCount(Nam(), 8)), 48000.0);
    EXPECT_TRUE(wn::a2_fast::probe(wide.get(), &p));
    EXPECT_EQ(p.channels, 8);
    auto head = wn::make_config(a2test::Config(Head()), 48000.0)->create(std::vector<float>(1349), 48000.0);
    EXPECT_NE(dynamic_cast<wn::WaveNet*>(head.get()), nullptr);
    // The head family's probe also refuses the generic model, so probe tells implementations apart
    // and not just shapes.
    EXPECT_FALSE(wn::head_a2_fast::probe(head.get(), &p));
}

TEST(A2Weights, StreamLengthErrorsAndCounts)
{
    for (const Family& f : kFamilies) {
        for (int ch : {3, 8}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(ch));
            const std::size_t n = a2test::WeightCount(f, ch);
            if (ch == 3) {
                // The family table has a reference count for three channels only; at eight
                // channels WeightCount is checked by the create calls and by the last line of the
                // test.
                EXPECT_EQ(n, f.weights3);
            }
            auto config = f.make(a2test::Config(f, ch));
            auto model = config->create(std::vector<float>(n), 48000.0);
            // The prewarm length equals the receptive field at both widths, so it does not grow
            // with the channel count.
            EXPECT_EQ(model->prewarm_samples(), f.receptive_field);
            try {
                // One float too few is noticed while the stream is being read, hence a different
                // message from the surplus cases below.
                f.make(a2test::Config(f, ch))->create(std::vector<float>(n - 1), 48000.0);
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "A2FastModel: weight stream exhausted");
            }
            try {
                f.make(a2test::Config(f, ch))->create(std::vector<float>(n + 1), 48000.0);
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "A2FastModel: weight stream has 4 trailing bytes");
            }
            try {
                // Three surplus floats of 4 bytes make 12, which shows that the message reports
                // the whole remainder and not just the first extra value.
                f.make(a2test::Config(f, ch))->create(std::vector<float>(n + 3), 48000.0);
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "A2FastModel: weight stream has 12 trailing bytes");
            }
        }
    }
    EXPECT_EQ(a2test::WeightCount(Amp(), 8), 5330u);
}

// Where each stream value lands, and the packed blocks built from it.
TEST(A2Weights, UnpackingPlacesEveryValue)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        std::vector<float> w(f.weights3);
        for (std::size_t i = 0; i < w.size(); ++i) {
            // Each value is distinct and none is zero, so a swapped or unwritten weight cannot
            // compare equal. Whole numbers this small are exact in a float.
            w[i] = static_cast<float>(i + 1);
        }
        auto model = a2test::Make(f, w, 3, 0);
        wn::A2Probe p;
        ASSERT_TRUE(f.probe(model.get(), &p));
        std::size_t pos = 0;
        // Reads the stream strictly in order, so the sequence of the loops below is the stream's
        // layout: input weights, then the layers, then the head. Reordering a loop changes what is
        // being tested.
        auto next = [&] { return w[pos++]; };
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(p.rechannel[c], next());
        }
        for (const wn::A2LayerProbe& l : p.layers) {
            const int k = l.kernel_size;
            for (int o = 0; o < 3; ++o) {
                for (int i = 0; i < 3; ++i) {
                    for (int t = 0; t < k; ++t) {
                        // The stream runs output, input, tap, with the tap fastest; the model
                        // stores tap, input, output, with the output fastest. With k = 6, the
                        // value for o = 1, i = 2, t = 4 is number (1 * 3 + 2) * 6 + 4 = 34 of the
                        // stream's block and lands at 4 * 9 + 2 * 3 + 1 = 43.
                        EXPECT_EQ(l.conv_weights[t * 9 + i * 3 + o], next());
                    }
                }
            }
            for (int o = 0; o < 3; ++o) {
                EXPECT_EQ(l.conv_bias[o], next());
            }
            for (int o = 0; o < 3; ++o) {
                EXPECT_EQ(l.mixin[o], next());
            }
            for (int o = 0; o < 3; ++o) {
                for (int i = 0; i < 3; ++i) {
                    // The stream holds this matrix by rows and the model by columns: the second
                    // value, o = 0 and i = 1, lands at index 3.
                    EXPECT_EQ(l.layer1x1_weights[i * 3 + o], next());
                }
            }
            for (int o = 0; o < 3; ++o) {
                EXPECT_EQ(l.layer1x1_bias[o], next());
            }
            // W and M address the unpacked weights by output and input, so the packed layouts
            // below can be written down without index arithmetic. They rely on the unpacked values
            // having been checked above.
            auto W = [&](int t, int o, int i) { return l.conv_weights[t * 9 + i * 3 + o]; };
            auto M = [&](int o, int i) { return l.layer1x1_weights[i * 3 + o]; };
            const float pairs[18] = {l.conv_bias[0], l.conv_bias[1], l.conv_bias[2], l.mixin[0], l.mixin[1],
                                     l.mixin[2], l.layer1x1_bias[0], l.layer1x1_bias[1], l.layer1x1_bias[2],
                                     M(0, 0), M(0, 1), M(0, 2), M(1, 0), M(1, 1), M(1, 2), M(2, 0), M(2, 1),
                                     M(2, 2)};
            // Each constant is stored twice side by side, in the order of pairs: M(0, 0) is entry
            // 9 and fills floats 18 and 19. Entries 18 to 23 are padding and must be zero.
            for (int q = 0; q < 24; ++q) {
                const float v = q < 18 ? pairs[q] : 0.0f;
                EXPECT_EQ(l.packed_constants[2 * q], v);
                EXPECT_EQ(l.packed_constants[2 * q + 1], v);
            }
            // The packed taps have room for 15 taps of 16 floats whatever the kernel size; the
            // slots from k upwards stay zero.
            for (int t = 0; t < 15; ++t) {
                const float* r = l.packed_taps + 16 * t;
                if (t >= k) {
                    for (int i = 0; i < 16; ++i) {
                        EXPECT_EQ(r[i], 0.0f);
                    }
                    continue;
                }
                // Weights of input 1 come first, once each, and a zero fills the fourth float.
                // Those of input 0 follow in floats 4 to 9 and those of input 2 in floats 10 to
                // 15, each one doubled.
                const float want[16] = {W(t, 0, 1), W(t, 1, 1), W(t, 2, 1), 0.0f,       W(t, 0, 0), W(t, 0, 0),
                                        W(t, 1, 0), W(t, 1, 0), W(t, 2, 0), W(t, 2, 0), W(t, 0, 2), W(t, 0, 2),
                                        W(t, 1, 2), W(t, 1, 2), W(t, 2, 2), W(t, 2, 2)};
                for (int i = 0; i < 16; ++i) {
                    EXPECT_EQ(r[i], want[i]) << "tap " << t << " float " << i;
                }
            }
        }
        for (int c = 0; c < 3; ++c) {
            for (int t = 0; t < 16; ++t) {
                // The head follows the same pattern as the layers: the stream gives 16 taps per
                // channel, while the model keeps the three channels of a tap together.
                EXPECT_EQ(p.head_weights[t * 3 + c], next());
            }
        }
        EXPECT_EQ(p.head_bias, next());
        EXPECT_EQ(p.head_scale, next());
        // Shows that the walk above consumed the whole stream, so no value went unchecked.
        EXPECT_EQ(pos, w.size());
        // The object and the packed taps must start on 64-byte boundaries. Looking at the second
        // layer also covers the step from one layer to the next, which the start of the object
        // alone would not.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.object) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.layers[1].packed_taps) % 64, 0u);
    }
}

// The packed blocks serve the three-channel layout only. At eight channels they stay zero over
// their full size, 24 pairs and 15 taps of 16 floats, so code for wide models must not read
// weights from them.
TEST(A2Weights, WideModelKeepsPackedBlocksZero)
{
    auto model = a2test::Make(Amp(), a2test::Weights(Amp(), 5, 8), 8, 0);
    wn::A2Probe p;
    ASSERT_TRUE(Amp().probe(model.get(), &p));
    EXPECT_EQ(p.channels, 8);
    for (const wn::A2LayerProbe& l : p.layers) {
        for (int i = 0; i < 48; ++i) {
            EXPECT_EQ(l.packed_constants[i], 0.0f);
        }
        for (int i = 0; i < 240; ++i) {
            EXPECT_EQ(l.packed_taps[i], 0.0f);
        }
    }
}

TEST(A2Weights, SetWeightsChecksModelAndCountAndKeepsHistory)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        auto model = a2test::Make(f, a2test::Weights(f, 1));
        const std::vector<float> input = namtest::RandomVector(192, 2);
        a2test::Run(f, *model, input, {64});
        wn::A2Probe before;
        f.probe(model.get(), &before);
        // Copied by value, because the probe only holds a pointer and the contents from before the
        // swap are needed later.
        const std::vector<float> ring(before.layers[3].ring, before.layers[3].ring + before.layers[3].ring_floats);
        const float rechannel0 = before.rechannel[0];

        std::vector<float> fresh = a2test::Weights(f, 9);
        // The four refusals are a null model, null data, one value too few and one too many. None
        // may alter the model, which the check of rechannel[0], the first value of the stream,
        // confirms afterwards.
        EXPECT_FALSE(f.set_weights(nullptr, fresh.data(), fresh.size()));
        EXPECT_FALSE(f.set_weights(model.get(), nullptr, fresh.size()));
        EXPECT_FALSE(f.set_weights(model.get(), fresh.data(), fresh.size() - 1));
        fresh.push_back(1.0f);
        EXPECT_FALSE(f.set_weights(model.get(), fresh.data(), fresh.size()));
        fresh.pop_back();
        wn::A2Probe p;
        f.probe(model.get(), &p);
        EXPECT_EQ(p.rechannel[0], rechannel0);
        // Another family's model is refused, whatever the count.
        for (const Family& other : kFamilies) {
            if (&other != &f) {
                // The foreign model gets a stream of exactly its own length, so a refusal can only
                // come from the kind of model and not from the count.
                auto foreign = a2test::Make(other, std::vector<float>(other.weights3), 3, 0);
                std::vector<float> ow(other.weights3, 0.5f);
                EXPECT_FALSE(f.set_weights(foreign.get(), ow.data(), ow.size()));
            }
        }
        nam::DSP plain_dsp(1, 1, 48000.0);
        EXPECT_FALSE(f.set_weights(&plain_dsp, fresh.data(), fresh.size()));

        ASSERT_TRUE(f.set_weights(model.get(), fresh.data(), fresh.size()));
        f.probe(model.get(), &p);
        EXPECT_EQ(p.rechannel[0], fresh[0]);
        EXPECT_EQ(p.head_scale, fresh.back());
        // A swap replaces weights only: the ring contents and the write position stay, so audio
        // can go on without a restart.
        EXPECT_TRUE(std::equal(ring.begin(), ring.end(), p.layers[3].ring));
        EXPECT_EQ(p.layers[3].write_pos, before.layers[3].write_pos);
        // The next block continues the old history with the new weights.
        auto same = a2test::Make(f, fresh);
        const std::vector<float> next = namtest::RandomVector(64, 3);
        // Both models now have the same weights and get the same input. The outputs differ only
        // because the first still carries the 192 frames it heard before the swap.
        EXPECT_FALSE(a2test::BitEqual(a2test::Run(f, *model, next, {64}), a2test::Run(f, *same, next, {64})));
    }
}

TEST(A2Weights, LastValueScalesTheOutput)
{
    const Family& f = Nam();
    std::vector<float> w = a2test::Weights(f, 4);
    w.back() = 1.0f;
    auto one = a2test::Make(f, w);
    w.back() = 2.0f;
    auto two = a2test::Make(f, w);
    const std::vector<float> in = namtest::RandomVector(128, 5);
    const std::vector<float> a = a2test::Run(f, *one, in, {64}), b = a2test::Run(f, *two, in, {64});
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Exact equality is justified: doubling a float only changes its exponent, so no rounding
        // can hide a scale that is applied too early.
        EXPECT_EQ(b[i], 2.0f * a[i]);
    }
}

TEST(A2State, BufferSizingOfRings)
{
    auto nam_model = a2test::Make(Nam(), std::vector<float>(1871), 3, 0);
    wn::A2Probe p;
    Nam().probe(nam_model.get(), &p);
    // A model made with buffer size 0 has no ring storage until set_max_buffer_size is called.
    EXPECT_TRUE(p.layers[6].ring_floats == 0 && p.head_ring_floats == 0);
    nam_model->set_max_buffer_size(64);
    Nam().probe(nam_model.get(), &p);
    // The sizes are powers of two that hold the look-back plus one block of 64. Layer 15 needs 182
    // + 64 = 246 and gets 256, the head needs 15 + 64 = 79 and gets 128, and layer 6, which starts
    // writing at 1195, needs 1259 and gets 2048.
    EXPECT_EQ(p.layers[6].ring_size, 2048);
    EXPECT_EQ(p.layers[6].write_pos, 1195);
    EXPECT_EQ(p.layers[15].lookback, 182);
    EXPECT_EQ(p.layers[15].ring_size, 256);
    EXPECT_EQ(p.layers[14].ring_size, 128);
    EXPECT_EQ(p.head_ring_size, 128);
    EXPECT_EQ(p.head_write_pos, 15);
    const int expected[] = {128, 128, 128, 256, 512, 1024, 2048};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p.layers[i].ring_size, expected[i]);
        // With a power of two, size - 1 works as a bit mask that wraps a position: 2048 & 2047 is
        // 0. Any other ring size would break this.
        EXPECT_EQ(p.layers[i].ring_mask, expected[i] - 1);
    }

    auto amp = a2test::Make(Amp(), std::vector<float>(845), 3, 0);
    amp->set_max_buffer_size(64);
    Amp().probe(amp.get(), &p);
    EXPECT_EQ(p.layers[6].ring_size, 2048);
    // Storage is the ring, a mirror of one block and 4 further frames, times the channels: (64 +
    // 2048 + 4) * 3 = 6348 floats.
    EXPECT_EQ(p.layers[6].ring_floats, (64u + 2048u + 4u) * 3u);
    EXPECT_EQ(p.layers[6].write_pos, 1195);
    EXPECT_EQ(p.head_ring_floats, (64u + 128u + 4u) * 3u);

    auto wide = a2test::Make(Amp(), std::vector<float>(5330), 8, 0);
    wide->set_max_buffer_size(64);
    Amp().probe(wide.get(), &p);
    // The frame count is the same as at three channels; only the floats per frame grow.
    EXPECT_EQ(p.layers[6].ring_floats, (64u + 2048u + 4u) * 8u);
}

TEST(A2State, ResizingForgetsTheHistory)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const std::vector<float> w = a2test::Weights(f, 6);
        const std::vector<float> in = namtest::RandomVector(256, 7);
        auto used = a2test::Make(f, w);
        a2test::Run(f, *used, in, {64}, false, 0, 128);
        // The size is already 64, yet the call still has to clear the history, so it is not a
        // harmless no-op in the middle of a signal.
        used->set_max_buffer_size(64);
        auto fresh = a2test::Make(f, w);
        EXPECT_TRUE(a2test::BitEqual(a2test::Run(f, *used, in, {64}, false, 128),
                                     a2test::Run(f, *fresh, in, {64}, false, 128)));
        // A block longer than the size resizes first: the same as a fresh model.
        auto grown = a2test::Make(f, w);
        // Fills the history in blocks of 64, so that the block of 128 below exceeds the size the
        // model was made with.
        a2test::Run(f, *grown, in, {64}, false, 0, 128);
        auto big = a2test::Make(f, w, 3, 128);
        EXPECT_TRUE(a2test::BitEqual(a2test::Run(f, *grown, in, {128}, false, 128),
                                     a2test::Run(f, *big, in, {128}, false, 128)));
        wn::A2Probe p;
        f.probe(grown.get(), &p);
        EXPECT_EQ(p.max_buffer_size, 128);
    }
}

TEST(A2Rewind, RepairsTheWrittenFrames)
{
    // Three floats per frame, each with its own value, so a frame copied from the wrong place
    // shows up. The 4 frames after the mirror match the spare frames of a real ring.
    auto ring = [] {
        std::vector<float> r((256 + 64 + 4) * 3);
        for (std::size_t i = 0; i < r.size(); ++i) {
            r[i] = static_cast<float>(i);
        }
        return r;
    };
    auto frame = [](const std::vector<float>& r, int j) { return std::vector<float>(r.begin() + 3 * j, r.begin() + 3 * j + 3); };
    // A ring of 256 frames with a 64-frame mirror; `frames` pairs a frame after
    // the repair with the frame it must equal before it.
    struct Case
    {
        int start;
        std::vector<std::pair<int, int>> frames;
    };
    // Four frames are written from start. From 254 the last two fall on 256 and 257, past the
    // ring, and are copied back to 0 and 1. From 0 all four are copied up to the mirror at 256 to
    // 259. From 62 only 62 and 63 lie within the mirrored first 64 frames, so 320 and 321 keep
    // their contents.
    const Case cases[] = {
        {254, {{0, 256}, {1, 257}, {254, 254}, {255, 255}, {2, 2}}},
        {0, {{256, 0}, {257, 1}, {258, 2}, {259, 3}, {260, 260}}},
        {62, {{318, 62}, {319, 63}, {320, 320}, {321, 321}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        std::vector<float> r = ring(), before = r;
        wn::a2_rewind(r.data(), 256, 64, c.start, 4);
        for (const auto& [after, was] : c.frames) {
            // Compares against the untouched copy, so the source frame is taken as it was before
            // the call.
            EXPECT_EQ(frame(r, after), frame(before, was)) << after;
        }
    }
    // A count of zero or below must change nothing, even at a start where four frames would have
    // crossed the end of the ring.
    for (int count : {0, -3}) {
        std::vector<float> r = ring(), before = r;
        wn::a2_rewind(r.data(), 256, 64, 254, count);
        EXPECT_EQ(r, before);
    }
}

} // namespace
