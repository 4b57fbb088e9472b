// Exit safety: the process exits while another thread keeps running blocks
// through every engine; the exit handlers must not free a model under it.
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "fxcore/nam/engines/nam_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void ExitWhileProcessing()
{
    DazAmpEngine_Build();
    DazHeadEngine_Build();
    NamEngine_Build();
    static std::atomic<int> blocks{0};
    new std::thread([] {
        std::vector<float> in(64, 0.25f), out(64);
        for (;;) {
            for (int inst : {0, 1, 2, -2}) {
                DazAmpEngine_Process(inst, in.data(), out.data(), 64);
                DazHeadEngine_Process(inst, in.data(), out.data(), 64);
                NamEngine_Process(inst, in.data(), out.data(), 64);
            }
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::exit(3);
}

TEST(EngineExit, ModelsOutliveCallsStillRunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 3; ++round)
        EXPECT_EXIT(ExitWhileProcessing(), testing::ExitedWithCode(3), "");
}

}  // namespace
