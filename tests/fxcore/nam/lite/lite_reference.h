#pragma once
// The Lite model beside the A2 fast model (the reference) on the same weights,
// and a runner that feeds both the same blocks.
#include "fxcore/nam/a2/a2_test_util.h"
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

// The blocks RunAgainstReference feeds: block blk has lengths[blk % size]
// frames of RandomVector(n, seed + blk, 0.8).
inline std::vector<float> BlockInput(const std::vector<int>& lengths, int blk, std::uint32_t seed)
{
    return namtest::RandomVector(lengths[blk % lengths.size()], seed + blk, 0.8f);
}

// Runs `blocks` blocks through the Lite model; method(b) chooses the method of
// block b, and reference(b, in, out) writes what block b must give. Returns the
// first block that differs, or -1.
inline int RunAgainst(Pair& p, int blocks, const std::vector<int>& lengths,
                      const std::function<std::uint32_t(int)>& method, std::uint32_t seed,
                      const std::function<void(int, const std::vector<float>&, std::vector<float>&)>& reference)
{
    std::vector<float> in, a, b;
    for (int blk = 0; blk < blocks; ++blk) {
        in = BlockInput(lengths, blk, seed);
        const int n = static_cast<int>(in.size());
        a.assign(n, 1.0f);
        b.assign(n, 2.0f);
        nam_lite_fast::lite_set_method(method(blk));
        float* ip = in.data();
        float* op = a.data();
        p.lite->process(&ip, &op, n);
        reference(blk, in, b);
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

// Runs `blocks` blocks through both models; lengths cycle, and method(b)
// chooses the method of block b. Returns the first block that differs, or -1.
inline int RunAgainstReference(Pair& p, int blocks, const std::vector<int>& lengths,
                               const std::function<std::uint32_t(int)>& method, std::uint32_t seed = 77)
{
    return RunAgainst(p, blocks, lengths, method, seed,
                      [&](int, const std::vector<float>& in, std::vector<float>& out) {
                          a2test::kFamilies[0].portable(p.reference.get(), in.data(), out.data(),
                                                        static_cast<int>(in.size()));
                      });
}

// The reference's output of those blocks, computed once for several fresh
// Lite models on the same weights (each run then costs only the Lite model).
struct ReferenceRun
{
    std::vector<int> lengths;
    std::uint32_t seed = 77;
    std::vector<std::vector<float>> out;
};

inline ReferenceRun RecordReference(Pair& p, int blocks, const std::vector<int>& lengths, std::uint32_t seed = 77)
{
    ReferenceRun run{lengths, seed, {}};
    for (int blk = 0; blk < blocks; ++blk) {
        const std::vector<float> in = BlockInput(lengths, blk, seed);
        std::vector<float>& out = run.out.emplace_back(in.size(), 2.0f);
        a2test::kFamilies[0].portable(p.reference.get(), in.data(), out.data(), static_cast<int>(in.size()));
    }
    return run;
}

// A fresh pair's Lite model against a recorded reference run.
inline int RunAgainstReference(Pair& p, const ReferenceRun& run, const std::function<std::uint32_t(int)>& method)
{
    return RunAgainst(p, static_cast<int>(run.out.size()), run.lengths, method, run.seed,
                      [&](int blk, const std::vector<float>&, std::vector<float>& out) { out = run.out[blk]; });
}

} // namespace litetest
