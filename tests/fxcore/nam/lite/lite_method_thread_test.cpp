// Two threads that ask for the DC ZVA flag at once read the register once.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_method.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nam_lite_fast {
namespace {

TEST(LiteMethodThreads, DcZvaRegisterReadOnce)
{
    for (int round = 0; round < 50; ++round) {
        testing::forget_dc_zva();
        const std::uint64_t before = arch::testing::dczid_reads();
        std::atomic<int> ready{0};
        bool a = false, b = false;
        auto ask = [&](bool* out) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            *out = lite_dc_zva_available();
        };
        std::thread t1(ask, &a), t2(ask, &b);
        t1.join();
        t2.join();
        EXPECT_EQ(a, b);
        EXPECT_EQ(arch::testing::dczid_reads() - before, 1u);
    }
}

} // namespace
} // namespace nam_lite_fast
