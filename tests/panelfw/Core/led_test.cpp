// The LED records rendered into the chains' frames and decoded by the
// board's LED model: scaling, meter, beat, sweep, blink, the policies and
// the brightness by supply state; the LED task's boot sweep.
#include "panelfw/Core/led.h"

#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/board_led.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint8_t s_A[kLedFrameA];
uint8_t s_B[kLedFrameB];

// Renders at t and decodes both frames; "A0..A3 B0..B6" colours.
std::vector<uint32_t> Show(uint32_t t)
{
    Led_Render(t, s_A, s_B);
    EXPECT_EQ(BoardLed_Frame(0, s_A, sizeof s_A), 0);
    EXPECT_EQ(BoardLed_Frame(1, s_B, sizeof s_B), 0);
    std::vector<uint32_t> v;
    for (int i = 0; i < 4; i++)
        v.push_back(BoardLed_Colour(0, i));
    for (int i = 0; i < 7; i++)
        v.push_back(BoardLed_Colour(1, i));
    return v;
}

uint32_t Bar(uint32_t t, int pos)
{
    return Show(t)[4 + pos];
}

class LedTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        ApTimer_Init();
        Port_SetInputActive(kPortInputExtPower, 0);
        Power_Init(0);
        Led_SetBrightness(40);
        Led_AllOff();
    }
};

}  // namespace

TEST_F(LedTest, ScalingAndTheMeterTable)
{
    Led_Set(1, kLedSteady, 0, 255, 0, 0, 100);
    EXPECT_EQ(Show(0)[0], 0x660000u);  // 255 at 40 % and level 100: 102
    Led_Set(1, kLedSteady, 0, 255, 0, 0, 250);  // level limited to 100
    EXPECT_EQ(Show(0)[0], 0x660000u);

    struct Row {
        uint32_t value;
        std::vector<uint32_t> bar;  // B0..B6
    };
    // The tuner's colour (0, 255, 0): the moving dot shows red, the centre green.
    const std::vector<Row> rows = {
        {0, {0x660000, 0, 0, 0, 0, 0, 0}},
        {20, {0x060000, 0x600000, 0, 0, 0, 0, 0}},
        {58, {0, 0, 0x190000, 0x4C0000, 0, 0, 0}},
        {59, {0, 0, 0, 0x006600, 0, 0, 0}},
        {64, {0, 0, 0, 0x006600, 0, 0, 0}},
        {67, {0, 0, 0, 0x006600, 0, 0, 0}},
        {68, {0, 0, 0, 0x530000, 0x130000, 0, 0}},
        {125, {0, 0, 0, 0, 0, 0x060000, 0x600000}},
        {126, {0, 0, 0, 0, 0, 0, 0x660000}},
        {127, {0, 0, 0, 0, 0, 0, 0x660000}},
        {500, {0, 0, 0, 0, 0, 0, 0x660000}},  // limited to 127
    };
    for (const Row& r : rows) {
        Led_SetFull(0, kLedMeter, r.value, 0, 255, 0);
        const std::vector<uint32_t> got = Show(0);
        EXPECT_EQ(std::vector<uint32_t>(got.begin() + 4, got.end()), r.bar) << "meter " << r.value;
    }
    // A blue meter shows its dot in the green channel.
    Led_SetFull(0, kLedMeter, 0, 0, 0, 255);
    EXPECT_EQ(Bar(0, 0), 0x006600u);
}

TEST_F(LedTest, BeatBlinkAndSweepFollowTheClock)
{
    struct Beat {
        uint32_t bpm, period;
    };
    for (const Beat& b : {Beat{120, 500}, Beat{20, 1500}, Beat{400, 200}}) {
        Led_SetFull(0, kLedBeat, b.bpm, 0, 0, 255);
        std::vector<uint32_t> lit;
        for (uint32_t t = 0; t < 3 * b.period; t += 10) {
            if (Bar(t, 0))
                lit.push_back(t);
        }
        ASSERT_EQ(lit.size(), 15u) << b.bpm;  // 50 ms a beat
        EXPECT_EQ(lit[5], b.period) << b.bpm;
        EXPECT_EQ(lit[4], 40u);
    }
    Led_SetFull(1, kLedBlink, 0, 255, 255, 255);
    for (uint32_t t = 0; t < 200; t += 10)
        EXPECT_EQ(Show(t)[0], 0u);  // period 0: dark
    Led_SetFull(1, kLedBlink, 100, 255, 255, 255);
    EXPECT_NE(Show(20)[0], 0u);
    EXPECT_EQ(Show(60)[0], 0u);

    // The sweep's peak travels from bar position 0 to 6 over one period.
    Led_SetFull(0, kLedSweep, 700, 0, 0, 255);
    int last = -1;
    for (uint32_t t = 0; t < 700; t += 100) {
        const std::vector<uint32_t> v = Show(t);
        int brightest = 0;
        for (int p = 1; p < 7; p++) {
            if (v[4 + p] > v[4 + brightest])
                brightest = p;
        }
        EXPECT_EQ(brightest, last + 1) << t;
        last = brightest;
    }
    EXPECT_EQ(last, 6);

    // Sweep and meter are for the bar only.
    Led_SetFull(2, kLedSteady, 0, 0, 255, 0);
    Led_SetFull(2, kLedSweep, 600, 255, 0, 0);
    Led_SetFull(2, kLedMeter, 10, 255, 0, 0);
    EXPECT_EQ(Show(0)[1], 0x006600u);
}

TEST_F(LedTest, PoliciesHoldSlotsAndBrightness)
{
    ASSERT_EQ(Led_ArePoliciesHeld(), 1u);
    Led_SetSlots(1, 4, 0);
    Led_SetSlot(0, kLedSteady, 0, 3);
    Led_SetBrightnessBattery(0);
    EXPECT_EQ(Show(0)[1], 0u);  // held: nothing changes
    EXPECT_EQ(Led_GetBrightness(), 40u);
    Led_SetMain(kLedSteady, 0, 2);  // not held
    EXPECT_EQ(Bar(0, 3), 0x000066u);
    Led_SetMain(kLedSteady, 0, 21);  // no such colour
    EXPECT_EQ(Bar(0, 3), 0x000066u);

    Led_EnablePolicies();
    EXPECT_EQ(Led_ArePoliciesHeld(), 0u);
    EXPECT_EQ(Led_GetBrightness(), 10u);  // the battery setting 0 stored while held
    Led_SetBrightnessBattery(2);
    Led_SetSlots(1, 4, 0);
    std::vector<uint32_t> v = Show(0);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0x006600u);
    EXPECT_EQ(v[2], 0u);
    EXPECT_EQ(v[3], 0u);
    Led_SetSlots(0, 30, 31);  // both above 20: nothing
    EXPECT_EQ(Show(0)[1], 0x006600u);
    Led_SetSlotDim(0, 3);
    EXPECT_EQ(Show(0)[0], 0x0B0000u);  // red at 11 %: (255 x 40 x 11 + 5000) / 10000
    Led_SetSlot(4, kLedSteady, 0, 3);   // no such slot
    Led_SetSlot(2, kLedBlink, 200, 9);
    EXPECT_EQ(Show(0)[2], 0x660000u);
    EXPECT_EQ(Show(150)[2], 0u);

    struct Bright {
        uint32_t external, battery;
        bool onExternal;
        uint32_t percent;
    };
    for (const Bright& b : {Bright{0, 2, true, 10}, Bright{1, 2, true, 20}, Bright{2, 0, true, 40},
                            Bright{0, 1, false, 20}, Bright{0, 7, false, 40}, Bright{2, 0, false, 10}}) {
        Port_SetInputActive(kPortInputExtPower, b.onExternal);
        Power_UpdateSupplyState();
        Led_SetBrightnessExternal(b.external);
        Led_SetBrightnessBattery(b.battery);
        Led_UpdateBrightness();
        EXPECT_EQ(Led_GetBrightness(), b.percent) << b.external << " " << b.battery << " " << b.onExternal;
    }
}

TEST_F(PanelSimTest, LedBootSweepsTheBarBlue)
{
    ApTimer_Init();
    Port_InitPins();
    Led_SetBrightness(40);
    static bool done;
    done = false;
    xTaskCreate(
        [](void*) {
            Led_Boot();
            done = true;
            vTaskSuspend(nullptr);
        },
        "Main", 2048, nullptr, 13, nullptr);
    ASSERT_EQ(SimKernel_Advance(5), 0);
    ASSERT_TRUE(done);
    int port = 0, pin = 0;
    BoardGpio_Parse("PD2", &port, &pin);
    EXPECT_EQ(BoardGpio_Read(port, pin), 1);  // output 9 (active low) off
    uint32_t seen[7] = {};
    for (int ms = 0; ms < 600; ms += 10) {
        ASSERT_EQ(SimKernel_Advance(10), 0);
        for (int p = 0; p < 7; p++) {
            const uint32_t c = BoardLed_Colour(1, p);
            EXPECT_EQ(c & 0xFFFF00u, 0u) << "only blue";
            seen[p] = std::max(seen[p], c);
        }
    }
    for (int p = 0; p < 7; p++)
        EXPECT_GE(seen[p], 0x5Au) << p;  // each position comes near its peak (102 at 40 %)
    EXPECT_EQ(BoardLed_Errors(), 0u);
}
