// A size thread and a process thread on one slimmable WaveNet (run under TSan).
#include "fxcore/nam/wavenet/slimmable_wavenet.h"
#include "tests/fxcore/nam/nam_test_util.h"
#include "tests/fxcore/nam/wavenet/slimmable_wavenet_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs process and select_size on one slimmable model from two threads at once, then checks that
// the last requested size wins. One thread keeps feeding a constant block while the other cycles
// through the sizes. After both are joined, one more block lets a model that is still staged take
// over.
TEST(SlimmableWavenetThreads, SizeAndProcessThreadsEndOnTheLastRequest)
{
    const auto config = slimtest::Config({slimtest::Array(1, 4, 1, slimtest::Slim({1, 2, 3, 4}))});
    auto cfg = nam::wavenet::make_config(config, 48000.0);
    auto dsp = cfg->create(namtest::RandomVector(slimtest::WeightCount(config), 21, 0.5f), 48000.0);
    auto& model = dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet&>(*dsp);
    model.set_prewarm_on_reset(false);
    model.reset(48000.0, 32);

    const double sizes[] = {0.0, 0.3, 0.6, 0.9, 0.3, 0.0, 1.0, 0.55};
    std::atomic<bool> done{false};
    std::thread processor([&] {
        std::vector<float> in(32, 0.1f), out(32);
        float* ip = in.data();
        float* op = out.data();
        while (!done.load()) {
            model.process(&ip, &op, 32);
        }
    });
    std::thread sizer([&] {
        for (int round = 0; round < 40; ++round) {
            for (double s : sizes) {
                model.select_size(s);
            }
        }
        done.store(true);
    });
    sizer.join();
    processor.join();

    std::vector<float> in(32, 0.1f), out(32);
    float* ip = in.data();
    float* op = out.data();
    // The processor may have stopped before it picked up the final request, so this block does.
    // Size 0.55 on the list 1 to 4 gives index floor(2.2) = 2, hence 3 channels.
    model.process(&ip, &op, 32);
    EXPECT_EQ(model.get_active_channels(), model.channels_for_size(0.55));
}

} // namespace
