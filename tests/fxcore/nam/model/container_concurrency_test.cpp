// Switching a container's size while another thread runs audio through it.
#include "fxcore/nam/model/container.h"

#include "container_spy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using nam::container::ContainerModel;
using nam::container::Submodel;
using namtest::SpyModel;

// One thread processes blocks without pause while the main thread switches sizes 20000 times. The
// spies count each meeting of a reset with a running process call, and their factors 1, 2 and 3
// show in the output which one ran.
TEST(ContainerConcurrency, SwitchingNeverResetsTheRunningSubmodel)
{
    std::vector<Submodel> submodels;
    std::vector<SpyModel*> spies;
    for (int i = 0; i < 3; ++i) {
        auto spy = std::make_unique<SpyModel>(static_cast<float>(i + 1), 48000.0);
        spies.push_back(spy.get());
        submodels.push_back({(i + 1) / 3.0, std::move(spy)});
    }
    ContainerModel container(std::move(submodels), 48000.0);
    container.set_prewarm_on_reset(false);
    container.reset(48000.0, 64);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<int> bad_output{0};
    std::thread audio([&] {
        std::vector<float> in(64, 1.0f), out(64);
        float* in_ptr = in.data();
        float* out_ptr = out.data();
        while (!stop.load()) {
            container.process(&in_ptr, &out_ptr, 64);
            const float first = out[0];
            for (float v : out) {
                // The input is 1.0, so a clean block holds one factor throughout; mixed values
                // would mean a switch within the block.
                if (v != first || (v != 1.0f && v != 2.0f && v != 3.0f)) {
                    bad_output.fetch_add(1);
                }
            }
            blocks.fetch_add(1);
        }
    });
    // With bounds 1/3, 2/3 and 1 these pick 0, 1, 2, 1, 0, 2, so every call is a real switch.
    const double values[] = {0.1, 0.5, 0.9, 0.4, 0.0, 0.7};
    for (int i = 0; i < 20000; ++i) {
        container.select_size(values[i % 6]);
    }
    // The switching may finish before the audio thread has done much.
    while (blocks.load() < 100) {
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();

    EXPECT_EQ(bad_output.load(), 0);
    for (SpyModel* spy : spies) {
        EXPECT_EQ(spy->overlaps.load(), 0);
        EXPECT_FALSE(spy->resets.empty());
    }
}

} // namespace
