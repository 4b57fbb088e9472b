// The touch tasks against the board's touch controllers, virtual time.
#include "panelfw/Core/ctp.h"

#include "panelfw/Core/exti.h"
#include "panelfw/Core/i3c.h"
#include "panelfw/Core/port_pins.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_touch.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Brings the touch driver up before each test: interrupts, pins and bus first, then Ctp_Init in a
// task of its own while the test advances virtual time.
class CtpTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // asked for here.
        if (HasFatalFailure())
            return;
        SimKernel_SetIrqHandler(23, Exti8_IrqHandler);
        SimKernel_SetIrqHandler(24, Exti9_IrqHandler);
        SimKernel_SetIrqHandler(96, I3c0_IrqHandler);
        SimKernel_SetIrqHandler(98, I3c1_IrqHandler);
        Port_InitPins();
        I3c_Init();
        static bool done;
        // Static variables outlive a test, so without this reset the second test would not wait
        // for its own initialisation.
        done = false;
        xTaskCreate(
            [](void*) {
                Ctp_Init();
                done = true;
                // A FreeRTOS task function must not return, so the task parks itself.
                vTaskSuspend(nullptr);
            },
            "Main", 2048, nullptr, 13, nullptr);
        // Waits at most 400 ms of virtual time and stops as soon as the task reports.
        for (int i = 0; i < 400 && !done; i++)
            ASSERT_EQ(SimKernel_Advance(1), 0);
        ASSERT_TRUE(done);
    }

    // Also ends the capture, so each call needs its own CaptureStdout before it.
    std::string Output() const
    {
        return ::testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST(CtpConvert, RegistersToPoints)
{
    struct Row {
        uint8_t regs[8];
        uint8_t state;
        uint16_t x, y;
    };
    // Bytes 3 and 4 form the first value, bytes 5 and 6 the second, high byte first. The second
    // becomes x, limited to 319, and y is 239 minus the first: 0x0014 is 20, which gives 219.
    const Row rows[] = {
        {{0, 0, 1, 0x01, 0x00, 0x00, 0x40, 0}, 1, 64, 0},     // first 256: y below 0 is 0
        {{0, 0, 1, 0x00, 0x14, 0x01, 0x90, 0}, 1, 319, 219},  // second 400: x 319
        {{0, 0, 1, 0x00, 0xEF, 0x00, 0x00, 0}, 1, 0, 0},
        {{0, 0, 2, 0x00, 0x00, 0x01, 0x3F, 0}, 1, 319, 239},
        {{0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0}, 2, 0, 0},      // no point: not touched
        {{0, 0, 0xF0, 0x00, 0x10, 0x00, 0x10, 0}, 2, 0, 0},   // the count is the low nibble
    };
    for (const Row& r : rows) {
        const CtpPoint p = Ctp_Convert(r.regs);
        EXPECT_EQ(p.state, r.state);
        // The coordinates of an untouched point are not checked, so the zeros in those rows are
        // only fillers.
        if (p.state == 1) {
            EXPECT_EQ(p.x, r.x);
            EXPECT_EQ(p.y, r.y);
        }
    }
}

TEST_F(CtpTest, AHeldTouchIsReadAboutAHundredTimesASecond)
{
    std::ifstream f(board_->path("/var/log/panel_touch.log"));
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_NE(ss.str().find("touch0 mode 1"), std::string::npos);
    EXPECT_NE(ss.str().find("touch1 mode 1"), std::string::npos);

    uint16_t x = 7, y = 9;
    EXPECT_EQ(Ctp_GetPoint1(&x, &y), 0u);  // nothing yet: x and y untouched
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    Cmd("touch 0 100 50");
    ASSERT_EQ(SimKernel_Advance(5), 0);
    ASSERT_EQ(Ctp_GetPoint1(&x, &y), 1u);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(Ctp_GetPoint2(nullptr, nullptr), 0u);
    const uint32_t before = Ctp_ReadCount(0);
    ASSERT_EQ(SimKernel_Advance(1000), 0);
    const uint32_t reads = Ctp_ReadCount(0) - before;
    // A 10 ms wait after each read allows 100 reads in 1000 ms, plus one at the edge. The lower
    // bound leaves room for a slower rhythm.
    EXPECT_LE(reads, 101u);
    EXPECT_GE(reads, 45u);
    Cmd("untouch 0");
    ASSERT_EQ(SimKernel_Advance(30), 0);
    EXPECT_EQ(Ctp_GetPoint1(&x, &y), 0u);
    EXPECT_EQ(x, 100);

    Cmd("touch 1 10 200");
    ASSERT_EQ(SimKernel_Advance(5), 0);
    ASSERT_EQ(Ctp_GetPoint2(&x, &y), 1u);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 200);
}

// A tap that starts and ends while the task waits out its 10 ms before the
// next interrupt: the controller keeps the touch until it was read, so the
// getter reports it, at its point, before the lift.
TEST_F(CtpTest, ATapShorterThanTheReadPeriodIsStillSeen)
{
    // The same short tap in two forms: separate touch and lift commands 2 ms apart, or one command
    // that does both, marked by the null second entry.
    const char* const taps[][2] = {{"touch 0 120 60", "untouch 0"}, {"tap 0 120 60 2", nullptr}};
    for (const auto& tap : taps) {
        Cmd("untouch 0");  // a read, then the task's 10 ms wait
        ASSERT_EQ(SimKernel_Advance(3), 0);
        // Counted after the read caused by the lift. The steps of 3, 2 and 2 ms add up to 7, so
        // the tap falls inside the 10 ms wait.
        const uint32_t reads = Ctp_ReadCount(0);
        Cmd(tap[0]);
        ASSERT_EQ(SimKernel_Advance(2), 0);
        if (tap[1])
            Cmd(tap[1]);
        ASSERT_EQ(SimKernel_Advance(2), 0);
        // Guards the premise: had the task read in between, the rest would prove nothing about a
        // tap during the wait.
        ASSERT_EQ(Ctp_ReadCount(0), reads) << tap[0] << ": the tap came and went unread";
        int touchedMs = 0;
        uint16_t x = 0, y = 0;
        for (int ms = 0; ms < 60; ms++) {
            ASSERT_EQ(SimKernel_Advance(1), 0);
            if (Ctp_GetPoint1(&x, &y)) {
                ++touchedMs;
                EXPECT_EQ(x, 120);
                EXPECT_EQ(y, 60);
            }
        }
        EXPECT_GE(touchedMs, 2) << tap[0];
        EXPECT_EQ(Ctp_GetPoint1(nullptr, nullptr), 0u) << tap[0] << ": and then the lift";
    }
}

TEST_F(CtpTest, BusFailuresReadAsNotTouched)
{
    for (int kind : {kBoardTouchNack, kBoardTouchSilent}) {
        ::testing::internal::CaptureStdout();
        Cmd("touch 0 20 30");
        // Lets the touch be read first, so that the untouched state found below comes from the
        // injected failure.
        ASSERT_EQ(SimKernel_Advance(30), 0);
        BoardTouch_Inject(0, kind, 1);
        // The failed read stores a point with no touch (a silent bus after
        // its 100 ms wait); the next reads find the touch again.
        uint16_t x = 0, y = 0;
        bool seenUntouched = false;
        // The 150 ms window has to outlast the 100 ms timeout of the silent bus.
        for (int ms = 0; ms < 150 && !seenUntouched; ms++) {
            ASSERT_EQ(SimKernel_Advance(1), 0);
            seenUntouched = Ctp_GetPoint1(&x, &y) == 0;
        }
        EXPECT_TRUE(seenUntouched) << kind;
        ASSERT_EQ(SimKernel_Advance(50), 0);
        EXPECT_EQ(Ctp_GetPoint1(&x, &y), 1u);
        // Lifts the touch so that the second kind starts from the same state as the first.
        Cmd("untouch 0");
        ASSERT_EQ(SimKernel_Advance(30), 0);
        const std::string out = Output();
        EXPECT_NE(out.find(kind == kBoardTouchNack ? "PERIPH_I3C_Read: HAL_I3C_GetState: Error"
                                                   : "PERIPH_I3C_Read: wait timeout"),
                  std::string::npos)
            << kind << ": " << out;
    }
}

TEST_F(CtpTest, StopIsAcknowledgedAndLaterTouchesWakeNothing)
{
    Cmd("touch 0 40 40");
    ASSERT_EQ(SimKernel_Advance(20), 0);
    static uint64_t took;
    static bool stopped;
    stopped = false;
    xTaskCreate(
        [](void*) {
            const uint64_t t = SimKernel_NowUs();
            Ctp_Stop();
            // Stored before the flag is set, so once stopped is true the duration is valid. It is
            // virtual time in microseconds, and the limit below is 200 ms.
            took = SimKernel_NowUs() - t;
            stopped = true;
            vTaskSuspend(nullptr);
        },
        "Stop", 1024, nullptr, 13, nullptr);
    ASSERT_EQ(SimKernel_Advance(300), 0);
    ASSERT_TRUE(stopped);
    EXPECT_LT(took, 200000u);
    // Both counters in one sum, so a read on either controller after the stop breaks the
    // comparison.
    const uint32_t reads = Ctp_ReadCount(0) + Ctp_ReadCount(1);
    Cmd("touch 0 80 80");
    Cmd("touch 1 80 80");
    ASSERT_EQ(SimKernel_Advance(100), 0);
    EXPECT_EQ(Ctp_ReadCount(0) + Ctp_ReadCount(1), reads);
    uint16_t x = 0, y = 0;
    EXPECT_EQ(Ctp_GetPoint1(&x, &y), 1u);  // the last point stays
    // Still 40 and not 80: the touch made after the stop never reached the stored point.
    EXPECT_EQ(x, 40);
}
