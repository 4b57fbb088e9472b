// The endpoints on the board's RPMsg ttys, with a Python peer writing as
// fxcore does: what one write completes arrives as one buffer, a message in
// two writes arrives whole, a header over 480 bytes sends the held bytes on
// and cutting starts again; a transmit is one write; each whole message
// either way is a line of the board's link log.
#include "common/formats/ipc_message.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/openamp/openamp.h"
#include "platform/openamp/openamp_host.h"
#include "platform/panel_board/panel_sim.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One delivery from an endpoint: the channel number and a copy of the bytes, so a test can still
// compare them after later callbacks have run.
struct Received {
    uint32_t ch;
    std::vector<uint8_t> bytes;
};
std::vector<Received> g_Got;
// One endpoint for each channel, and the index is the channel number. That holds because SetUp
// creates them in array order.
VIRT_UART_HandleTypeDef g_Uart[5];

void OnRx(VIRT_UART_HandleTypeDef* u)
{
    // The endpoint address minus the base gives the channel, the same number as in the ttyRPMSG
    // device name.
    g_Got.push_back({u->ept.addr - kOpenAmpEndpointBase, std::vector<uint8_t>(u->pRxBuffPtr, u->pRxBuffPtr + u->RxXferSize)});
}

void IpccIrq(void)
{
    HAL_IPCC_RX_IRQHandler(&hipcc);
}

// Builds a message as hex text, the form the Python writer takes: four header words (command, 2,
// 0, claimed length), then payload bytes counting up from the command. The real and the claimed
// length are separate so that a header can lie: Msg(6, 20, 500) is 36 bytes long but announces
// 500.
std::string Msg(uint32_t cmd, uint32_t length, uint32_t claimed)
{
    uint8_t h[16];
    IpcMessage_WriteU32(h, cmd);
    IpcMessage_WriteU32(h + 4, 2);
    IpcMessage_WriteU32(h + 8, 0);
    IpcMessage_WriteU32(h + 12, claimed);
    std::string hex;
    char b[3];
    for (uint8_t v : h) {
        std::snprintf(b, sizeof b, "%02x", v);
        hex += b;
    }
    for (uint32_t i = 0; i < length; i++) {
        // The mask wraps the count: with command 3, payload byte 253 is 0x00.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>((cmd + i) & 0xFF));
        hex += b;
    }
    return hex;
}

// Turns Msg's hex text back into bytes for comparison, two digits at a time. A single digit left
// at the end is dropped.
std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return v;
}

class OpenAmpLink : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        // A failed ASSERT in the base class returns from its own SetUp and no further, so it has
        // to be checked here before the board is used.
        if (HasFatalFailure())
            return;
        g_Got.clear();
        // The mailbox and its interrupt are ready before OpenAMP starts, and the endpoints are
        // created after it.
        hipcc.Instance = IPCC1;
        ASSERT_EQ(HAL_IPCC_Init(&hipcc), HAL_OK);
        SimKernel_SetIrqHandler(kIpccRxLine, IpccIrq);
        NVIC_SetPriority(kIpccRxLine, 5);
        NVIC_EnableIRQ(kIpccRxLine);
        ASSERT_EQ(MX_OPENAMP_Init(RPMSG_REMOTE, nullptr), 0);
        for (auto& u : g_Uart) {
            u = VIRT_UART_HandleTypeDef{};
            ASSERT_EQ(VIRT_UART_Init(&u), VIRT_UART_OK);
            ASSERT_EQ(VIRT_UART_RegisterCallback(&u, VIRT_UART_RXCPLT_CB_ID, OnRx), VIRT_UART_OK);
        }
        // Addresses follow the order of creation, so the fifth endpoint sits at 0x404.
        EXPECT_EQ(g_Uart[4].ept.addr, 0x404u);
        EXPECT_EQ(MAILBOX_Poll(), 0);  // Linux attached
        // The attach has been used up by the first poll, so a test starts with nothing waiting.
        EXPECT_EQ(MAILBOX_Poll(), -11);
    }

    // The peer writes each hex string as one write, the next one once the
    // panel took the one before (so no two are read as one).
    void Peer(uint32_t ch, const std::vector<std::string>& writes)
    {
        const std::string cmd = std::string("python3 ") + FX_SOURCE_DIR + "/tests/platform/openamp/tty_writer.py " +
                                board_->root() + "/dev/ttyRPMSG" + std::to_string(ch);
        std::FILE* peer = popen(cmd.c_str(), "w");
        ASSERT_TRUE(peer);
        // The condition is a lambda without captures, handed over with a void pointer, so what it
        // needs travels in this struct. The byte goal starts from what the channel has already
        // taken, because that count keeps growing.
        struct Want {
            uint32_t ch;
            uint64_t bytes;
        } want{ch, OpenAmpHost_Taken(ch)};
        for (const std::string& w : writes) {
            std::fprintf(peer, "%s\n", w.c_str());
            std::fflush(peer);
            // Two hex digits make one byte: a write of 40 digits raises the goal by 20.
            want.bytes += w.size() / 2;
            const int rc = SimKernel_SettleUntil(
                [](void* p) {
                    const Want* w = static_cast<const Want*>(p);
                    return OpenAmpHost_Taken(w->ch) >= w->bytes;
                },
                &want, kHangLimitMs);
            EXPECT_EQ(rc, 0) << "the panel took " << OpenAmpHost_Taken(ch) << " of " << want.bytes << " bytes";
            // After a timeout, further writes could be read together with the stuck one, so the
            // peer stops here.
            if (rc != 0)
                break;
        }
        // Closing the pipe ends the script's input, and its exit status must be 0.
        EXPECT_EQ(pclose(peer), 0);
    }

    // What the panel took, polled off the mailbox: n buffers.
    void ExpectBuffers(size_t n)
    {
        MAILBOX_Poll();
        ASSERT_EQ(g_Got.size(), n);
    }

    // A bound for a hung run, not an expected duration.
    static constexpr uint32_t kHangLimitMs = 120000;
};

}  // namespace

TEST_F(OpenAmpLink, ThreeMessagesInOneWriteArriveAsOneBuffer)
{
    // 20 + 16 + 496 = 532 bytes. The last payload is exactly 480, the largest length a header may
    // claim.
    const std::string all = Msg(1, 4, 4) + Msg(2, 0, 0) + Msg(3, 480, 480);
    Peer(2, {all});
    ExpectBuffers(1);
    EXPECT_EQ(g_Got[0].ch, 2u);
    EXPECT_EQ(g_Got[0].bytes, Bytes(all));
}

TEST_F(OpenAmpLink, OneMessageInTwoWritesArrivesWhole)
{
    const std::string m = Msg(7, 100, 100);
    // Forty digits are 20 bytes: the whole header and 4 of the 100 payload bytes, so the first
    // write must be held until the rest comes.
    Peer(1, {m.substr(0, 40), m.substr(40)});
    ExpectBuffers(1);
    EXPECT_EQ(g_Got[0].ch, 1u);
    EXPECT_EQ(g_Got[0].bytes, Bytes(m));
}

TEST_F(OpenAmpLink, OversizedHeaderSendsTheHeldBytesOnAndCuttingRestarts)
{
    const std::string good = Msg(5, 8, 8);
    const std::string bad = Msg(6, 20, 500);
    const std::string next = Msg(9, 2, 2);
    // The first write ends 5 bytes into a header. The second completes that message (24 bytes) and
    // adds the 36 with the bad header, so one buffer of 60 goes on. The third must then arrive as
    // a buffer of its own.
    Peer(3, {good.substr(0, 10), good.substr(10) + bad, next});
    ExpectBuffers(2);
    EXPECT_EQ(g_Got[0].bytes, Bytes(good + bad));
    EXPECT_EQ(g_Got[1].bytes, Bytes(next));
}

TEST_F(OpenAmpLink, TransmitIsOneWriteToTheTty)
{
    const int fd = open((board_->root() + "/dev/ttyRPMSG0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> m = Bytes(Msg(1, 30, 30) + Msg(2, 3, 3));
    ASSERT_EQ(VIRT_UART_Transmit(&g_Uart[0], m.data(), static_cast<uint16_t>(m.size())), VIRT_UART_OK);
    std::vector<uint8_t> got(1024);
    struct pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kHangLimitMs), 1);
    // A single read has to return all 65 bytes (46 + 19), which shows that both messages left in
    // one write.
    const ssize_t n = read(fd, got.data(), got.size());
    close(fd);
    ASSERT_EQ(n, static_cast<ssize_t>(m.size()));
    got.resize(static_cast<size_t>(n));
    EXPECT_EQ(got, m);
    char out[64];
    // The fault applies to the next two transmits, and the third works again.
    PanelSim_Command("fault vuart 2", out, sizeof out);
    EXPECT_EQ(VIRT_UART_Transmit(&g_Uart[0], m.data(), 4), VIRT_UART_ERROR);
    EXPECT_EQ(VIRT_UART_Transmit(&g_Uart[0], m.data(), 4), VIRT_UART_ERROR);
    EXPECT_EQ(VIRT_UART_Transmit(&g_Uart[0], m.data(), 4), VIRT_UART_OK);
}

TEST_F(OpenAmpLink, EachWholeMessageEitherWayIsALineOfTheLinkLog)
{
    // taken: two whole messages, then one and the bytes behind a bad header
    Peer(2, {Msg(1, 4, 4) + Msg(2, 0, 0)});
    // The 24-byte message gets a normal line. The 36 bytes behind the bad header are logged as a
    // plain byte count.
    Peer(3, {Msg(5, 8, 8) + Msg(6, 20, 500)});
    const int fd = open((board_->root() + "/dev/ttyRPMSG0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> m = Bytes(Msg(7, 30, 30) + Msg(8, 3, 3));
    ASSERT_EQ(VIRT_UART_Transmit(&g_Uart[0], m.data(), static_cast<uint16_t>(m.size())), VIRT_UART_OK);
    close(fd);
    std::string lines;
    std::istringstream in(board_->read("/var/log/panel_link.log"));
    for (std::string l; std::getline(in, l);)
        lines += l.substr(l.find(' ') + 1) + "\n";  // without the board's time
    // A message line holds direction, channel, command, the second header word and payload length:
    // "rx 2 1 2 4" is command 1 with 4 bytes on channel 2.
    EXPECT_EQ(lines, "rx 2 1 2 4\nrx 2 2 2 0\nrx 3 5 2 8\nrx 3 bytes 36\ntx 0 7 2 30\ntx 0 8 2 3\n");
}
