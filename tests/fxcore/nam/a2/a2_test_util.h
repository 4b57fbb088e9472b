/*
 * Turns a row of the family table into a ready model and drives it. Config writes the JSON from a
 * family's kernel and dilation tables, Make builds a model from it and a weight list whose length
 * WeightCount gives, and Run feeds that model block by block through either process or the
 * portable path. BitEqual then compares two outputs bit for bit and FirstDifference tells where
 * they part. UseLanes can hold the lane setting around such runs.
 */
#pragma once
// Helpers of the A2 model tests: the three families behind one record, their
// WaveNet configuration text and block runners.
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/a2/a2_fast_testing.h"

#include "tests/fxcore/nam/nam_test_util.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace a2test {

using nlohmann::json;

// One row per model family, so a test body can loop over kFamilies and reach each family's own
// functions through the pointers. weights3 and receptive_field are literals, which gives
// WeightCount(f, 3) a fixed value to agree with.
struct Family
{
    const char* name;
    int layer_count;
    const int* kernel_sizes;
    const int* dilations;
    std::size_t weights3; // weight count with three channels
    int receptive_field;
    std::unique_ptr<nam::ModelConfig> (*make)(const json&);
    bool (*set_weights)(nam::DSP*, const float*, std::size_t);
    bool (*probe)(const nam::DSP*, nam::wavenet::A2Probe*);
    bool (*portable)(nam::DSP*, const float*, float*, int);
};

inline const Family kFamilies[] = {
    {"nam", nam::wavenet::a2_fast::kA2LayerCount, nam::wavenet::a2_fast::kA2KernelSizes,
     nam::wavenet::a2_fast::kA2Dilations, 1871, 6347, nam::wavenet::a2_fast::create_a2_fast_config,
     nam::wavenet::a2_fast::set_weights, nam::wavenet::a2_fast::probe, nam::wavenet::a2_fast::process_portable},
    {"head", nam::wavenet::head_a2_fast::kA2LayerCount, nam::wavenet::head_a2_fast::kA2KernelSizes,
     nam::wavenet::head_a2_fast::kA2Dilations, 1349, 2566, nam::wavenet::head_a2_fast::create_head_a2_fast_config,
     nam::wavenet::head_a2_fast::set_weights, nam::wavenet::head_a2_fast::probe,
     nam::wavenet::head_a2_fast::process_portable},
    {"amp", nam::wavenet::amp_a2_fast::kA2LayerCount, nam::wavenet::amp_a2_fast::kA2KernelSizes,
     nam::wavenet::amp_a2_fast::kA2Dilations, 845, 2201, nam::wavenet::amp_a2_fast::create_amp_a2_fast_config,
     nam::wavenet::amp_a2_fast::set_weights, nam::wavenet::amp_a2_fast::probe,
     nam::wavenet::amp_a2_fast::process_portable},
};

inline std::size_t WeightCount(const Family& f, int channels)
{
    // One input weight per channel, 16 head taps per channel, then the head's bias and the output
    // scale. Three channels give 3 + 48 + 2 = 53.
    std::size_t n = channels + 16 * channels + 2;
    for (int l = 0; l < f.layer_count; ++l) {
        // The dilated convolution, the 1x1 matrix and three vectors of channel length. With three
        // channels a kernel of 6 adds 54 + 9 + 9 = 72; the dilation adds nothing.
        n += static_cast<std::size_t>(f.kernel_sizes[l]) * channels * channels + channels * channels + 3 * channels;
    }
    return n;
}

// The family's configuration as the built-in configurations spell it.
inline json Config(const Family& f, int channels = 3)
{
    const int n = f.layer_count;
    json la;
    la["input_size"] = 1;
    la["condition_size"] = 1;
    la["channels"] = channels;
    la["bottleneck"] = channels;
    la["kernel_sizes"] = std::vector<int>(f.kernel_sizes, f.kernel_sizes + n);
    la["dilations"] = std::vector<int>(f.dilations, f.dilations + n);
    json act = json::array();
    for (int i = 0; i < n; ++i) {
        act.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    }
    la["activation"] = act;
    la["gating_mode"] = std::vector<std::string>(n, "none");
    // An array of n nulls, one for each layer.
    la["secondary_activation"] = json(std::vector<json>(n, nullptr));
    la["head"] = {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}};
    la["head1x1"] = {{"active", false}, {"out_channels", 1}, {"groups", 1}};
    la["layer1x1"] = {{"active", true}, {"groups", 1}};
    la["groups_input"] = 1;
    la["groups_input_mixin"] = 1;
    // WeightCount has no term for these stages, so it holds only while they and head1x1 stay
    // inactive.
    for (const char* key : {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                            "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"}) {
        la[key] = {{"active", false}, {"shift", true}, {"groups", 1}};
    }
    la["slimmable"] = nullptr;
    json c;
    // json::array makes the one-element array explicit; bare braces around a single json value can
    // be taken as a copy of it.
    c["layers"] = json::array({la});
    c["head"] = nullptr;
    c["head_scale"] = 0.01;
    return c;
}

inline std::unique_ptr<nam::DSP> Make(const Family& f, std::vector<float> weights, int channels = 3,
                                      int max_frames = 64)
{
    auto model = f.make(Config(f, channels))->create(std::move(weights), 48000.0);
    // Must come before reset, which would otherwise run the prewarm. With max_frames of 0 the
    // reset is left to the caller.
    model->set_prewarm_on_reset(false);
    if (max_frames > 0) {
        model->reset(48000.0, max_frames);
    }
    return model;
}

// Weights small enough that 23 residual layers stay well inside float range.
inline std::vector<float> Weights(const Family& f, std::uint32_t seed, int channels = 3, float scale = 0.3f)
{
    return namtest::RandomVector(WeightCount(f, channels), seed, scale);
}

// Runs `input` through the model in blocks of the cycled lengths; with
// `portable` every block goes through the portable path.
inline std::vector<float> Run(const Family& f, nam::DSP& model, const std::vector<float>& input,
                              const std::vector<int>& lengths, bool portable = false, std::size_t begin = 0,
                              std::size_t end = std::string::npos)
{
    // The default end is npos, so this clamps it to the input. begin must not lie beyond the
    // result, or the unsigned end - begin wraps.
    end = std::min(end, input.size());
    std::vector<float> out(end - begin, 0.0f), in_block, out_block;
    std::size_t t = begin;
    for (std::size_t b = 0; t < end; ++b) {
        // lengths must not be empty and needs a positive entry for the loop to advance. With {64,
        // 1, 7} and 100 frames the blocks are 64, 1, 7 and a last one cut to 28.
        const int n = static_cast<int>(std::min<std::size_t>(lengths[b % lengths.size()], end - t));
        in_block.assign(input.begin() + t, input.begin() + t + n);
        out_block.assign(n, 0.0f);
        if (portable) {
            f.portable(&model, in_block.data(), out_block.data(), n);
        } else {
            float* ip = in_block.data();
            float* op = out_block.data();
            model.process(&ip, &op, n);
        }
        std::memcpy(out.data() + (t - begin), out_block.data(), sizeof(float) * n);
        t += n;
    }
    return out;
}

// The x86-64 blocks' lane sets: the widest the processor runs, and eight
// lanes (elsewhere both rows run the one vector path).
struct LaneSet
{
    const char* name;
    bool wide;
};
inline const LaneSet kLaneSets[] = {{"widest lanes", true}, {"eight lanes", false}};

// Holds the blocks to one lane set while it lives.
class UseLanes
{
public:
    explicit UseLanes(const LaneSet& set) { nam::wavenet::a2_allow_wide(set.wide); }
    // Goes back to wide lanes, not to the setting found on entry, so one guard must not live
    // inside another.
    ~UseLanes() { nam::wavenet::a2_allow_wide(true); }
    UseLanes(const UseLanes&) = delete;
    UseLanes& operator=(const UseLanes&) = delete;
};

inline bool BitEqual(const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares bits rather than values: 0.0 and -0.0 differ, while two NaNs of the same pattern
    // are equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

inline std::size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return i;
        }
    }
    // No differing element: npos for equal sizes, else the shorter length. Sizes 64 and 60 with
    // the same first 60 floats give 60.
    return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

} // namespace a2test
