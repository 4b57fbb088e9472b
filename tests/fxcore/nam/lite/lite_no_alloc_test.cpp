// Block processing of a sized Lite model allocates nothing, measurement on.
#include "fxcore/nam/alloc_hook.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/lite_model.h"
#include "fxcore/nam/lite/namprof.h"
#include "fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

namespace nam_lite_fast {
namespace {

TEST(LiteNoAlloc, ProcessWithMeasurementOn)
{
    auto model = testing::make_model(namtest::RandomVector(1871, 1, 0.2f), 48000.0);
    model->set_max_buffer_size(64);
    std::vector<float> in = namtest::RandomVector(64, 2), out(64);
    float* ip = in.data();
    float* op = out.data();
    namprof_set(true, false);
    // The model, its buffers and both vectors must exist before the hook is armed, since their
    // allocations would be counted.
    namtest::AllocHook_Arm();
    // Method 1 comes back after 4, and 16 and 15 after 22, so the work of switching back, such as
    // rebuilding stale mirrors, is covered too.
    for (std::uint32_t method : {0u, 1u, 2u, 3u, 4u, 1u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u,
                                 17u, 18u, 19u, 20u, 21u, 22u, 16u, 15u}) {
        lite_set_method(method);
        // No length exceeds the 64 frames the model was sized for.
        for (int n : {64, 8, 7, 1, 0, 56, 64, 3}) {
            model->process(&ip, &op, n);
        }
    }
    EXPECT_EQ(namtest::AllocHook_Disarm(), 0u);
    namprof_set(false, false);
}

} // namespace
} // namespace nam_lite_fast
