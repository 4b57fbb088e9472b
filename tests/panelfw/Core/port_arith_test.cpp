// The Port task's arithmetic: calibration, the encoder's report and the id
// classes (also an M33 image).
#include "panelfw/Core/lcd_id.h"
#include "panelfw/Core/port_scan.h"

#include <gtest/gtest.h>

// Runs tables of raw inputs and wanted results through the calibration, encoder and id functions
// directly, without starting a board or task.
TEST(PortArithmetic, CalibrationAndEncoderReports)
{
    const PortCalibration level = {127, 0, 1023}, pedal = {127, 160, 800};
    struct Row {
        uint32_t raw;
        const PortCalibration* cal;
        uint32_t want;
    };
    // Results round to nearest: pedal 500 gives (500 - 160) * 127 / 800 = 53.98, so 54. Outside
    // the span they clamp to 0 or 127; with no calibration, raw is only capped at 1023.
    const Row rows[] = {{0, &level, 0},   {512, &level, 64}, {1023, &level, 127}, {100, &pedal, 0},
                        {500, &pedal, 54}, {960, &pedal, 127}, {1023, &pedal, 127}, {1023, nullptr, 1023},
                        {2000, nullptr, 1023}};
    for (const Row& r : rows)
        EXPECT_EQ(Port_Calibrate(r.raw, r.cal), r.want) << r.raw;

    struct Enc {
        int32_t acc;
        int16_t residue, residueAfter;
        uint32_t posted, sign, value;
    };
    // Two counts make one step, so 3 posts 1 and leaves 1. A residue against the new direction is
    // dropped, and 300 counts (150 steps) cap at 127.
    const Enc encs[] = {{3, 0, 1, 1, 0, 1},   {-1, 1, -1, 0, 0, 0}, {-1, -1, 0, 1, 1, 1},
                        {0, 1, 1, 0, 0, 0},    {300, 0, 0, 1, 0, 127}, {-255, 0, -1, 1, 1, 127},
                        {1, -1, 1, 0, 0, 0}};
    for (const Enc& e : encs) {
        int16_t res = e.residue;
        uint32_t sign = 9, value = 9;
        EXPECT_EQ(Port_EncoderReport(e.acc, &res, &sign, &value), e.posted) << e.acc;
        EXPECT_EQ(res, e.residueAfter) << e.acc;
        if (e.posted) {
            EXPECT_EQ(sign, e.sign);
            EXPECT_EQ(value, e.value);
        }
    }
    // Neighbouring ids pin the first value of classes 1, 2 and 3.
    EXPECT_EQ(Lcd_ClassifyId(463), 0u);
    EXPECT_EQ(Lcd_ClassifyId(464), 1u);
    EXPECT_EQ(Lcd_ClassifyId(607), 1u);
    EXPECT_EQ(Lcd_ClassifyId(608), 2u);
    EXPECT_EQ(Lcd_ClassifyId(863), 2u);
    EXPECT_EQ(Lcd_ClassifyId(864), 3u);
}
