#pragma once
// A Lite model of random weights for tests that reach into its records.
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_model.h"

#include "fxcore/nam/nam_test_util.h"

#include <memory>

namespace litetest {

struct Model
{
    std::unique_ptr<nam::DSP> owner;
    nam_lite_fast::LiteModel& m;
    Model(unsigned seed, int frames, float scale = 0.3f)
        : owner(nam_lite_fast::create_model(namtest::RandomVector(1871, seed, scale), 48000.0)),
          m(*nam_lite_fast::testing::model_of(owner.get()))
    {
        owner->set_max_buffer_size(frames);
    }
};

} // namespace litetest
