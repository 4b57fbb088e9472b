// The engines before their build: nothing runs, loads report "not built",
// and the NAM path and level records already work. (No case here builds.)
#include "engine_test_util.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "fxcore/nam/engines/nam_engine.h"

#include <gtest/gtest.h>

using engine_test::Captured;

namespace {

// Calls the three engines with no build before them: loads must fail with a log line, and the
// process calls must leave the output at its 7.0 fill. The second test goes through the pool
// instead: it allocates a unit, requests a path for that unit's instance, and expects apply to end
// in the same log line.
TEST(EnginesBeforeBuild, LoadsReportNotBuiltAndProcessDoesNothing)
{
    std::vector<float> in(64, 0.5f), out(64, 7.0f);
    EXPECT_EQ(Captured([&] {
                  EXPECT_EQ(NamEngine_LoadWeights(0, "/x.knam"), -1);
                  EXPECT_EQ(DazAmpEngine_LoadWeights(-2, "/x.kdna"), -1);
                  EXPECT_EQ(DazHeadEngine_LoadWeights(1, "/x.kdna"), -1);
                  NamEngine_Process(0, in.data(), out.data(), 64);
                  DazAmpEngine_Process(0, in.data(), out.data(), 64);
                  DazHeadEngine_Process(-2, in.data(), out.data(), 64);
                  NamEngine_Prewarm(0);
                  DazAmpEngine_Prewarm(0);
                  DazHeadEngine_Prewarm(0);
              }),
              "[NamEngine] inst=0 が未構築\n[DazAmpEngine] inst=-2 が未構築\n[DazHeadEngine] inst=1 が未構築\n");
    EXPECT_EQ(out, std::vector<float>(64, 7.0f));
}

TEST(EnginesBeforeBuild, ApplyClearsTheLoadedPathAndRetries)
{
    DazPool_Init();
    ASSERT_EQ(DazPool_Alloc(3), 0);
    NamEngine_SetRequestedPath(0, "/usr/local/R382/nam_data/a.knam");
    NamEngine_SetLevel(0, 0.25f);
    EXPECT_EQ(NamEngine_GetLevel(0), 0.25f);
    // A second identical line shows that a failed apply does not count as loaded; otherwise the
    // unchanged request would be skipped without a message.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_ApplyUnit(3), -1); }), "[NamEngine] inst=0 が未構築\n");
}

}  // namespace
