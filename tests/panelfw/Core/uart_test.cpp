// The DIN MIDI UART against the board's wire (a pseudo-terminal), virtual time.
#include "panelfw/Core/uart.h"

#include "panelfw/Core/os.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_din.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// OnByte receives nothing but the byte, so the received data has to sit at file scope; SetUp
// empties it for each test.
std::vector<uint8_t> s_Received;

void OnByte(uint8_t b)
{
    s_Received.push_back(b);
}

class UartTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        s_Received.clear();
        SimKernel_SetIrqHandler(kUartDinLine, UartDin_IrqHandler);
        ASSERT_EQ(OS_SemCreate(&rxSignal_, 0), kOsOk);
    }
    void TearDown() override
    {
        // A test that never opened the wire leaves wire_ at -1, and there is nothing to close.
        if (wire_ >= 0)
            close(wire_);
        PanelSimTest::TearDown();
    }

    // Takes the stock DIN MIDI settings and overrides the baud rate and transmit polarity, so a
    // test can also open the port wrongly. The wire is opened non-blocking, which leaves the
    // waiting to ReadWire.
    void Open(uint32_t baud, uint32_t txInvert)
    {
        UartConfig c = Uart_DinMidiConfig(OnByte, rxSignal_, nullptr);
        c.baudRate = baud;
        c.txInvert = txInvert;
        Uart_Open(&c);
        wire_ = open(board_->path("/dev/ttyPanelMidi").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(wire_, 0);
    }

    // What the far end of the wire read within a short wall time.
    std::string ReadWire(size_t want, int waitMs = 2000)
    {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // Ends as soon as enough bytes are in, otherwise at the deadline with whatever came. One
        // read can take up to 256 bytes, so the result may be longer than want.
        while (got.size() < want && std::chrono::steady_clock::now() < until) {
            struct pollfd p = {wire_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char b[256];
                const ssize_t n = read(wire_, b, sizeof b);
                if (n > 0)
                    got.append(b, static_cast<size_t>(n));
            }
        }
        return got;
    }

    // Advances virtual time until want bytes reached the callback.
    void ReceiveUntil(size_t want)
    {
        // Gives up quietly after 400 turns, so callers check the count themselves. The real-time
        // sleep lets bytes cross the pseudo-terminal, which virtual time does not drive.
        for (int i = 0; i < 400 && s_Received.size() < want; i++) {
            SimKernel_Advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string Log(const char* name) const
    {
        std::ifstream f(board_->path(std::string("/var/log/") + name + ".log"));
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    SemaphoreHandle_t rxSignal_ = nullptr;
    int wire_ = -1;
};

}  // namespace

TEST_F(UartTest, DinPortRunsAt31250WithTransmitInvertedBothWays)
{
    Open(kUartDinBaud, 1);
    const std::string setup = Log("panel_uart");
    EXPECT_NE(setup.find("uart 0x40110000 31250 bit/s 8N1 oversampling 8 mode tx rx tx inverted rx normal"),
              std::string::npos)
        << setup;
    // Claimed before use, and its clock on.
    EXPECT_NE(Log("panel_claims").find("request 2 57"), std::string::npos);

    const uint8_t out[3] = {0x90, 0x40, 0x7F};
    const uint64_t t0 = SimKernel_NowUs();
    EXPECT_EQ(Uart_Write(UART_DIN, out, 3), HAL_OK);
    EXPECT_EQ(SimKernel_NowUs() - t0, 3u * kBoardDinByteUs);  // the blocking send keeps the core
    EXPECT_EQ(ReadWire(3), std::string("\x90\x40\x7F", 3));

    // Received bytes reach the callback one by one; the signal is given.
    ASSERT_EQ(write(wire_, "\xF8\x80\x3C\x00", 4), 4);
    ReceiveUntil(4);
    EXPECT_EQ(s_Received, (std::vector<uint8_t>{0xF8, 0x80, 0x3C, 0x00}));
    EXPECT_EQ(OS_SemTryTake(rxSignal_), kOsOk);

    // A receive error restarts the one-byte receive: later bytes still arrive.
    BoardDin_InjectError();
    SimKernel_Advance(1);
    EXPECT_EQ(Uart_RxErrors(UART_DIN), 1u);
    ASSERT_EQ(write(wire_, "\xFE", 1), 1);
    // The count runs from the start of the test: four bytes came before the error, so the new one
    // is the fifth.
    ReceiveUntil(5);
    ASSERT_EQ(s_Received.size(), 5u);
    EXPECT_EQ(s_Received.back(), 0xFE);
}

TEST_F(UartTest, WrongLineSettingsGarbleTheWire)
{
    Open(kUartDinBaud, 0);  // transmit not inverted
    const uint8_t out[2] = {0xC0, 0x05};
    EXPECT_EQ(Uart_Write(UART_DIN, out, 2), HAL_OK);
    // An empty result uses up the whole wait, hence 300 ms here instead of the default 2000. The
    // write still reports HAL_OK, so the wrong polarity shows just on the wire and in the board's
    // log.
    EXPECT_EQ(ReadWire(1, 300), "");
    EXPECT_NE(Log("panel_midi").find("din tx garbled"), std::string::npos);
}

TEST_F(UartTest, UnknownOrUnopenedUartsDoNothing)
{
    UartConfig c = Uart_DinMidiConfig(OnByte, nullptr, nullptr);
    c.instance = reinterpret_cast<USART_TypeDef*>(0x40120000u);
    Uart_Open(&c);
    const uint8_t b = 0;
    EXPECT_EQ(Uart_Write(c.instance, &b, 1), HAL_ERROR);
    EXPECT_EQ(Uart_Write(reinterpret_cast<USART_TypeDef*>(0x40330000u), &b, 1), HAL_ERROR);  // never opened
    // The refused open must leave no line in the set-up log, which shows that it stopped before
    // configuring a port.
    EXPECT_EQ(Log("panel_uart"), "");
    EXPECT_EQ(Uart_GetClockHz(9), 24000000u);
    EXPECT_EQ(Uart_GetClockHz(8), 0u);
}
