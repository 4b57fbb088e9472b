// All-bypass and tuner mode: the engine gains each sequence of switches
// leaves, the change notifications and the tuner poller.
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/base/notify.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/core/audio/tuner/tuner_poll.h"
#include "fxcore/core/audio/tuner/system_tuner.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/models/tuner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Atomic because the send is counted while the test thread waits on it in a loop. g_Changes has no
// such guard: the tests read it right after the switches, so OnChange has to run within the Mute_
// call that causes it.
std::atomic<int> g_Sends{0};
std::vector<uint32_t> g_Changes;

void OnChange(uint32_t on)
{
    g_Changes.push_back(on);
}

// The link's notification, counted here in its place: the test registers
// this table with the notifier.
void CountSend(const void*)
{
    ++g_Sends;
}
// Static, since Notify_Register is given its address and the table must outlive the registration
// that TearDown ends.
const NotifyTable kCounting = {.tunerResult = CountSend};

class MuteTunerTest : public testing::Test {
protected:
    // Also called by hand for each table row, so it must work from whatever state came before.
    void SetUp() override
    {
        Engine_Reset();  // smoothing off: every ramp lands at once
        FxHostTable_Fill();
        TunerMode_SetTool(Tuner_GetModeTool());  // as start-up does
        // Tuner mode and the bypass are put off before the list is emptied and OnChange is
        // installed, so changes left from an earlier test are not recorded.
        System_SetTunerMode(0);
        Mute_Clear();
        g_Changes.clear();
        Mute_SetChangeCallback(OnChange);
        Global_SetTunerOutput(1);
        Notify_Register(&kCounting);
    }
    // Undone in an order that matters: leaving tuner mode first ends the poller while its table is
    // still registered, and the callback goes before Mute_Clear so that this last change is not
    // reported.
    void TearDown() override
    {
        System_SetTunerMode(0);
        Mute_SetChangeCallback(nullptr);
        Mute_Clear();
        Notify_Register(nullptr);
    }
};

enum Op { kBypassOn, kBypassOff, kBypassClear, kTunerMute, kTunerBypass, kTunerOff, kReapply };

// One sequence and the state expected after its last step. The effect value also serves for the
// hard gate, and tunerOn for the routing flag.
struct Row {
    const char* name;
    std::vector<Op> ops;
    float effect, bypass;
    uint32_t muteOn, tunerOn;
    // The values reported over the whole sequence, in order; a switch that changes nothing adds no
    // entry.
    std::vector<uint32_t> changes;
};

void Apply(Op op)
{
    switch (op) {
    case kBypassOn: Mute_Set(1); break;
    case kBypassOff: Mute_Set(0); break;
    case kBypassClear: Mute_Clear(); break;
    // The output setting is made before the mode is entered, so entering already finds it: 1
    // silences both paths, 0 opens the bypass path.
    case kTunerMute: Global_SetTunerOutput(1); System_SetTunerMode(1); break;
    case kTunerBypass: Global_SetTunerOutput(0); System_SetTunerMode(1); break;
    case kTunerOff: System_SetTunerMode(0); break;
    case kReapply: System_ApplyTunerMute(); break;
    }
}

TEST_F(MuteTunerTest, StateTable)
{
    // Traced for "bypass, tuner mute, off": the bypass gives gains 0 and 1 and reports 1, tuner
    // mute takes both to 0, and leaving brings back 0 and 1. The list stays {1}, as tuner switches
    // report nothing.
    const Row rows[] = {
        {"nothing", {}, 1, 0, 0, 0, {}},
        {"bypass on", {kBypassOn}, 0, 1, 1, 0, {1}},
        {"bypass on twice", {kBypassOn, kBypassOn}, 0, 1, 1, 0, {1}},
        {"bypass on, off", {kBypassOn, kBypassOff}, 1, 0, 0, 0, {1, 0}},
        {"bypass off when off", {kBypassOff}, 1, 0, 0, 0, {}},
        {"bypass clear", {kBypassOn, kBypassClear}, 1, 0, 0, 0, {1, 0}},
        {"clear when off", {kBypassClear}, 1, 0, 0, 0, {}},
        {"tuner mute", {kTunerMute}, 0, 0, 0, 1, {}},
        {"tuner bypass", {kTunerBypass}, 0, 1, 0, 1, {}},
        {"tuner mute, off", {kTunerMute, kTunerOff}, 1, 0, 0, 0, {}},
        {"tuner off when off", {kTunerOff}, 1, 0, 0, 0, {}},
        {"tuner twice", {kTunerMute, kTunerMute}, 0, 0, 0, 1, {}},
        // Tuner mode over all-bypass: leaving it restores the bypass.
        {"bypass, tuner mute, off", {kBypassOn, kTunerMute, kTunerOff}, 0, 1, 1, 0, {1}},
        {"bypass, tuner bypass, off", {kBypassOn, kTunerBypass, kTunerOff}, 0, 1, 1, 0, {1}},
        // All-bypass changes during tuner mode are recorded, applied at its end.
        {"tuner mute, bypass on", {kTunerMute, kBypassOn}, 0, 0, 1, 1, {1}},
        {"tuner mute, bypass on, off", {kTunerMute, kBypassOn, kTunerOff}, 0, 1, 1, 0, {1}},
        {"bypass, tuner mute, bypass off", {kBypassOn, kTunerMute, kBypassOff}, 0, 0, 0, 1, {1, 0}},
        {"bypass, tuner, bypass off, off", {kBypassOn, kTunerMute, kBypassOff, kTunerOff}, 1, 0, 0, 0, {1, 0}},
        {"bypass, tuner, clear, off", {kBypassOn, kTunerMute, kBypassClear, kTunerOff}, 1, 0, 0, 0, {1, 0}},
        {"tuner bypass, bypass on, off", {kTunerBypass, kBypassOn, kTunerOff}, 0, 1, 1, 0, {1}},
        {"tuner bypass, reapply mute", {kTunerBypass, kTunerMute, kReapply}, 0, 0, 0, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The fixture runs only once per test, so each row sets itself up and tears itself down.
        SetUp();
        for (Op op : r.ops)
            Apply(op);
        EXPECT_FLOAT_EQ(g_EngineGains[kGainEffect], r.effect);
        EXPECT_FLOAT_EQ(g_EngineGains[kGainBypass], r.bypass);
        // The hard gate is shut exactly while the effect path is off.
        EXPECT_FLOAT_EQ(g_EngineGains[kGainHardGate], r.effect);
        EXPECT_EQ(Mute_IsOn(), r.muteOn);
        EXPECT_EQ(System_IsTunerOn(), r.tunerOn);
        // The flag follows tuner mode under both output settings, muted as well as bypassed.
        EXPECT_EQ(Routing_IsTunerBypass(), r.tunerOn);
        EXPECT_EQ(g_Changes, r.changes);
        TearDown();
    }
}

TEST_F(MuteTunerTest, PollerRunsWhileTunerModeIsOn)
{
    g_Sends = 0;
    System_SetTunerMode(1);
    // Switching on again must leave the poller running, and the single switch-off below must still
    // stop it.
    System_SetTunerMode(1);
    EXPECT_EQ(TunerPoll_IsRunning(), 1u);
    // The first reading differs from the forgotten one and is sent.
    const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Ends at the first send; the two minutes only bound a run in which none comes.
    while (g_Sends.load() == 0 && std::chrono::steady_clock::now() < hang)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(g_Sends.load(), 1);
    // Leaving tuner mode joins the poller before it returns.
    System_SetTunerMode(0);
    EXPECT_EQ(TunerPoll_IsRunning(), 0u);
    // Both calls must hand out the same object, not equal copies.
    EXPECT_EQ(System_GetTunerResult(), Tuner_GetResult());
    // With the poller joined nothing writes a new reading, so the index must stay at no note.
    EXPECT_EQ(System_GetTunerResult()->index.load(), kTunerNoNote);
}

}  // namespace
