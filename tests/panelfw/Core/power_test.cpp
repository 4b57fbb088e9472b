// Power and battery: the battery state's hysteresis and events, the radio and
// level guards, the supply state and the auto power-off slot, virtual time.
#include "panelfw/Core/power.h"

#include "common/app_event.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/port_inputs.h"
#include "platform/freertos/sim_kernel.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the id and flag of a queued event are kept; Taken has already filtered on source and
// category, and the value is not compared.
struct Ev {
    uint32_t id, sign;
    bool operator==(const Ev& o) const { return id == o.id && sign == o.sign; }
};

// Drives the power module by direct calls instead of through the Port task: Start sets a first
// reading, Feed or single evaluations move it, and Taken shows which events that queued. External
// power and the radio flags are inputs to the same decisions, so tests set them explicitly.
class PowerTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the board is used.
        if (HasFatalFailure())
            return;
        ApTimer_Init();
        Event_Init();
        // External power and both radios are switched off before Power_Init, so each test begins
        // on battery with no radio on.
        Port_SetInputActive(kPortInputExtPower, 0);
        Power_SetBluetoothActive(0);
        Power_SetWifiActive(0);
        Power_Init(0);
    }

    // A fresh battery class from the first reading, the queue emptied.
    static void Start(uint32_t reading)
    {
        // Events caused by the start itself are thrown away, so a later Taken sees only what the
        // test did afterwards.
        Power_BatteryStart(reading);
        Taken();
    }
    // Four evaluations with the same median: the filter reaches it.
    static void Feed(uint32_t median)
    {
        for (int i = 0; i < 4; i++)
            Power_BatteryEvaluate(median);
    }
    // The power events queued since the last call.
    static std::vector<Ev> Taken()
    {
        std::vector<Ev> out;
        // The queue is emptied completely; events of another source or category are consumed and
        // dropped.
        while (Event_Count() > 0) {
            AppEvent e;
            Event_Receive(&e);
            if (e.source == kEvTypeSystem && e.category == 0)
                out.push_back({e.id, e.flag});
        }
        return out;
    }
};

const Ev kState2{EV_SYS_POWER_BATTERY_STATE, 2};
const Ev kState3{EV_SYS_POWER_BATTERY_STATE, 3};
const Ev kLow{EV_SYS_POWER_LOWBATTERY, 0};

}  // namespace

TEST_F(PowerTest, BatteryStateTable)
{
    struct Row {
        const char* what;
        uint32_t radio, external, start, startState, feed, state;
        std::vector<Ev> events;
    };
    // The path matters as well as the reading: 780 gives state 3 when rising from 740, but stays
    // in state 4 when falling from 800 with no radio on. State 0 is announced by the low-battery
    // event, not by a state event.
    const Row rows[] = {
        {"state 3, falls to 760: nothing", 0, 0, 770, 3, 760, 3, {}},
        {"state 3, falls to 750", 0, 0, 770, 3, 750, 2, {kState2}},
        {"state 2, rises to 780", 0, 0, 740, 2, 780, 3, {kState3}},
        {"external power rises silently", 0, 1, 740, 2, 800, 4, {}},
        {"radio row: 780 leaves state 4", 1, 0, 800, 4, 780, 3, {kState3}},
        {"no radio: 780 stays in state 4", 0, 0, 800, 4, 780, 4, {}},
        {"falls to 720: state 1 on the way, then low", 0, 0, 740, 2, 720, 0, {{EV_SYS_POWER_BATTERY_STATE, 1}, kLow}},
        {"full scale: state 5", 0, 0, 800, 4, 1023, 5, {{EV_SYS_POWER_BATTERY_STATE, 5}}},
    };
    for (const Row& r : rows) {
        Port_SetInputActive(kPortInputExtPower, r.external);
        Start(r.start);
        // Bluetooth goes on after Start, so its switch-on check sees this row's reading and not
        // the one left by the row before.
        Power_SetBluetoothActive(r.radio);
        ASSERT_EQ(Power_GetBatteryState(), r.startState) << r.what;
        Feed(r.feed);
        EXPECT_EQ(Power_GetBatteryState(), r.state) << r.what;
        EXPECT_EQ(Power_GetBatteryReading(), r.feed) << r.what;
        EXPECT_EQ(Taken(), r.events) << r.what;
        Power_SetBluetoothActive(0);
    }
    // State 5 is never lowered by the rising path.
    Feed(1000);
    EXPECT_EQ(Power_GetBatteryState(), 5u);
    // The last row left external power off, so battery state 5 gives supply state 3; 4 is reached
    // only with external power.
    Power_UpdateSupplyState();
    EXPECT_EQ(Power_GetSupplyState(), 3u);
}

TEST_F(PowerTest, RadioChecksAndGuards)
{
    // Bluetooth on with 730, Wi-Fi off: low battery at once.
    Start(730);
    Power_SetBluetoothActive(1);
    EXPECT_EQ(Taken(), std::vector<Ev>{kLow});
    EXPECT_EQ(Power_GetBatteryState(), 0u);
    // Bluetooth on while Wi-Fi is on: no check.
    Power_SetBluetoothActive(0);
    Start(800);
    Power_SetWifiActive(1);
    // 730 raised low battery above, when Bluetooth was the first radio. Here Wi-Fi is already on,
    // so the same reading must queue nothing.
    Start(730);
    Power_SetBluetoothActive(1);
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(Power_BatteryLimitReached(), 0u);  // a radio is already on
    Power_SetBluetoothActive(0);
    Power_SetWifiActive(0);

    struct Guard {
        uint32_t radio, reading, limit, level;
    };
    // Pairs one count apart pin each limit. With no radio on, the radio guard trips up to 766 and
    // the level guard up to 742; with Wi-Fi on, the level guard trips up to 753 and the radio
    // guard stays 0.
    const Guard guards[] = {
        {0, 766, 1, 0}, {0, 767, 0, 0}, {0, 742, 1, 1}, {0, 743, 1, 0},
        {1, 753, 0, 1}, {1, 754, 0, 0},
    };
    for (const Guard& g : guards) {
        Start(g.reading);
        Power_SetWifiActive(g.radio);
        Taken();
        EXPECT_EQ(Power_BatteryLimitReached(), g.limit) << g.reading;
        EXPECT_EQ(Power_BatteryLimitReachedForLevel(), g.level) << g.reading;
        Power_SetWifiActive(0);
    }
    // 700 lies below both limits, yet external power must keep both guards at 0.
    Port_SetInputActive(kPortInputExtPower, 1);
    Start(700);
    EXPECT_EQ(Power_BatteryLimitReached(), 0u);
    EXPECT_EQ(Power_BatteryLimitReachedForLevel(), 0u);
}

TEST_F(PowerTest, RearmSkipsSixReadingsAndBootChecks)
{
    Start(770);
    Power_RearmBatteryCheck();
    // Exactly six dips, one for each skipped reading; the seventh evaluation, 720, is the first
    // that may change the state.
    const uint32_t dips[] = {750, 745, 740, 735, 730, 725};
    for (uint32_t d : dips)
        Power_BatteryEvaluate(d);
    EXPECT_EQ(Power_GetBatteryState(), 3u);
    EXPECT_TRUE(Taken().empty());
    Power_BatteryEvaluate(720);
    // Only a fall below state 3 and some event are required here, not the exact state reached.
    EXPECT_LT(Power_GetBatteryState(), 3u);
    EXPECT_FALSE(Taken().empty());

    // First reading 700 on battery: state 0 and the boot check's event, once.
    Start(700);
    EXPECT_EQ(Power_GetBatteryState(), 0u);
    // A low-battery event is already waiting when the boot check runs; exactly one must come out,
    // so the check may not leave a duplicate.
    Event_Post(kEvTypeSystem, 0, EV_SYS_POWER_LOWBATTERY, 0, 0);
    Power_CheckBatteryAtBoot();
    EXPECT_EQ(Taken(), std::vector<Ev>{kLow});
    Start(730);  // state 1: the warning's state event
    Power_CheckBatteryAtBoot();
    EXPECT_EQ(Taken(), (std::vector<Ev>{{EV_SYS_POWER_BATTERY_STATE, 1}}));
    Port_SetInputActive(kPortInputExtPower, 1);
    Start(700);
    Power_CheckBatteryAtBoot();
    EXPECT_TRUE(Taken().empty());
}

TEST_F(PowerTest, SupplyState)
{
    // External power is still off from SetUp, so the supply state follows the battery alone: 730
    // gives 0, 740 gives 1, 760 gives 2 and 780 gives 3.
    const uint32_t readings[] = {700, 730, 740, 760, 780};
    const uint8_t supply[] = {0, 0, 1, 2, 3};
    for (int i = 0; i < 5; i++) {
        Start(readings[i]);
        Power_UpdateSupplyState();
        EXPECT_EQ(Power_GetSupplyState(), supply[i]) << readings[i];
    }
    Port_SetInputActive(kPortInputExtPower, 1);
    EXPECT_EQ(Power_GetSupplyState(), 3u);  // follows only when recomputed
    Power_UpdateSupplyState();
    EXPECT_EQ(Power_GetSupplyState(), 4u);
    // Unlike the input change above, switching detection shows in the supply state without another
    // update call.
    Power_SetSupplyDetect(0);  // output 8 on: external power not reported
    EXPECT_EQ(Power_GetSupplyState(), 3u);
    Power_SetSupplyDetect(1);
    EXPECT_EQ(Power_GetSupplyState(), 4u);
}

TEST_F(PowerTest, AutoPowerOffSlot)
{
    EXPECT_EQ(ApTimer_IsActive(kApTimerAutoOff), 0u);
    Power_SetAutoPowerOff(1);
    EXPECT_EQ(Power_GetAutoOffTime(), kPowerAutoOffMs);
    EXPECT_EQ(ApTimer_IsActive(kApTimerAutoOff), 1u);
    ASSERT_EQ(SimKernel_Advance(1000), 0);
    const uint32_t before = ApTimer_Elapsed(kApTimerAutoOff);
    // One millisecond of slack allows for the tick on which the slot was started.
    EXPECT_GE(before, 999u);
    const AppEvent system{kEvTypeSystem, 1, 9, 0, 0};
    const AppEvent control{kEvTypeControl, 0, 8, 0, 0};
    // System and control events do not count as use, so the elapsed time must not drop; the button
    // event below restarts the slot from 0.
    Power_OnEvent(&system);
    Power_OnEvent(&control);
    EXPECT_GE(ApTimer_Elapsed(kApTimerAutoOff), before);
    const AppEvent button{kEvTypeButton, 0, 2, 0, 0};
    Power_OnEvent(&button);
    EXPECT_EQ(ApTimer_Elapsed(kApTimerAutoOff), 0u);
    EXPECT_EQ(ApTimer_IsActive(kApTimerAutoOff), 1u);
    Taken();
    // Expiry is called directly instead of waiting out the whole time; the queue was emptied
    // first, so only its own event is seen.
    Power_AutoOffExpired();
    EXPECT_EQ(Taken(), (std::vector<Ev>{{EV_SYS_POWER_AUTOPWROFF, 0}}));
    Power_SetAutoPowerOff(0);
    EXPECT_EQ(ApTimer_IsActive(kApTimerAutoOff), 0u);
    EXPECT_EQ(Power_GetAutoOffTime(), 0u);
    // With auto power-off disabled, a button event must not start the slot again.
    Power_OnEvent(&button);
    EXPECT_EQ(ApTimer_IsActive(kApTimerAutoOff), 0u);
}
