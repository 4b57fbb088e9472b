// Type changes under a running audio loop while the tuner service thread
// walks the units: every install closes the old package first.
#include "fxcore/chain/tuner_service.h"
#include "fxcore/chain/module/unit_walk.h"
#include "unit_rig.h"

namespace {

using unit_rig::UnitRigTest;

TEST_F(UnitRigTest, TypeChangesAgainstTheTunerServiceThread)
{
    Tuner_Start();
    const uint32_t kTypes[] = {0, kTypeSplitter, kTypeMixer, kTypeLineSelector, kTypeSend, kTypeReturn, kTypeFxLoop};
    uint32_t seed = 777;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const uint32_t walks = UnitWalk_Count();
    uint32_t changed = 0;
    for (int i = 0; i < 80; ++i) {
        const uint32_t u = next(14), t = kTypes[next(7)];
        TypeChange(u, t);
        changed += Type(u) == t;
        if (i % 8 == 0)
            usleep(2500);  // let the thread run a few cycles
    }
    TunerService_Stop();
    EXPECT_GT(changed, 20u);
    EXPECT_GT(UnitWalk_Count(), walks) << "the thread walked the units meanwhile";
    EXPECT_EQ(UnitWalk_Count() % 2, 0u);
}

}  // namespace
