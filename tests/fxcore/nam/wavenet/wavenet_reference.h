/*
 * Computes the expected output in two passes. First one cursor is handed by reference through the
 * read calls of arrays, layers, convolutions and FiLM blocks, so the order of those calls is the
 * weight layout, and moving one shifts the weights read after it. Then the run and apply calls
 * evaluate matrices with a row per channel and a column per frame, passing a residual signal from
 * layer to layer and summing the head contributions beside it. Shapes are set while reading, so a
 * part must be read before it is applied. Frames before the first count as zero.
 */
#pragma once
// A direct double-precision WaveNet over whole signals, reading the flat
// weight list in its documented order; the test's independent reference.
#include "fxcore/nam/wavenet/wavenet_params.h"

#include <Eigen/Dense>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace wntest {

using Mat = Eigen::MatrixXd;
using nam::activations::ActivationType;
using nam::wavenet::FiLMParams;
using nam::wavenet::GatingMode;
using nam::wavenet::LayerArrayParams;

// Holds a reference, so the weight vector must outlive the cursor. Reading past the end throws
// instead of yielding a value, which turns a layout that is too long into a clear failure.
struct Cursor
{
    const std::vector<float>& w;
    std::size_t pos = 0;
    double next()
    {
        if (pos >= w.size()) {
            throw std::runtime_error("reference ran out of weights");
        }
        return w[pos++];
    }
};

inline double Act(ActivationType t, double x)
{
    switch (t) {
    case ActivationType::Tanh:
        return std::tanh(x);
    case ActivationType::Sigmoid:
        return 1.0 / (1.0 + std::exp(-x));
    case ActivationType::ReLU:
        return x > 0 ? x : 0;
    case ActivationType::LeakyReLU:
        // The slope is fixed here because only the activation type is passed in; a configuration
        // with another slope would not match. For example, -2 gives -0.02.
        return x > 0 ? x : 0.01 * x;
    default:
        throw std::runtime_error("reference: activation not covered");
    }
}

inline Mat ActAll(ActivationType t, const Mat& m)
{
    return m.unaryExpr([t](double x) { return Act(t, x); });
}

// Dilated causal conv, weights [out][in][tap] then bias; groups 1.
struct RefConv
{
    int in = 0, out = 0, k = 1, d = 1;
    bool bias = false;
    std::vector<Mat> taps; // taps[k](o, i)
    Eigen::VectorXd b;
    void read(Cursor& c, int in_, int out_, int k_, int d_, bool bias_)
    {
        in = in_, out = out_, k = k_, d = d_, bias = bias_;
        taps.assign(static_cast<std::size_t>(k), Mat::Zero(out, in));
        for (int o = 0; o < out; ++o)
            for (int i = 0; i < in; ++i)
                for (int t = 0; t < k; ++t)
                    taps[static_cast<std::size_t>(t)](o, i) = c.next();
        // Zeroed even without a bias, since apply starts each frame's sum from this vector.
        b = Eigen::VectorXd::Zero(out);
        if (bias)
            for (int o = 0; o < out; ++o)
                b(o) = c.next();
    }
    Mat apply(const Mat& x) const
    {
        const long T = x.cols();
        Mat y(out, T);
        for (long t = 0; t < T; ++t) {
            Eigen::VectorXd acc = b;
            for (int j = 0; j < k; ++j) {
                // Tap 0 reaches furthest back and the last tap reads the current frame. With k = 3
                // and d = 2, frame 5 reads frames 1, 3 and 5; at frame 3 the first source is -1
                // and is skipped, which equals a zero history.
                const long src = t - static_cast<long>(k - 1 - j) * d;
                if (src >= 0)
                    acc += taps[static_cast<std::size_t>(j)] * x.col(src);
            }
            y.col(t) = acc;
        }
        return y;
    }
};

// Scales a signal per channel and frame, and optionally shifts it, by values computed from the
// condition. An inactive block consumes no weights and leaves its convolution unread, so callers
// test the on flag before applying it.
struct RefFiLM
{
    bool on = false, shift = false;
    int C = 0;
    RefConv conv;
    void read(Cursor& c, const FiLMParams& p, int cond, int channels)
    {
        on = p.active;
        if (!on)
            return;
        shift = p.shift;
        C = channels;
        // With a shift the convolution yields twice the channels: for C = 3, rows 0 to 2 are the
        // scale and rows 3 to 5 the shift.
        conv.read(c, cond, shift ? 2 * C : C, 1, 1, true);
    }
    Mat apply(const Mat& x, const Mat& q) const
    {
        const Mat p = conv.apply(q);
        Mat y = x.cwiseProduct(p.topRows(C));
        if (shift)
            y += p.middleRows(C, C);
        return y;
    }
};

struct RefLayer
{
    int ch, B, W, cond;
    GatingMode mode;
    ActivationType act, sec;
    RefConv conv, mixin, l1x1, h1x1;
    bool has_l1x1, has_h1x1;
    RefFiLM films[8];

    void read(Cursor& c, const LayerArrayParams& p, std::size_t l)
    {
        ch = p.channels, B = p.bottleneck, cond = p.condition_size;
        mode = p.gating_modes[l];
        // Both gating modes need two halves from the convolution and the mixin: the top B rows are
        // the signal and the next B rows drive the gate. B = 2 therefore gives W = 4.
        W = mode == GatingMode::none ? B : 2 * B;
        act = p.activation_configs[l].type;
        sec = p.secondary_activation_configs[l].type;
        has_l1x1 = p.layer1x1.active;
        has_h1x1 = p.head1x1.active;
        conv.read(c, ch, W, p.kernel_sizes[l], p.dilations[l], true);
        mixin.read(c, cond, W, 1, 1, false);
        if (has_l1x1)
            l1x1.read(c, B, ch, 1, 1, true);
        if (has_h1x1)
            h1x1.read(c, B, p.head1x1.out_channels, 1, 1, true);
        const FiLMParams* fp[8] = {&p.conv_pre_film,         &p.conv_post_film,       &p.input_mixin_pre_film,
                                   &p.input_mixin_post_film, &p.activation_pre_film,  &p.activation_post_film,
                                   &p.layer1x1_post_film,    &p.head1x1_post_film};
        // Channel count of the signal at each FiLM position, in the same order as the pointers
        // above; the two lists must stay aligned.
        const int rows[8] = {ch, W, cond, W, W, B, ch, p.head1x1.out_channels};
        for (int s = 0; s < 8; ++s) {
            // The last two positions follow the optional 1x1 convolutions. Without the convolution
            // no weights are read for its FiLM, even if that FiLM is marked active.
            if ((s == 6 && !has_l1x1) || (s == 7 && !has_h1x1))
                continue;
            films[s].read(c, *fp[s], cond, rows[s]);
        }
    }

    // Returns the residual output; head gets the head contribution.
    Mat run(const Mat& x, const Mat& q, Mat& head) const
    {
        Mat z = conv.apply(films[0].on ? films[0].apply(x, q) : x);
        if (films[1].on)
            z = films[1].apply(z, q);
        // At this position the condition is modulated by values computed from itself.
        Mat m = mixin.apply(films[2].on ? films[2].apply(q, q) : q);
        if (films[3].on)
            m = films[3].apply(m, q);
        Mat a = z + m;
        if (films[4].on)
            a = films[4].apply(a, q);
        Mat s;
        if (mode == GatingMode::none) {
            s = ActAll(act, a);
        } else if (mode == GatingMode::gated) {
            s = ActAll(act, a.topRows(B)).cwiseProduct(ActAll(sec, a.middleRows(B, B)));
        } else {
            const Mat g = ActAll(sec, a.middleRows(B, B));
            const Mat raw = a.topRows(B);
            // The gate mixes the activated and the raw signal. With Tanh, raw 2 and gate 0.25 this
            // is 0.25 * 0.964 + 0.75 * 2, about 1.741.
            s = g.cwiseProduct(ActAll(act, raw)) + (Mat::Ones(B, raw.cols()) - g).cwiseProduct(raw);
        }
        if (films[5].on)
            s = films[5].apply(s, q);
        Mat res = x;
        if (has_l1x1) {
            Mat l = l1x1.apply(s);
            if (films[6].on)
                l = films[6].apply(l, q);
            res = x + l;
        }
        if (has_h1x1) {
            head = h1x1.apply(s);
            if (films[7].on)
                head = films[7].apply(head, q);
        } else {
            // Without head1x1 the head contribution is the activated signal itself, with B rows.
            head = s;
        }
        return res;
    }
};

struct RefArray
{
    RefConv rechannel, head_rechannel;
    std::vector<RefLayer> layers;
    void read(Cursor& c, const LayerArrayParams& p)
    {
        rechannel.read(c, p.input_size, p.channels, 1, 1, false);
        layers.resize(p.dilations.size());
        for (std::size_t l = 0; l < layers.size(); ++l)
            layers[l].read(c, p, l);
        // Width of the summed head signal: the head1x1 output if active, otherwise the bottleneck.
        // The head output of a preceding array must have this many rows, because it is added to
        // the first layer's contribution.
        const int hac = p.head1x1.active ? p.head1x1.out_channels : p.bottleneck;
        head_rechannel.read(c, hac, p.head_size, p.head_kernel_size, p.head_dilation, p.head_bias);
    }
    // out_layers: last residual; returns head outputs.
    Mat run(const Mat& u, const Mat& q, const Mat* head_in, Mat& out_layers) const
    {
        Mat x = rechannel.apply(u);
        Mat acc;
        for (std::size_t l = 0; l < layers.size(); ++l) {
            Mat h;
            x = layers[l].run(x, q, h);
            if (l == 0)
                acc = head_in ? Mat(*head_in + h) : h;
            else
                acc += h;
        }
        out_layers = x;
        return head_rechannel.apply(acc);
    }
};

struct RefHead
{
    std::vector<RefConv> convs;
    ActivationType act;
};

// Whole model without a condition model: input rows = in_channels.
inline Mat ReferenceWaveNet(const std::vector<LayerArrayParams>& params, const std::vector<float>& weights,
                            const Mat& input, const std::optional<nam::wavenet::HeadConfig>& head = std::nullopt)
{
    Cursor c{weights};
    std::vector<RefArray> arrays(params.size());
    for (std::size_t a = 0; a < params.size(); ++a)
        arrays[a].read(c, params[a]);
    RefHead rh;
    if (head) {
        rh.act = head->activation.type;
        int in = head->in_channels;
        for (std::size_t j = 0; j < head->kernel_sizes.size(); ++j) {
            // The last convolution produces the output channels and earlier ones the inner width.
            // Kernel sizes {2, 3} with 3 inner channels and 1 output give first 3 rows, then 1.
            const int out = j + 1 == head->kernel_sizes.size() ? head->out_channels : head->channels;
            RefConv conv;
            conv.read(c, in, out, head->kernel_sizes[j], 1, true);
            rh.convs.push_back(conv);
            in = out;
        }
    }
    // The scale is the final weight, after the optional head, so a correct layout ends exactly
    // here.
    const double scale = c.next();
    if (c.pos != weights.size())
        throw std::runtime_error("reference: weights left over");
    Mat u = input, head_out, layer_out;
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        const Mat prev_head = head_out;
        // The raw input stays the condition for each array, while the signal passed on is the
        // previous array's residual.
        head_out = arrays[a].run(u, input, a == 0 ? nullptr : &prev_head, layer_out);
        u = layer_out;
    }
    // The scale comes before the post-stack head, and each head convolution is preceded by its
    // activation, so the last convolution's output is returned without one.
    Mat y = scale * head_out;
    for (const RefConv& conv : rh.convs)
        y = conv.apply(ActAll(rh.act, y));
    return y;
}

} // namespace wntest
