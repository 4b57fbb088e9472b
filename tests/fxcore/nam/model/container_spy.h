/*
 * SpyModel raises one flag during process and another during reset, and each of the two looks at
 * the other's flag on entry and adds to overlaps if it is up. The flags and the count are atomic
 * because the calls come from different threads. The vectors are not, so read them once the
 * threads that fill them are done.
 */
#pragma once
// A submodel that records what its container asks of it and multiplies its
// input by its own factor, so the output tells which submodel ran.
#include "fxcore/nam/model/dsp.h"

#include <atomic>
#include <vector>

namespace namtest {

class SpyModel : public nam::DSP
{
public:
    SpyModel(float factor_value, double rate) : nam::DSP(1, 1, rate), factor(factor_value) {}

    void process(float** input, float** output, int num_frames) override
    {
        if (resetting.load()) {
            overlaps.fetch_add(1);
        }
        processing.store(true);
        for (int i = 0; i < num_frames; ++i) {
            output[0][i] = factor * input[0][i];
        }
        processing.store(false);
    }
    // A fixed number that a test can recognise when the container passes it on.
    int prewarm_samples() override { return 10; }
    void reset(double sample_rate, int size) override
    {
        resetting.store(true);
        if (processing.load()) {
            overlaps.fetch_add(1);
        }
        resets.push_back({sample_rate, size});
        // The base class still does its work after the call is noted, so the spy behaves as a
        // normal submodel.
        nam::DSP::reset(sample_rate, size);
        resetting.store(false);
    }
    void set_max_buffer_size(int size) override
    {
        sizes.push_back(size);
        nam::DSP::set_max_buffer_size(size);
    }
    int get_max_buffer_size() const { return max_buffer_size; }

    struct Reset
    {
        double rate;
        int size;
    };
    const float factor;
    std::vector<Reset> resets;
    std::vector<int> sizes;
    std::atomic<bool> processing{false};
    std::atomic<bool> resetting{false};
    std::atomic<int> overlaps{0};
};

} // namespace namtest
