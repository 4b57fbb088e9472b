// The prewarm default belongs to the thread that builds a model.
#include "fxcore/nam/model/dsp.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PrewarmDefault, IsPerThread)
{
    nam::PrewarmDefaultScope scope(false);
    bool other_thread = false;
    std::thread([&other_thread] { other_thread = nam::DSP(1, 1, 48000.0).get_prewarm_on_reset(); }).join();
    EXPECT_TRUE(other_thread);
    EXPECT_FALSE(nam::DSP(1, 1, 48000.0).get_prewarm_on_reset());
}

} // namespace
