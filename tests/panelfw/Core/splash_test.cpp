// The splash task on the board's panels, virtual time: only the band is
// written, the backlight comes on after the first pair, a stop waits for the
// pair being written; the picture at 0 s and 3 s is kept as PNG.
#include "panelfw/Core/splash.h"

#include "panelfw/Core/backlight.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/spi.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/board_lcd.h"
#include "support/panel/panels_fixture.h"
#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

int Level(const char* pin)
{
    int port = 0, n = 0;
    BoardGpio_Parse(pin, &port, &n);
    return BoardGpio_Read(port, n);
}

std::vector<std::string> LogLines(const TestBoard& b, const char* name)
{
    std::ifstream f(b.path(std::string("/var/log/") + name + ".log"));
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);)
        v.push_back(l.substr(l.find(' ') + 1));
    return v;
}

class SplashTest : public PanelsTest {
protected:
    void Start() { RunAsMain(Splash_Start, 3000); }
};

}  // namespace

TEST(SplashRender, PulseAndLogoClipping)
{
    EXPECT_FLOAT_EQ(Splash_Pulse(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Splash_Pulse(0.5f), 1.0f);
    EXPECT_NEAR(Splash_Pulse(0.25f), 0.5f, 1e-6);
    EXPECT_EQ(Splash_GetImage0()->width, 219);
    EXPECT_EQ(Splash_GetImage0()->height, 33);
    EXPECT_EQ(Splash_GetImage1()->width, 267);
    EXPECT_EQ(Splash_GetImage1()->height, 31);

    // A white logo wider than the panel and taller than the band.
    static std::vector<uint8_t> white(400 * 200 * 2, 0xFF);
    const SplashImage wide = {400, 200, white.data()};
    static std::vector<uint8_t> out(kSplashRows * kSplashWidth * 2);
    Splash_InitMask();
    Splash_RenderFrame(0, &wide, 0.0f, 0.0f, out.data());
    for (uint32_t row : {0u, 52u, 104u}) {
        for (uint32_t col : {0u, 160u, 319u}) {
            const uint8_t hi = out[2 * (row * kSplashWidth + col)];
            EXPECT_EQ(hi >> 3, 31) << row << " " << col;  // red at full: the logo drawn there
        }
    }
}

TEST_F(SplashTest, BandOnlyBacklightAfterTheFirstPairAndStop)
{
    Port_SetInputActive(kPortInputExtPower, 0);
    Power_Init(0);
    Start();
    EXPECT_EQ(Level("PA15"), 0);  // backlight still off before the first pair
    ASSERT_EQ(BoardLcd_SavePng(0, SnapshotOutPath("splash_left_0s").c_str()), 0);
    ASSERT_EQ(SimKernel_Advance(40), 0);
    ASSERT_GE(Splash_Frames(), 1u);
    EXPECT_EQ(Level("PA15"), 1);
    EXPECT_EQ(Level("PA13"), 1);
    EXPECT_EQ(Level("PC3"), 1);
    ASSERT_EQ(SimKernel_Advance(3000), 0);
    ASSERT_EQ(BoardLcd_SavePng(0, SnapshotOutPath("splash_left_3s").c_str()), 0);
    ASSERT_EQ(BoardLcd_SavePng(1, SnapshotOutPath("splash_right_3s").c_str()), 0);
    // About a pair every 30 ms (134,400 bytes at 40 Mbit/s, the 2 ms pause).
    EXPECT_GT(Splash_Frames(), 50u);
    // Something drawn in the band, nothing above or below it.
    int lit = 0, outside = 0;
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            const bool on = BoardLcd_Pixel(0, x, y) != 0;
            (y >= 68 && y <= 172 ? lit : outside) += on;
        }
    }
    EXPECT_GT(lit, 2000);
    EXPECT_EQ(outside, 0);

    // Stopped while a pair is being written: returns after that pair.
    static bool stopped;
    stopped = false;
    xTaskCreate(
        [](void*) {
            Splash_Stop();
            stopped = true;
            vTaskSuspend(nullptr);
        },
        "Stopper", 1024, nullptr, 13, nullptr);
    for (int i = 0; i < 200 && !stopped; i++)
        ASSERT_EQ(SimKernel_Advance(1), 0);
    ASSERT_TRUE(stopped);
    const uint32_t frames = Splash_Frames();
    ASSERT_EQ(SimKernel_Advance(100), 0);
    EXPECT_EQ(Splash_Frames(), frames);  // the task has ended
    int rows0 = 0, rows1 = 0, pixels0 = 0, pixels1 = 0;
    for (const std::string& l : LogLines(*board_, "panel_lcd")) {
        if (l.find(" rows ") != std::string::npos && l.find("rows 0..239") == std::string::npos) {
            EXPECT_TRUE(l == "lcd0 rows 68..172" || l == "lcd1 rows 68..172") << l;
            (l[3] == '0' ? rows0 : rows1)++;
        }
        if (l.rfind("lcd0 pixel bytes ", 0) == 0)
            pixels0 += std::stoi(l.substr(17));
        if (l.rfind("lcd1 pixel bytes ", 0) == 0)
            pixels1 += std::stoi(l.substr(17));
    }
    EXPECT_EQ(rows0, static_cast<int>(frames));
    EXPECT_EQ(rows1, static_cast<int>(frames));
    // The bring-up's clear, then every pair complete.
    EXPECT_EQ(pixels0, 153600 + 67200 * static_cast<int>(frames));
    EXPECT_EQ(pixels1, 153600 + 67200 * static_cast<int>(frames));
}

TEST_F(SplashTest, BacklightLevelsBySupplyState)
{
    Port_SetInputActive(kPortInputExtPower, 0);
    Power_Init(0);
    struct Row {
        uint32_t external, battery;
        bool onExternal;
        int out5, out6, out7;
    };
    const Row rows[] = {
        {2, 0, false, 0, 1, 0}, {2, 1, false, 1, 0, 0}, {0, 2, false, 1, 1, 1}, {2, 5, false, 1, 1, 1},
        {0, 2, true, 0, 1, 0},  {1, 2, true, 1, 0, 0},  {2, 0, true, 1, 1, 1},
    };
    for (const Row& r : rows) {
        Port_SetInputActive(kPortInputExtPower, r.onExternal);
        Power_UpdateSupplyState();
        Backlight_SetLevelExternal(r.external);
        Backlight_SetLevelBattery(r.battery);
        EXPECT_EQ(Level("PA15"), r.out5) << r.external << r.battery << r.onExternal;
        EXPECT_EQ(Level("PA13"), r.out6) << r.external << r.battery << r.onExternal;
        EXPECT_EQ(Level("PC3"), r.out7) << r.external << r.battery << r.onExternal;
    }
    Backlight_Init();
    EXPECT_EQ(Backlight_GetLevelExternal(), 2u);
    EXPECT_EQ(Backlight_GetLevelBattery(), 2u);
    EXPECT_EQ(Level("PC3"), 1);
    Backlight_SetLevelBattery(0);
    Port_SetInputActive(kPortInputExtPower, 0);
    Power_UpdateSupplyState();
    Backlight_Apply();
    EXPECT_EQ(Level("PC3"), 0);
    Backlight_Full();
    EXPECT_EQ(Level("PA15"), 1);
    EXPECT_EQ(Level("PA13"), 1);
    EXPECT_EQ(Level("PC3"), 1);
}
