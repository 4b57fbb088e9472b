// Block processing of the A2 models allocates nothing once they are sized,
// on the vector path and on the portable path alike.
#include "a2_test_util.h"
#include "tests/fxcore/nam/alloc_hook.h"

#include <gtest/gtest.h>

namespace {

TEST(A2NoAlloc, SizedModelsProcessWithoutAllocating)
{
    for (const a2test::Family& f : a2test::kFamilies) {
        for (int ch : {3, 8}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(ch));
            auto model = a2test::Make(f, a2test::Weights(f, 1, ch, 0.1f), ch);
            std::vector<float> in = namtest::RandomVector(64, 2), out(64);
            float* ip = in.data();
            float* op = out.data();
            namtest::AllocHook_Arm();
            for (int n : {64, 8, 7, 1, 56, 64, 3}) {
                model->process(&ip, &op, n);
            }
            EXPECT_EQ(namtest::AllocHook_Disarm(), 0u);
        }
    }
}

} // namespace
