// Linear direct against FFT around the switch point; LSTM per 64-frame block.
#include "fxcore/nam/layers/linear.h"
#include "fxcore/nam/layers/lstm.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Times 64-frame mono blocks at 48 kHz through models built from random weights. Random always
// starts from the same seed, so repeated runs measure the same numbers. Each benchmark builds its
// model first, then RunBlocks resets it and times process alone, reporting frames per second.
std::vector<float> Random(std::size_t n, float scale)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(gen);
    }
    return v;
}

void RunBlocks(benchmark::State& state, nam::DSP& model)
{
    model.set_prewarm_on_reset(false);
    model.reset(48000.0, 64);
    std::vector<float> in = Random(64, 1.0f), out(64);
    float* in_ptr = in.data();
    float* out_ptr = out.data();
    for (auto _ : state) {
        model.process(&in_ptr, &out_ptr, 64);
        benchmark::DoNotOptimize(out.data());
    }
    // One item is one frame, so items per second over 48000 gives the multiple of real time: 4.8
    // million is 100 times.
    state.SetItemsProcessed(state.iterations() * 64);
}

void BM_LinearDirect(benchmark::State& state)
{
    const int rf = static_cast<int>(state.range(0));
    nam::Linear model(1, 1, rf, false, Random(rf, 0.1f), nam::linear::Implementation::Direct, 48000.0);
    RunBlocks(state, model);
}

void BM_LinearFft(benchmark::State& state)
{
    const int rf = static_cast<int>(state.range(0));
    nam::Linear model(1, 1, rf, false, Random(rf, 0.1f), nam::linear::Implementation::Fft, 48000.0);
    RunBlocks(state, model);
}

void BM_Lstm(benchmark::State& state)
{
    const int h = static_cast<int>(state.range(0));
    const int layers = static_cast<int>(state.range(1));
    std::size_t count = h + 1;
    for (int l = 0; l < layers; ++l) {
        const int i = l == 0 ? 1 : h;
        // The total must match what the model reads: one 16-unit layer gives 17 + 4 x 16 x 17 + 96
        // = 1201. Later layers take h inputs instead of 1.
        count += 4 * h * (i + h) + 6 * h;
    }
    nam::lstm::LSTM model(1, 1, layers, 1, h, Random(count, 0.2f), 48000.0);
    RunBlocks(state, model);
}

BENCHMARK(BM_LinearDirect)->Arg(128)->Arg(256)->Arg(257)->Arg(512)->Arg(1024)->Arg(4096);
BENCHMARK(BM_LinearFft)->Arg(128)->Arg(256)->Arg(257)->Arg(512)->Arg(1024)->Arg(4096);
BENCHMARK(BM_Lstm)->Args({16, 1})->Args({24, 1})->Args({32, 2});

} // namespace

BENCHMARK_MAIN();
