// The "CpuAdc" task against the board's converters, virtual time.
#include "panelfw/Core/adc.h"

#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_adc.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

TEST_F(PanelSimTest, AdcScansEveryFourMillisecondsAndReadsTheInternalChannel)
{
    // The firmware's rows (the test links no irq table).
    SimKernel_SetIrqHandler(81, Adc1_IrqHandler);
    SimKernel_SetIrqHandler(82, Adc2_IrqHandler);
    BoardAdc_Set(0, 1, 777);  // battery
    BoardAdc_Set(1, 8, 123);  // panel 0 id
    Adc_Init();
    uint32_t v = 5;
    EXPECT_EQ(Adc_GetSample(0, &v), 0u);  // before the first scan
    EXPECT_EQ(v, 5u);
    ASSERT_EQ(SimKernel_Advance(1), 0);
    ASSERT_EQ(Adc_IsReady(), 1u);
    EXPECT_EQ(Adc_GetSample(8, &v), 0u);
    ASSERT_EQ(Adc_GetSample(kAdcBattery, &v), 1u);
    EXPECT_EQ(v, 777u);
    ASSERT_EQ(Adc_GetSample(kAdcPanel0Id, &v), 1u);
    EXPECT_EQ(v, 123u);

    uint32_t before = Adc_ScanCount();
    ASSERT_EQ(SimKernel_Advance(40), 0);
    EXPECT_NEAR(Adc_ScanCount() - before, 10u, 1u);  // one scan every 4 ms

    // 625 µs a conversion: 5 ms a scan, each followed at once by the next.
    BoardAdc_SetConversionUs(625);
    ASSERT_EQ(SimKernel_Advance(10), 0);
    before = Adc_ScanCount();
    ASSERT_EQ(SimKernel_Advance(50), 0);
    EXPECT_NEAR(Adc_ScanCount() - before, 10u, 1u);

    // The internal conversion, from a task (scans run back to back now, so
    // it waits for the running one).
    BoardAdc_Set(1, 16, 321);
    static uint32_t internal, ok, doneAt;
    internal = ok = doneAt = 0;
    const uint32_t startScans = Adc_ScanCount();
    xTaskCreate(
        [](void*) {
            ok = Adc_ReadInternal(&internal);
            doneAt = Adc_ScanCount();
            vTaskSuspend(nullptr);
        },
        "Reader", 512, nullptr, 13, nullptr);
    ASSERT_EQ(SimKernel_Advance(20), 0);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(internal, 321u);
    EXPECT_GT(doneAt, startScans);  // after the scan that was running
    EXPECT_FALSE(BoardAdc_InternalPathOn());  // switched off after the conversion
    {
        std::ifstream f(board_->path("/var/log/panel_adc.log"));
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string log = ss.str();
        EXPECT_NE(log.find("internal path on"), std::string::npos) << log;
        EXPECT_LT(log.find("internal path on"), log.find("internal path off")) << log;
    }
    BoardAdc_SetConversionUs(10);
    ASSERT_EQ(SimKernel_Advance(10), 0);
    ASSERT_EQ(Adc_GetSample(kAdcPanel0Id, &v), 1u);
    EXPECT_EQ(v, 123u);  // the scan's channel is back after the internal one
}
