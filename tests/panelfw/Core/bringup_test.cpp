// Board bring-up against the board's models: the pin map as the GPIO log and
// the pins show it, the claims, the I3C error count, the stop at a refused
// claim.
#include "panelfw/Core/event.h"
#include "panelfw/Core/i3c.h"
#include "panelfw/Core/mpu.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/rm.h"
#include "panelfw/Core/spi.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/board_touch.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads a whole log into one string. A log that can't be opened gives an empty string, so the
// checks that look for a line fail, while a check that a line is absent would pass.
std::string ReadLog(const TestBoard& b, const char* name)
{
    std::ifstream f(b.path(std::string("/var/log/") + name + ".log"));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A name that doesn't parse is reported with the pin, and the helper then goes on to read; port
// and n start at zero so that this read has defined arguments.
int Level(const char* pin)
{
    int port = 0, n = 0;
    EXPECT_EQ(BoardGpio_Parse(pin, &port, &n), 0) << pin;
    return BoardGpio_Read(port, n);
}

// Lines of the log that name the pin, in order, without their times.
std::string PinLines(const std::string& log, const std::string& pin)
{
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // Drops the time in front of the first space. A line with no space is kept whole, because
        // npos + 1 wraps to 0.
        const size_t sp = line.find(' ');
        const std::string rest = line.substr(sp + 1);
        // The compared text includes the space after the name, so "PB1" would not match a line for
        // "PB10". Two matching lines "out" and "0" come back as "out;0;".
        if (rest.compare(0, pin.size() + 1, pin + " ") == 0)
            out += rest.substr(pin.size() + 1) + ";";
    }
    return out;
}

}  // namespace

TEST_F(PanelSimTest, PinMapOutputsAndIdPins)
{
    // The claim, MPU, DMA and priority checks at the end of this test rely on this start-up
    // sequence having run.
    Mpu_Config();
    Rm_RequestAll();
    ASSERT_EQ(Spi_InitPanels(), 0);
    Port_InitPins();
    // Switchable outputs: on drives the active level, off the other.
    const struct {
        uint32_t index;
        const char* pin;
        // The level expected when the output is on. PD2 is the one active-low entry: on must read
        // 0 and off must read 1.
        int active;
    } outputs[] = {{0, "PF12", 1}, {1, "PF11", 1}, {2, "PF8", 1}, {3, "PF3", 1}, {4, "PC9", 1},
                   {5, "PA15", 1}, {6, "PA13", 1}, {7, "PC3", 1}, {8, "PI6", 1}, {9, "PD2", 0}};
    for (const auto& o : outputs) {
        Port_SetOutput(o.index, 1);
        EXPECT_EQ(Level(o.pin), o.active) << o.pin;
        Port_SetOutput(o.index, 0);
        EXPECT_EQ(Level(o.pin), !o.active) << o.pin;
    }
    Port_SetOutput(10, 1);  // no such output: nothing

    // Taken after the outputs were switched, so PF8 and PC9 may have more lines than their set-up;
    // that is why the chip selects and resets are matched by prefix only.
    const std::string gpio = ReadLog(*board_, "panel_gpio");
    for (const char* pin : {"PA1", "PB2", "PB7", "PB9", "PB10", "PB11", "PB13", "PD1", "PD8", "PD9", "PD13", "PD15",
                            "PE8", "PF5", "PF6", "PF9", "PG7", "PG11", "PG14", "PG15", "PH11"}) {
        EXPECT_EQ(PinLines(gpio, pin), "out;") << pin;  // driven low from the start
        EXPECT_EQ(Level(pin), 0) << pin;
    }
    // Chip selects and resets are written high before they become outputs.
    for (const char* pin : {"PH12", "PA14", "PF8", "PC9"})
        EXPECT_EQ(PinLines(gpio, pin).rfind(std::string(pin[1] == 'H' || pin[1] == 'A' ? "out pull-up;" : "out;"), 0), 0u)
            << pin << ": " << PinLines(gpio, pin);
    EXPECT_EQ(Level("PH12"), 1);
    EXPECT_EQ(Level("PA14"), 1);
    for (const char* pin : {"PC6", "PC4", "PF10", "PA7", "PG12", "PG8", "PG5", "PI8"})
        EXPECT_EQ(PinLines(gpio, pin), "in pull-up;") << pin;
    EXPECT_EQ(PinLines(gpio, "PB3"), "in;");

    // The identification pins: inputs first, outputs once they were read.
    EXPECT_EQ(PinLines(gpio, "PF13"), "in pull-up;");
    Port_InitIdPinsAsOutputs();
    // The log is read again because gpio is a copy from before the switch to outputs.
    EXPECT_EQ(PinLines(ReadLog(*board_, "panel_gpio"), "PF13"), "in pull-up;out;0;");
    EXPECT_EQ(PinLines(ReadLog(*board_, "panel_gpio"), "PF15"), "in pull-up;out;0;");

    const std::string claims = ReadLog(*board_, "panel_claims");
    EXPECT_NE(claims.find("request 2 85\n"), std::string::npos);
    // The newline in the searched text matters: without it "request 20 1" would also match ids 10
    // and 11, and a line ending in "refused" would count as granted.
    for (int id = 0; id < 12; id++)
        EXPECT_NE(claims.find("request 20 " + std::to_string(id) + "\n"), std::string::npos) << id;
    EXPECT_NE(claims.find("mpu 2 0x81000000-0x813FFFFF attr 1"), std::string::npos);
    EXPECT_NE(claims.find("dma channel 3 request 37"), std::string::npos);
    EXPECT_NE(claims.find("dma channel 4 request 43"), std::string::npos);
    EXPECT_EQ(NVIC_GetPriority(112), 5u);
    EXPECT_EQ(NVIC_GetPriority(67), 5u);
}

TEST_F(PanelSimTest, ThreeI3cErrorsInARowPostTheBusEvent)
{
    // The transfers below finish by interrupt, so the handler has to be connected before the first
    // one.
    SimKernel_SetIrqHandler(96, I3c0_IrqHandler);
    Event_Init();
    I3c_Init();
    // Static, so that the bytes and the descriptor stay valid while the interrupts work on them.
    static uint8_t reg[2] = {0xA4, 1};
    static I3C_PrivateTypeDef desc = {0x38, {reg, 2}, {nullptr, 0}, HAL_I3C_DIRECTION_WRITE};
    // An ASSERT in this lambda leaves only the lambda, so the test itself carries on after a
    // failed transfer.
    auto transfer = [&]() {
        I3C_XferTypeDef x = {};
        HAL_I3C_AddDescToFrame(I3c_Handle(0), nullptr, &desc, &x, 1, I3C_PRIVATE_WITH_ARB_STOP);
        ASSERT_EQ(HAL_I3C_Ctrl_Transmit_IT(I3c_Handle(0), &x), HAL_OK);
        ASSERT_EQ(SimKernel_Advance(2), 0);
        // The zero wait makes this a check as well: the take fails unless the transfer ended
        // within the 2 ms just advanced.
        ASSERT_EQ(xSemaphoreTake(I3c_Done(0), 0), pdTRUE);  // given by completion and error alike
    };
    // Empties the queue and drops the other events, so each call counts only what was posted since
    // the last one.
    auto busEvents = [&]() {
        int n = 0;
        while (Event_Count() > 0) {
            AppEvent e;
            Event_Receive(&e);
            n += Event_Equals(&e, 1, 3, 18, 1, 0) ? 1 : 0;
        }
        return n;
    };
    BoardTouch_Inject(0, kBoardTouchNack, 2);
    transfer();
    transfer();
    transfer();  // completes: the count starts again
    EXPECT_EQ(I3c_ErrorCount(0), 0u);
    BoardTouch_Inject(0, kBoardTouchNack, 2);
    transfer();
    transfer();
    // Four errors have happened by now, but never more than two in a row, so no event is due.
    EXPECT_EQ(busEvents(), 0);
    EXPECT_EQ(I3c_ErrorCount(0), 2u);
    BoardTouch_Inject(0, kBoardTouchNack, 1);
    transfer();
    EXPECT_EQ(busEvents(), 1);
    // The total is not reset by a success: 2 + 2 + 1 = 5.
    EXPECT_EQ(I3c_ErrorTotal(0), 5u);
    EXPECT_EQ(I3c_LastError(0), 4u);
}

// Boots its own board instead of using the fixture, because the refusal must be in the
// configuration before the boot. The checks after the boot are EXPECTs, so a failure still reaches
// the shutdown at the end.
TEST(Bringup, ARefusedClaimStopsStartUp)
{
    TestBoard board;
    PanelSimConfig cfg;
    cfg.boardRoot = board.root().c_str();
    cfg.virtualTime = true;
    cfg.callerPriority = 10;
    cfg.board.exitWhenOffline = false;
    cfg.board.refuseClass = 20;
    cfg.board.refuseId = 5;
    ASSERT_EQ(PanelSim_Boot(&cfg), 0);
    // A lambda used as a task function can't capture, so the flag is static, and it is cleared
    // here in case the test is repeated in one process.
    static bool after;
    after = false;
    xTaskCreate(
        [](void*) {
            Rm_RequestAll();
            after = true;
            vTaskSuspend(nullptr);
        },
        "Main", 1024, nullptr, 13, nullptr);
    SimKernel_Advance(5);
    char state[64];
    PanelSim_Command("state", state, sizeof state);
    EXPECT_STREQ(state, "ok halted");
    EXPECT_FALSE(after);
    const std::string claims = ReadLog(board, "panel_claims");
    // Id 5 is logged as refused and id 6 is never asked for: the claims stop at the first refusal.
    EXPECT_NE(claims.find("request 20 5 refused"), std::string::npos) << claims;
    EXPECT_EQ(claims.find("request 20 6"), std::string::npos);
    PanelSim_Shutdown();
}
