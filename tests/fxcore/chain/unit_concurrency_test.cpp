// The period loop keeps running while another thread changes types, moves
// units and edits parameters: no step beyond what the fades allow, no NaN,
// no deadlock.
#include "fxcore/chain/edit/chain_edit.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/core/audio/engine/routing.h"
#include "unit_rig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {
// The loop whose periods the editing thread's sleeps follow, and that thread.
std::atomic<const unit_rig::PeriodLoop*> s_Loop{nullptr};
std::atomic<std::thread::id> s_Editor;
}  // namespace

// The engine's waits for the audio (a parked unit, a fade) sleep between looks
// at it, with usleep or on the clock seam (Clock_SleepMs). Linked with
// --wrap for both: on the editing thread, while the loop runs, a sleep lasts
// the loop's periods for that time (at least one) instead, so those waits
// count periods of audio however late a busy machine runs the loop's thread.
extern "C" int __real_usleep(useconds_t us);
extern "C" void __real__Z13Clock_SleepMsl(int64_t ms);

namespace {
// Whether this thread's sleep of us lasted loop periods instead.
bool SleptInPeriods(uint64_t us)
{
    // the editor's thread first: only it may ask the loop whether it runs
    if (std::this_thread::get_id() != s_Editor.load() || !s_Loop.load() || !s_Loop.load()->Running())
        return false;
    const uint32_t periods = std::max<uint32_t>(1, static_cast<uint32_t>(us / 1333));  // 64 frames at 48 kHz
    s_Loop.load()->AwaitPeriods(Routing_PeriodCount(), periods, [] { __real_usleep(20); });
    return true;
}
}  // namespace

extern "C" int __wrap_usleep(useconds_t us)
{
    return SleptInPeriods(us) ? 0 : __real_usleep(us);
}

extern "C" void __wrap__Z13Clock_SleepMsl(int64_t ms)
{
    if (ms <= 0 || !SleptInPeriods(static_cast<uint64_t>(ms) * 1000u))
        __real__Z13Clock_SleepMsl(ms);
}

namespace {

using namespace unit_rig;

class UnitConcurrencyTest : public UnitRigTest {
protected:
    void SetUp() override
    {
        UnitRigTest::SetUp();
        s_Editor = std::this_thread::get_id();
        s_Loop = &loop_;
    }
    void TearDown() override
    {
        s_Loop = nullptr;
        UnitRigTest::TearDown();
    }
    void Restart(Watch* w)
    {
        loop_.Stop();
        loop_.onPeriod = [w](const int32_t* left) { w->Period(left); };
        loop_.Start(true);
    }
};

TEST_F(UnitConcurrencyTest, EditsWhileAudioRuns)
{
    Watch w;
    Restart(&w);
    WaitPeriods(w, 100);
    w.Reset(0);
    WaitPeriods(w, 400);  // 50 Hz: over twenty cycles
    const double natural = w.maxStep.load();
    const double peak = w.peak.load();
    ASSERT_GT(peak, 0.001);
    ASSERT_LT(natural, peak * 0.02);

    const uint32_t kTypes[] = {0, kTypeSend, kTypeReturn, kTypeFxLoop, kTypeSplitter, kTypeMixer,
                               kTypeLineSelector, kIr1, kDaz1, kDaz2};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    w.Reset(0);
    uint32_t changed = 0, moved = 0;
    for (int i = 0; i < 60; ++i) {
        switch (next(4)) {
        case 0:
        case 1: {
            const uint32_t u = next(10), t = kTypes[next(10)];
            TypeChange(u, t);
            changed += Type(u) == t && t != 0;
            break;
        }
        case 2:
            moved += ChainEdit(next(14), next(14)) < 2;
            break;
        default: {
            const uint32_t u = next(10);
            const uint32_t n = DllSystem_GetPrmInfoNum(u);
            if (n > 0) {
                const uint32_t idx = next(n);
                // Phase switches flip; levels stay between 40 and 80.
                const uint32_t rec = ParametrEdit_UiToPrmIndex(u, idx);
                ParametrEdit_SetValue(u, idx, DllSystem_GetPrmMax(u, rec) == 1 ? next(2) : 40 + next(41));
            }
            break;
        }
        }
    }
    WaitPeriods(w, 50);
    loop_.Stop();

    // Path A and path B can add up (mixer) and the gates move by 1/240 per sample.
    const double allowed = 3.0 * natural + 3.0 * peak / 240.0;
    EXPECT_EQ(w.nonFinite.load(), 0u);
    EXPECT_LE(w.maxStep.load(), allowed) << "natural " << natural << " peak " << peak;
    EXPECT_GT(changed, 10u);
    EXPECT_GT(moved, 5u);
    std::printf("types installed %u, moves %u, largest step %g (natural %g, allowed %g)\n", changed, moved,
                w.maxStep.load(), natural, allowed);
}

// An unfaded switch in the same setting is caught: the check above is not blind.
TEST_F(UnitConcurrencyTest, AnAbruptSwitchWouldBeSeen)
{
    Watch w;
    Restart(&w);
    WaitPeriods(w, 100);
    w.Reset(0);
    WaitPeriods(w, 400);
    const double natural = w.maxStep.load();
    const double peak = w.peak.load();
    w.Reset(0);
    for (int i = 0; i < 20; ++i) {
        Engine_SetUnitProcess(4, Engine_Silence);
        WaitPeriods(w, 3);
        Engine_SetUnitProcess(4, Engine_DoNothing);
        WaitPeriods(w, 3);
    }
    loop_.Stop();
    EXPECT_GT(w.maxStep.load(), 3.0 * natural + 3.0 * peak / 240.0);
}

}  // namespace
