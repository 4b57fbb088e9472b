// The LED frame encoding and the touch conversion without the board (also an
// M33 image).
#include "panelfw/Core/ctp.h"
#include "panelfw/Core/led.h"

#include <gtest/gtest.h>

namespace {

uint8_t s_A[kLedFrameA];
uint8_t s_B[kLedFrameB];

// The 24 compare bytes of one LED as 0xGGRRBB.
uint32_t Decode(const uint8_t* at)
{
    uint32_t v = 0;
    for (int i = 0; i < 24; i++) {
        EXPECT_TRUE(at[i] == 15 || at[i] == 30) << i;
        v = v << 1 | (at[i] == 30 ? 1u : 0u);
    }
    return v;
}

}  // namespace

TEST(LedFrame, BitsColoursAndTheMeter)
{
    Led_SetBrightness(40);
    Led_AllOff();
    Led_SetFull(1, kLedSteady, 0, 255, 0, 0);
    Led_SetFull(4, kLedSteady, 0, 0, 0, 255);
    Led_SetFull(0, kLedMeter, 64, 0, 255, 0);
    Led_Render(0, s_A, s_B);
    EXPECT_EQ(Decode(s_A), 0x006600u);  // green byte first: red 102
    EXPECT_EQ(Decode(s_A + 24), 0u);
    EXPECT_EQ(Decode(s_A + 72), 0x000066u);
    EXPECT_EQ(s_A[kLedFrameA - 1], 0);
    EXPECT_EQ(s_B[kLedFrameB - 1], 0);
    for (int p = 0; p < 7; p++)
        EXPECT_EQ(Decode(s_B + 24 * p), p == 3 ? 0x660000u : 0u) << p;  // the centre green
    Led_SetFull(0, kLedMeter, 0, 0, 255, 0);
    Led_Render(0, s_A, s_B);
    EXPECT_EQ(Decode(s_B), 0x006600u);  // the dot red
    Led_SetBrightness(250);
    Led_Render(0, s_A, s_B);
    EXPECT_EQ(Decode(s_B), 0x00FF00u);  // brightness limited to 100
}

TEST(CtpPortable, Conversion)
{
    const uint8_t a[8] = {0, 0, 1, 0x01, 0x00, 0x00, 0x40, 0};
    CtpPoint p = Ctp_Convert(a);
    EXPECT_EQ(p.state, 1);
    EXPECT_EQ(p.x, 64);
    EXPECT_EQ(p.y, 0);
    const uint8_t b[8] = {0, 0, 1, 0x00, 0x20, 0x01, 0x90, 0};
    p = Ctp_Convert(b);
    EXPECT_EQ(p.x, 319);
    EXPECT_EQ(p.y, 207);
    const uint8_t c[8] = {0, 0, 0, 0x00, 0x20, 0x00, 0x10, 0};
    EXPECT_EQ(Ctp_Convert(c).state, 2);
}
