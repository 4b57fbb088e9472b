// The panel's link transport on the board's RPMsg ttys, with the test as
// fxcore's side: the greeting, sizes, framing, the ping, unknown cells and
// given-up transmissions.
#include "common/formats/ipc_message.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/vuart.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_sim.h"
#include "platform/stm32hal/stm32hal.h"
#include "support/panel/link_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each test plays the peer of the link: it writes bytes to a channel or hands a buffer straight to
// VUart_OnReceive, lets virtual time pass, then reads what the panel sent with Sent. Received
// messages that reach a handler are observed through RecordCell, which stores them in the two
// vectors below. Those vectors are globals, so the fixture empties them before each test, and the
// framing test also empties them between its cases.
std::vector<IpcMsgRef> g_Cells;
std::vector<std::vector<uint8_t>> g_Payloads;

void RecordCell(const IpcMsgRef* ref)
{
    g_Cells.push_back(*ref);
    // The bytes are copied here, so a later comparison does not depend on the buffer that
    // ref->payload points into.
    g_Payloads.emplace_back(ref->payload, ref->payload + ref->length);
}


class IpcLinkTest : public PanelLinkTest {
protected:
    void SetUp() override
    {
        g_Cells.clear();
        g_Payloads.clear();
        PanelLinkTest::SetUp();
    }
};

}  // namespace

TEST_F(IpcLinkTest, GreetingIsTheHandshakeAndTheLinkAnswersNothing)
{
    EXPECT_EQ(Ipc_IsHandshakeDone(), 0u);
    Write(IPC_CH_UI, Message(IPC_CMD_Handshake, NTF, 0, 0));
    ASSERT_TRUE(RunUntil([] { return Ipc_IsHandshakeDone() == 1; }));
    // Gives a reply time to come out; without it the empty channels would prove nothing.
    Settle();
    for (uint32_t ch = 0; ch < 5; ch++)
        EXPECT_TRUE(Sent(ch).empty()) << ch;
}

TEST_F(IpcLinkTest, PayloadSizes)
{
    // One byte more than the largest payload, so the send of 481 further down still points at real
    // memory.
    std::vector<uint8_t> big(481, 0x5A);
    IpcMsgRef m = {IPC_CMD_RigComment, REQ, 0, 480, big.data()};
    EXPECT_EQ(Ipc_Send(IPC_CH_UI, &m), 0);
    std::vector<uint8_t> got;
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<uint8_t> more = Sent(IPC_CH_UI);
        got.insert(got.end(), more.begin(), more.end());
        // 496 is the 16-byte header plus the 480 payload bytes; they may arrive over several
        // reads.
        return got.size() >= 496;
    }));
    EXPECT_EQ(got.size(), 496u);
    EXPECT_EQ(IpcMessage_ReadU32(&got[12]), 480u);
    m.length = 481;
    EXPECT_EQ(Ipc_Send(IPC_CH_UI, &m), -2);
    // m.length is still 481 here, so -1 instead of -2 shows that the channel is checked before the
    // size.
    EXPECT_EQ(Ipc_Send(5, &m), -1);
    EXPECT_EQ(Ipc_Send(IPC_CH_UI, nullptr), -1);
    Settle();
    EXPECT_TRUE(Sent(IPC_CH_UI).empty());
}

TEST_F(IpcLinkTest, PingIsAnsweredWithoutPayload)
{
    Write(IPC_CH_EVENT, Message(1, REQ, 0, 0));
    std::vector<uint8_t> got;
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<uint8_t> more = Sent(IPC_CH_EVENT);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 16;
    }));
    EXPECT_EQ(got, Message(1, RES, 0, 0));
}

TEST_F(IpcLinkTest, FramingAndUnknownCells)
{
    // A handler's place is cmd * 3 + kind. Kind 3 of cmd 278 would land on 837, the first place of
    // cmd 279, so both must be refused by range.
    g_IpcCh2Table[278 * 3 + NTF] = RecordCell;
    g_IpcCh2Table[40 * 3 + RES] = RecordCell;
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> parts;  // one buffer
        size_t calls;
    };
    // Message takes the payload bytes present, then the length claimed. A claim of 500 exceeds 480
    // and ends the parse, so the valid third message is lost too: one call.
    const Case cases[] = {
        {"three messages in one buffer", {Message(278, NTF, 4, 4), Message(40, RES, 0, 0), Message(278, NTF, 480, 480)}, 3},
        {"the second claims 500", {Message(278, NTF, 4, 4), Message(40, RES, 20, 500), Message(278, NTF, 1, 1)}, 1},
        {"a message running past the buffer", {Message(278, NTF, 10, 30)}, 0},
        {"cmd 279 and kind 3", {Message(279, NTF, 0, 0), Message(278, 3, 0, 0)}, 0},
    };
    for (const Case& c : cases) {
        g_Cells.clear();
        g_Payloads.clear();
        std::vector<uint8_t> buf;
        for (const auto& p : c.parts)
            buf.insert(buf.end(), p.begin(), p.end());
        VUart_OnReceive(IPC_CH_UI, buf.data(), static_cast<uint32_t>(buf.size()));
        Settle();
        EXPECT_EQ(g_Cells.size(), c.calls) << c.what;
    }
    g_Cells.clear();
    g_Payloads.clear();
    const std::vector<uint8_t> m = Message(278, NTF, 480, 480);
    VUart_OnReceive(IPC_CH_UI, m.data(), static_cast<uint32_t>(m.size()));
    ASSERT_TRUE(RunUntil([] { return g_Cells.size() == 1; }));
    EXPECT_EQ(g_Payloads[0], std::vector<uint8_t>(m.begin() + 16, m.end()));
}

TEST_F(IpcLinkTest, HundredFailedWritesDropTheMessage)
{
    char out[64];
    ASSERT_EQ(PanelSim_Command("fault vuart 100", out, sizeof out), 0);
    const IpcMsgRef m = {IPC_CMD_MasterLvlSet, REQ, 0, 0, nullptr};
    ASSERT_EQ(Ipc_Send(IPC_CH_UI, &m), 0);
    ASSERT_TRUE(RunUntil([] { return Ipc_TxDropCount(IPC_CH_UI) == 1; }));
    EXPECT_TRUE(Sent(IPC_CH_UI).empty());
    ASSERT_EQ(Ipc_Send(IPC_CH_UI, &m), 0);  // the next goes out
    std::vector<uint8_t> got;
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<uint8_t> more = Sent(IPC_CH_UI);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 16;
    }));
    // Still 1: the second message went out without adding to the count.
    EXPECT_EQ(Ipc_TxDropCount(IPC_CH_UI), 1u);
}
