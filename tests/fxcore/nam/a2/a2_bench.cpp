// One 64-frame block of the A2 models: vector path, portable path and the
// generic WaveNet built from the same configuration and weights. The period
// at 48 kHz is 1.333 ms; items/s counts frames. "fma_ratio" is the block's
// time (the fastest mean over batches of 16 blocks) over the time of its
// multiply-adds at the machine's FMA limit, measured in the same run.
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/a2/a2_fast_testing.h"
#include "fxcore/nam/layers/flush_to_zero.h"
#include "fxcore/nam/wavenet/wavenet_config.h"

#include "a2_test_util.h"
#include "support/fma_limit.h"

#include <benchmark/benchmark.h>


namespace {

enum Path
{
    kVector,
    kPortable,
    kGeneric
};

void BM_A2Block(benchmark::State& state)
{
    const a2test::Family& f = a2test::kFamilies[state.range(0)];
    const Path path = static_cast<Path>(state.range(1));
    nam::enable_flush_to_zero();
    const std::vector<float> w = a2test::Weights(f, 3);
    std::unique_ptr<nam::DSP> model;
    if (path == kGeneric) {
        model = nam::wavenet::WaveNetConfig::from_json(a2test::Config(f), 48000.0).create(w, 48000.0);
        model->set_prewarm_on_reset(false);
        model->reset(48000.0, 64);
    } else {
        model = a2test::Make(f, w);
    }
    std::vector<float> in = namtest::RandomVector(64, 4), out(64);
    float* ip = in.data();
    float* op = out.data();
    const double perMac = FmaLimit_SecondsPerMac();
    FmaLimitTimer timer;
    for (auto _ : state) {
        if (path == kPortable) {
            f.portable(model.get(), ip, op, 64);
        } else {
            model->process(&ip, &op, 64);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        timer.Tick();
    }
    const double block = timer.Fastest();
    state.counters["fma_ratio"] = block / (double(FmaLimit_A2BlockMacs(f.layer_count, f.kernel_sizes)) * perMac);
    state.SetItemsProcessed(state.iterations() * 64);
    state.SetLabel(std::string(f.name) + (path == kVector ? " vector" : path == kPortable ? " portable" : " generic"));
}

BENCHMARK(BM_A2Block)->ArgsProduct({{0, 1, 2}, {kVector, kPortable, kGeneric}});

} // namespace

BENCHMARK_MAIN();
