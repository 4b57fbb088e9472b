#pragma once
// The Lite model beside the A2 fast model (the reference) on the same weights,
// and a runner that feeds both the same blocks.
#include "fxcore/nam/a2_test_util.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/lite_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace litetest {

struct Pair
{
    std::unique_ptr<nam::DSP> lite;
    std::unique_ptr<nam::DSP> reference;
    nam_lite_fast::LiteModel& model() { return *nam_lite_fast::testing::model_of(lite.get()); }
};

inline Pair MakePair(std::uint32_t seed, int frames = 64)
{
    const a2test::Family& f = a2test::kFamilies[0];
    std::vector<float> w = a2test::Weights(f, seed);
    Pair p{nam_lite_fast::testing::make_model(w, 48000.0), a2test::Make(f, w, 3, frames)};
    p.lite->set_prewarm_on_reset(false);
    p.lite->reset(48000.0, frames);
    return p;
}

// Equal samples, +0 and -0 counted equal.
inline bool SameSample(float a, float b)
{
    return a == b || std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs `blocks` blocks through both models; lengths cycle, and method(b)
// chooses the method of block b. Returns the first block that differs, or -1.
inline int RunAgainstReference(Pair& p, int blocks, const std::vector<int>& lengths,
                               const std::function<std::uint32_t(int)>& method, std::uint32_t seed = 77)
{
    const a2test::Family& f = a2test::kFamilies[0];
    std::vector<float> in, a, b;
    for (int blk = 0; blk < blocks; ++blk) {
        const int n = lengths[blk % lengths.size()];
        in = namtest::RandomVector(n, seed + blk, 0.8f);
        a.assign(n, 1.0f);
        b.assign(n, 2.0f);
        nam_lite_fast::lite_set_method(method(blk));
        float* ip = in.data();
        float* op = a.data();
        p.lite->process(&ip, &op, n);
        f.portable(p.reference.get(), in.data(), b.data(), n);
        for (int i = 0; i < n; ++i) {
            if (!SameSample(a[i], b[i]) || std::isnan(a[i])) {
                ADD_FAILURE() << "block " << blk << " (method " << method(blk) << ", " << n << " frames) frame " << i
                              << ": " << a[i] << " vs " << b[i];
                return blk;
            }
        }
    }
    return -1;
}

} // namespace litetest
