// The battery arithmetic without a board (also in the m33 image): the filter,
// the start-up class and a fall through every level with its events.
#include "panelfw/Core/event.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/power.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uint32_t TakePowerEvents(uint32_t* signs, uint32_t max)
{
    uint32_t n = 0;
    while (Event_Count() > 0) {
        AppEvent e;
        Event_Receive(&e);
        if (e.source == kEvTypeSystem && e.category == 0 && n < max)
            signs[n++] = e.id == EV_SYS_POWER_LOWBATTERY ? 100 : e.flag;
    }
    return n;
}

}  // namespace

TEST(BatteryArith, FilterStartClassAndFall)
{
    static bool made = false;
    if (!made) {
        Event_Init();
        made = true;
    }
    const uint32_t ring[4] = {700, 800, 900, 1000};
    EXPECT_EQ(Power_BatteryFilter(ring, 0), (5u * 700 + 15 * 800 + 30 * 900 + 50 * 1000) / 100);
    EXPECT_EQ(Power_BatteryFilter(ring, 2), (5u * 900 + 15 * 1000 + 30 * 700 + 50 * 800) / 100);

    struct Class {
        uint32_t reading, state;
    };
    const Class classes[] = {{774, 4}, {773, 3}, {755, 3}, {754, 2}, {734, 2}, {733, 1}, {725, 1}, {724, 0}};
    for (const Class& c : classes) {
        Power_BatteryStart(c.reading);
        EXPECT_EQ(Power_GetBatteryState(), c.state) << c.reading;
    }

    Port_SetInputActive(kPortInputExtPower, 0);
    Power_SetSupplyDetect(1);
    Power_SetBluetoothActive(0);
    Power_SetWifiActive(0);
    Power_BatteryStart(800);
    uint32_t signs[8];
    TakePowerEvents(signs, 8);
    // One step a second down to 700: states 3, 2, 1, then low battery.
    for (uint32_t v = 800; v >= 700; v -= 2) {
        for (int i = 0; i < 4; i++)
            Power_BatteryEvaluate(v);
    }
    const uint32_t n = TakePowerEvents(signs, 8);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(signs[0], 3u);
    EXPECT_EQ(signs[1], 2u);
    EXPECT_EQ(signs[2], 1u);
    EXPECT_EQ(signs[3], 100u);
    EXPECT_EQ(Power_GetBatteryState(), 0u);
    // State 0 on battery is left only on external power.
    for (int i = 0; i < 4; i++)
        Power_BatteryEvaluate(800);
    EXPECT_EQ(Power_GetBatteryState(), 0u);
    Port_SetInputActive(kPortInputExtPower, 1);
    for (int i = 0; i < 4; i++)
        Power_BatteryEvaluate(810);
    EXPECT_EQ(Power_GetBatteryState(), 4u);
    EXPECT_EQ(TakePowerEvents(signs, 8), 0u);
    Port_SetInputActive(kPortInputExtPower, 0);
}
