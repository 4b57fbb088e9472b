// Convolution layers on the shapes of the instrument's models: 3 channels,
// kernels 6 and 15, 64-frame blocks.
#include "fxcore/nam/layers/conv1d.h"
#include "fxcore/nam/layers/conv1x1.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Times process() of the two convolution layers with Google Benchmark. Each benchmark draws
// weights and one 64-frame input from a generator with a fixed seed, gives the layer its weights
// and buffer size, and only then enters the timed loop. The same input block is processed over and
// over, and the item count is set in frames, so the reported rate is frames per second.
std::vector<float> Random(std::size_t n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = dist(gen);
    }
    return v;
}

// Args: channels, kernel size, dilation.
void BM_Conv1D(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int kernel = static_cast<int>(state.range(1));
    const int dilation = static_cast<int>(state.range(2));
    nam::Conv1D conv;
    // One weight per input, output and tap, plus one bias per output: 3 channels with kernel 6
    // take 3 * 3 * 6 + 3 = 57.
    const std::vector<float> w = Random(static_cast<std::size_t>(channels) * channels * kernel + channels);
    nam::WeightReader reader(w);
    conv.set_size_and_weights(channels, channels, kernel, dilation, true, 1, reader);
    conv.set_max_buffer_size(64);
    const std::vector<float> samples = Random(static_cast<std::size_t>(channels) * 64);
    // Copied into an owning matrix before the loop, one frame per column, so the copy is not
    // timed.
    const Eigen::MatrixXf x = Eigen::Map<const Eigen::MatrixXf>(samples.data(), channels, 64);
    for (auto _ : state) {
        conv.process(x, 64);
        // Without these two calls the optimiser could drop a result that nothing reads.
        benchmark::DoNotOptimize(conv.get_output().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
// The same kernel at a short and a long dilation does equal arithmetic over a different memory
// span: kernel 15 at dilation 64 reaches 14 * 64 = 896 frames back.
BENCHMARK(BM_Conv1D)
    ->ArgNames({"ch", "k", "d"})
    ->Args({3, 6, 1})
    ->Args({3, 6, 32})
    ->Args({3, 15, 1})
    ->Args({3, 15, 64})
    ->Args({8, 6, 8});

// Args: input channels, output channels.
void BM_Conv1x1(benchmark::State& state)
{
    const int in = static_cast<int>(state.range(0));
    const int out = static_cast<int>(state.range(1));
    nam::Conv1x1 conv(in, out, true, 1);
    const std::vector<float> w = Random(static_cast<std::size_t>(in) * out + out);
    nam::WeightReader reader(w);
    conv.set_weights(reader);
    conv.set_max_buffer_size(64);
    const std::vector<float> samples = Random(static_cast<std::size_t>(in) * 64);
    const Eigen::MatrixXf x = Eigen::Map<const Eigen::MatrixXf>(samples.data(), in, 64);
    for (auto _ : state) {
        conv.process(x, 64);
        benchmark::DoNotOptimize(conv.get_output().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Conv1x1)->ArgNames({"in", "out"})->Args({3, 3})->Args({1, 3})->Args({3, 1})->Args({8, 8});

} // namespace

BENCHMARK_MAIN();
