// The engines' built-in model configurations and default weights.
//
// The default DAZ amp and head are push-pull designs: the input reaches
// channels 0 and 2 of every layer through the mix-in with opposite signs, each
// biased into the linear part of LeakyReLU; the head takes the difference of
// the two, so the bias cancels and a layer only compresses once the signal
// outruns its bias (the biases grow layer by layer, giving a soft knee).
// Channel 1 rides the residual path with a high bias and stays linear. The
// head's last taps are a short smoothing kernel (a gentle treble roll-off).
// Every other weight is a small non-zero filler from a fixed hash.
#include "fxcore/nam/engines/engine_builtin.h"

namespace {

// Supplies the engines' JSON configurations and computes the default amp and head weights at
// compile time. A ToneDesign gives a handful of tone parameters, which MakeWeights spreads over a
// flat float stream, taking small hashed values from Filler for the rest. The stream has no
// markers, so its order must match what the network reads: rechannel, then each layer, then the
// head. A change to a layer count must be made in the configuration, the template argument and the
// declared array size together.
struct ToneDesign {
    float rechannel[3];
    float mix;        // mix-in of the push-pull pair, +mix on 0 and -mix on 2
    float mix_step;   // mix-in change per layer
    float bias;       // push-pull bias of layer 0
    float bias_step;  // bias added per layer
    float head_gain;  // head weight in all, per push-pull channel
    float head_bias;
    float head_scale;
    unsigned seed;
};

// Small deterministic values, 0.0015 to 0.012 in magnitude, never zero.
constexpr float Filler(unsigned seed, unsigned index)
{
    // Unsigned arithmetic wraps, which keeps the hash well defined in a constant expression.
    unsigned h = seed ^ (index * 2654435761u);
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    // The low three bits choose the size and bit 8 the sign: a remainder of 5 gives 0.0015 * 6 =
    // 0.009, negative when bit 8 is clear.
    float magnitude = 0.0015f * static_cast<float>(1 + h % 8);
    return (h >> 8) & 1u ? magnitude : -magnitude;
}

// Head smoothing kernel over the newest taps (t = 15 is the current frame).
constexpr float kHeadKernel[5] = {0.04f, 0.08f, 0.16f, 0.30f, 0.42f};

// The A2 weight stream for three channels and kernel size 6.
template <int Layers>
constexpr std::array<float, 3 + Layers * 72 + 50> MakeWeights(const ToneDesign& d)
{
    // Each layer takes 72 floats: 54 convolution weights, 3 biases, 3 mix-ins and 12 for the 1x1
    // step. The fixed part is 3 rechannel weights in front and 50 for the head behind, so 11
    // layers give 3 + 792 + 50 = 845.
    std::array<float, 3 + Layers * 72 + 50> w{};
    // One running position serves the whole function and also feeds Filler, so moving a block
    // changes the filler values after it as well as the layout.
    unsigned i = 0;
    for (float r : d.rechannel)
        w[i++] = r;
    for (int l = 0; l < Layers; ++l) {
        // Six taps of 3 x 3 weights; k only counts, while i moves through the stream.
        for (int k = 0; k < 54; ++k, ++i)
            w[i] = Filler(d.seed, i);
        // For the amp the bias rises from 0.3 in layer 0 to 2.3 in layer 10, while the mix-in
        // falls from 1.0 to 0.8. Leaving the small convolution terms aside, channel 0 of layer 0
        // bends below an input of -0.3 and channel 2 above 0.3; in layer 10 the bend comes only at
        // 2.3 / 0.8, about 2.9.
        float bias = d.bias + d.bias_step * static_cast<float>(l);
        float mix = d.mix + d.mix_step * static_cast<float>(l);
        w[i++] = bias;
        // Channel 1 has a fixed bias of 2.5 and mix-in of 0.25 in all layers. By the mix-in alone,
        // the input would have to fall below -10 before this channel reached the leaky slope.
        w[i++] = 2.5f;
        w[i++] = bias;
        // Mix-ins follow the biases in the same channel order; the opposite signs on channels 0
        // and 2 make the push-pull pair.
        w[i++] = mix;
        w[i++] = 0.25f;
        w[i++] = -mix;
        // Nine 1x1 weights and three biases, all filler, so what a layer adds to the residual path
        // is small.
        for (int k = 0; k < 12; ++k, ++i)
            w[i] = Filler(d.seed, i);
    }
    // Head weights run channel by channel with 16 taps each, 48 in all.
    for (int c = 0; c < 3; ++c) {
        for (int t = 0; t < 16; ++t, ++i) {
            // Taps 11 to 15 of channels 0 and 2 take the five kernel values, and the other
            // positions get filler. The kernel sums to 1, so head_gain is the total weight per
            // channel: with a gain of 4, tap 15 gets 4 * 0.42 = 1.68 on channel 0 and -1.68 on
            // channel 2.
            if (c != 1 && t >= 11)
                w[i] = (c == 0 ? d.head_gain : -d.head_gain) * kHeadKernel[t - 11];
            else
                w[i] = Filler(d.seed, i);
        }
    }
    // Bias and scale close the stream, bringing i to the array's size.
    w[i++] = d.head_bias;
    w[i++] = d.head_scale;
    return w;
}

// Values are in field order, the first three being the rechannel weights. Channel 1 takes most of
// the input here, while the push-pull channels get small shares of opposite sign.
constexpr ToneDesign kAmpDesign = {{0.08377855f, 0.8781097f, -0.06994525f}, 1.0f, -0.02f, 0.3f, 0.2f, 4.0f,
                                   0.8457259f, 0.01f, 0x5A17u};
// Gentler steps than the amp over more layers: the bias goes from 0.25 to 2.29 by layer 17 and the
// mix-in from 0.6 to 0.43.
constexpr ToneDesign kHeadDesign = {{0.12f, 0.85f, -0.12f}, 0.6f, -0.01f, 0.25f, 0.12f, 4.0f,
                                    0.05f, 0.01f, 0x4EADu};

}  // namespace

// The pieces join without separators and break in the middle of words, so an edit must keep each
// join intact. The per-layer lists all hold 23 entries and have to change together. The two 15-tap
// layers sit at indexes 14 and 15 with dilations 1 and 13. Adding (kernel - 1) * dilation over the
// layers gives 6331 frames of look-back, and the 16-tap head adds 15.
const char kNamEngineConfig[] =
    R"({"layers":[{"input_size":1,"condition_size":1,"head":{"out_channels":1,"kernel_size":16,"bias":true})"
    R"(,"channels":3,"kernel_sizes":[6,6,6,6,6,6,6,6,6,6,6,6,6,6,15,15,6,6,6,6,6,6,6],"dilations":[1,3,7,17)"
    R"(,41,101,239,1,3,7,17,41,101,239,1,13,1,3,7,17,41,101,239],"activation":[{"type":"LeakyReLU","negativ)"
    R"(e_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01})"
    R"(,{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"Leak)"
    R"(yReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negati)"
    R"(ve_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01)"
    R"(},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"Lea)"
    R"(kyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negat)"
    R"(ive_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.0)"
    R"(1},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"Le)"
    R"(akyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","nega)"
    R"(tive_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01}],"bottleneck":3,"head1x1":{"active":fal)"
    R"(se,"out_channels":1,"groups":1},"layer1x1":{"active":true,"groups":1},"groups_input":1,"groups_input)"
    R"(_mixin":1,"conv_pre_film":{"active":false,"shift":true,"groups":1},"conv_post_film":{"active":false,)"
    R"("shift":true,"groups":1},"input_mixin_pre_film":{"active":false,"shift":true,"groups":1},"input_mixi)"
    R"(n_post_film":{"active":false,"shift":true,"groups":1},"activation_pre_film":{"active":false,"shift":)"
    R"(true,"groups":1},"activation_post_film":{"active":false,"shift":true,"groups":1},"layer1x1_post_film)"
    R"(":{"active":false,"shift":true,"groups":1},"head1x1_post_film":{"active":false,"shift":true,"groups")"
    R"(:1},"gating_mode":["none","none","none","none","none","none","none","none","none","none","none","non)"
    R"(e","none","none","none","none","none","none","none","none","none","none","none"],"secondary_activati)"
    R"(on":[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,)"
    R"(null,null,null,null],"slimmable":null}],"head":null,"head_scale":1.0})";

// Eleven layers with six taps each: the dilations sum to 437, so the layers look back 5 * 437 =
// 2185 frames and the head another 15, about 46 ms at 48000 Hz. The head_scale of 0.01 equals the
// last value of the amp weight stream.
const char kDazAmpConfig[] =
    R"({"layers":[{"input_size":1,"condition_size":1,"head":{"out_channels":1,"kernel_size":16,"bias":true})"
    R"(,"channels":3,"kernel_sizes":[6,6,6,6,6,6,6,6,6,6,6],"dilations":[1,3,7,17,41,101,239,1,3,7,17],"act)"
    R"(ivation":[{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"ty)"
    R"(pe":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU)"
    R"(","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_sl)"
    R"(ope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"t)"
    R"(ype":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01}],"bottleneck":3,")"
    R"(head1x1":{"active":false,"out_channels":1,"groups":1},"layer1x1":{"active":true,"groups":1},"groups_)"
    R"(input":1,"groups_input_mixin":1,"conv_pre_film":{"active":false,"shift":true,"groups":1},"conv_post_)"
    R"(film":{"active":false,"shift":true,"groups":1},"input_mixin_pre_film":{"active":false,"shift":true,")"
    R"(groups":1},"input_mixin_post_film":{"active":false,"shift":true,"groups":1},"activation_pre_film":{")"
    R"(active":false,"shift":true,"groups":1},"activation_post_film":{"active":false,"shift":true,"groups":)"
    R"(1},"layer1x1_post_film":{"active":false,"shift":true,"groups":1},"head1x1_post_film":{"active":false)"
    R"(,"shift":true,"groups":1},"gating_mode":["none","none","none","none","none","none","none","none","no)"
    R"(ne","none","none"],"secondary_activation":[null,null,null,null,null,null,null,null,null,null,null],")"
    R"(slimmable":null}],"head":null,"head_scale":0.01})";

// Eighteen layers made of three runs of the dilations 1 to 101. Each run sums to 170, so the
// look-back is 5 * 510 = 2550 frames plus 15 for the head, about 53 ms at 48000 Hz.
const char kDazHeadConfigJson[] =
    R"({"layers":[{"input_size":1,"condition_size":1,"head":{"out_channels":1,"kernel_size":16,"bias":true})"
    R"(,"channels":3,"kernel_sizes":[6,6,6,6,6,6,6,6,6,6,6,6,6,6,6,6,6,6],"dilations":[1,3,7,17,41,101,1,3,)"
    R"(7,17,41,101,1,3,7,17,41,101],"activation":[{"type":"LeakyReLU","negative_slope":0.01},{"type":"Leaky)"
    R"(ReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negativ)"
    R"(e_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01})"
    R"(,{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"Leak)"
    R"(yReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negati)"
    R"(ve_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01)"
    R"(},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"Lea)"
    R"(kyReLU","negative_slope":0.01},{"type":"LeakyReLU","negative_slope":0.01},{"type":"LeakyReLU","negat)"
    R"(ive_slope":0.01}],"bottleneck":3,"head1x1":{"active":false,"out_channels":1,"groups":1},"layer1x1":{)"
    R"("active":true,"groups":1},"groups_input":1,"groups_input_mixin":1,"conv_pre_film":{"active":false,"s)"
    R"(hift":true,"groups":1},"conv_post_film":{"active":false,"shift":true,"groups":1},"input_mixin_pre_fi)"
    R"(lm":{"active":false,"shift":true,"groups":1},"input_mixin_post_film":{"active":false,"shift":true,"g)"
    R"(roups":1},"activation_pre_film":{"active":false,"shift":true,"groups":1},"activation_post_film":{"ac)"
    R"(tive":false,"shift":true,"groups":1},"layer1x1_post_film":{"active":false,"shift":true,"groups":1},")"
    R"(head1x1_post_film":{"active":false,"shift":true,"groups":1},"gating_mode":["none","none","none","non)"
    R"(e","none","none","none","none","none","none","none","none","none","none","none","none","none","none")"
    R"(],"secondary_activation":[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null)"
    R"(,null,null,null],"slimmable":null}],"head":null,"head_scale":0.01})";

// The template argument must agree with kDazAmpWeightCount: arrays of different sizes do not
// convert, so a mismatch stops the build. constinit also demands that the whole stream be computed
// at compile time, leaving no start-up order to mind.
constinit const std::array<float, kDazAmpWeightCount> kDazAmpWeights = MakeWeights<11>(kAmpDesign);
// Eighteen layers give 3 + 1296 + 50 = 1349 floats, which the declared count has to equal.
constinit const std::array<float, kDazHeadWeightCount> kDazHeadDefaultWeights = MakeWeights<18>(kHeadDesign);
