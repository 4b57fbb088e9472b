// The link on pseudo-terminals: binding by endpoint, raw bytes, the greeting,
// framing on the wire, the send checks, a closed peer and the stop flag.
// Each case runs in its own process under ctest; the link starts once per process.
#include "fxcore/link/ipc/ipc_link.h"

#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/link_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

bool s_Destroyed = false;

// Channel n is on tty tty_of_channel[n]; the dst files say so in both number
// forms, among files that name nothing.
RigOptions Options()
{
    RigOptions o;
    const int tty[5] = {3, 0, 6, 1, 2};
    std::memcpy(o.tty_of_channel, tty, sizeof tty);
    o.dst = {
        {0, "0x401\n"}, {1, "1027\n"},  {2, "0x404"},          {3, "1024\n"},
        {4, "garbage\n"}, {5, "-1026\n"}, {6, "0x402\n"},     {7, "99999999999999999999999\n"},
        {8, "0x\n"},      {9, ""},
    };
    return o;
}

LinkRig& Link()
{
    if (!RigStarted())
        EventQueue_Init();
    return Rig(Options());
}

#define NEEDS_INTACT_LINK()                                             \
    if (s_Destroyed)                                                    \
    GTEST_SKIP() << "an earlier case closed channels; run it on its own"
#define NEEDS_OWN_PROCESS()                                             \
    if (RigStarted())                                                   \
    GTEST_SKIP() << "closes channels: needs a process of its own (ctest)"

std::vector<uint8_t> Wire(uint32_t cmd, uint32_t kind, uint32_t length, const uint8_t* payload = nullptr)
{
    std::vector<uint8_t> b(kIpcHeaderSize + (payload ? length : 0));
    IpcMessage m = {cmd, kind, 0, length, payload};
    IpcMessage_PackHeader(&m, b.data());
    if (payload)
        std::memcpy(b.data() + kIpcHeaderSize, payload, length);
    return b;
}

void Write(LinkRig& rig, uint32_t ch, const std::vector<uint8_t>& b)
{
    ASSERT_EQ(PanelLink_WriteRaw(&rig.panel, ch, b.data(), b.size()), 0);
}

bool WaitThreads(const char* name, int want)
{
    return RigWaitUntil([&] { return ThreadsNamed(name) == want; });
}

}  // namespace

TEST(IpcLink, BindsEachChannelByTheEndpointInItsDstFile)
{
    LinkRig& rig = Link();
    EXPECT_EQ(rig.start_result, 0);
    EXPECT_NE(rig.start_log.find("A-Core: Bound endpoint 0x400 to /dev/ttyRPMSG3\n"), std::string::npos)
        << rig.start_log;
    EXPECT_NE(rig.start_log.find("A-Core: Bound endpoint 0x402 to /dev/ttyRPMSG6\n"), std::string::npos);
    EXPECT_NE(rig.start_log.find("IPC Init Finished.\n"), std::string::npos);
    EXPECT_EQ(ThreadsNamed("IPC_Rx"), 5);
    EXPECT_EQ(ThreadsNamed("IPC_Process"), 5);
    EXPECT_EQ(ThreadsNamed("IPC_Tx"), 5);

    // A message written on each channel's tty reaches that channel's handler.
    for (uint32_t ch : {0u, 1u, 2u, 4u}) {
        Write(rig, ch, Wire(100 + ch, REQ, 0));
        SeenMsg m;
        ASSERT_TRUE(RigSeen().Next(&m, kRigHangMs)) << "channel " << ch;
        EXPECT_EQ(m.channel, ch);
        EXPECT_EQ(m.cmd, 100 + ch);
    }
}

TEST(IpcLink, GreetsEveryChannelOnceBeforeAnythingElse)
{
    NEEDS_INTACT_LINK();
    LinkRig& rig = Link();
    for (uint32_t ch = 0; ch < 5; ++ch) {
        ASSERT_EQ(rig.first[ch].size(), 1u) << "channel " << ch;
        const PanelMsg& g = rig.first[ch][0];
        EXPECT_EQ(g.cmd, 0u);
        EXPECT_EQ(g.kind, static_cast<uint32_t>(NTF));
        EXPECT_EQ(g.status, 0u);
        EXPECT_EQ(g.length, 0u);
    }
}

TEST(IpcLink, RawModeCarriesEveryByteValueBothWays)
{
    NEEDS_INTACT_LINK();
    LinkRig& rig = Link();
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);  // NUL, ^C, ^S, ^Q, CR, LF, DEL, ...

    Write(rig, 2, Wire(19, REQ, sizeof all, all));
    SeenMsg in;
    ASSERT_TRUE(RigSeen().Next(&in, kRigHangMs));
    ASSERT_EQ(in.length, sizeof all);
    EXPECT_EQ(0, std::memcmp(in.payload.data(), all, sizeof all));

    IpcMessage out = {19, RES, 0, sizeof all, all};
    ASSERT_EQ(IpcLink_Send(2, &out), 0);
    PanelMsg got;
    ASSERT_EQ(PanelLink_Receive(&rig.panel, 2, &got, kRigHangMs), 1);
    EXPECT_EQ(got.cmd, 19u);
    EXPECT_EQ(got.kind, static_cast<uint32_t>(RES));
    ASSERT_EQ(got.length, sizeof all);
    EXPECT_EQ(0, std::memcmp(got.payload, all, sizeof all));
    EXPECT_TRUE(RigSeen().Sync(&rig.panel, 2).empty()) << "nothing echoed back";
    EXPECT_TRUE(RigSent(&rig.panel, 2).empty()) << "nothing echoed back";
}

TEST(IpcLink, FramesTheStreamHoweverItArrives)
{
    NEEDS_INTACT_LINK();
    LinkRig& rig = Link();
    uint8_t p[40];
    for (int i = 0; i < 40; ++i)
        p[i] = static_cast<uint8_t>(0xF0 ^ i);

    // Two messages in one write: both, in order.
    std::vector<uint8_t> two = Wire(1, REQ, 4, p);
    std::vector<uint8_t> second = Wire(2, NTF, 0);
    two.insert(two.end(), second.begin(), second.end());
    Write(rig, 2, two);
    SeenMsg m;
    ASSERT_TRUE(RigSeen().Next(&m, kRigHangMs));
    EXPECT_EQ(m.cmd, 1u);
    EXPECT_EQ(m.length, 4u);
    ASSERT_TRUE(RigSeen().Next(&m, kRigHangMs));
    EXPECT_EQ(m.cmd, 2u);
    // Header only: length 0 and no data pointer.
    EXPECT_EQ(m.length, 0u);
    EXPECT_TRUE(m.data_null);

    // One message in three writes, inside the header and inside the payload,
    // each read by the link before the next is written.
    std::vector<uint8_t> split = Wire(3, REQ, sizeof p, p);
    uint64_t read = RigBytesRead();
    Write(rig, 2, {split.begin(), split.begin() + 7});
    ASSERT_TRUE(RigWaitRead(read, 7));
    Write(rig, 2, {split.begin() + 7, split.begin() + 30});
    ASSERT_TRUE(RigWaitRead(read, 30));
    Write(rig, 2, {split.begin() + 30, split.end()});
    // Nothing before the last piece, nothing after the message.
    std::vector<SeenMsg> got = RigSeen().Sync(&rig.panel, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cmd, 3u);
    ASSERT_EQ(got[0].length, sizeof p);
    EXPECT_EQ(0, std::memcmp(got[0].payload.data(), p, sizeof p));
}

TEST(IpcLink, OversizedHeaderDropsTheReadAndTheNextMessageGetsThrough)
{
    NEEDS_INTACT_LINK();
    LinkRig& rig = Link();
    for (uint32_t bad : {481u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> b = Wire(4, REQ, bad);
        std::vector<uint8_t> valid = Wire(5, REQ, 0);
        b.insert(b.end(), valid.begin(), valid.end());
        const uint64_t read = RigBytesRead();
        Write(rig, 2, b);
        ASSERT_TRUE(RigWaitRead(read, b.size())) << bad;
        // The next write starts a read of its own: only message 6 is delivered.
        Write(rig, 2, Wire(6, REQ, 0));
        std::vector<SeenMsg> got = RigSeen().Sync(&rig.panel, 2);
        ASSERT_EQ(got.size(), 1u) << bad;
        EXPECT_EQ(got[0].cmd, 6u) << bad;
    }
}

TEST(IpcLink, SendChecksAndHeaderOnlyMessages)
{
    NEEDS_INTACT_LINK();
    LinkRig& rig = Link();
    uint8_t big[kIpcMaxPayload + 1];
    std::memset(big, 0x5A, sizeof big);
    IpcMessage m = {40, NTF, 7, kIpcMaxPayload, big};

    EXPECT_EQ(IpcLink_Send(5, &m), -1);
    EXPECT_EQ(IpcLink_Send(2, nullptr), -1);
    EXPECT_EQ(IpcLink_SendDirect(5, &m), -1);
    EXPECT_EQ(IpcLink_SendDirect(2, nullptr), -1);
    m.length = kIpcMaxPayload + 1;
    EXPECT_EQ(IpcLink_Send(2, &m), -2);
    EXPECT_EQ(IpcLink_SendDirect(2, &m), -2);

    // 480 bytes go out whole, the fields as given.
    m.length = kIpcMaxPayload;
    ASSERT_EQ(IpcLink_Send(2, &m), 0);
    PanelMsg got;
    ASSERT_EQ(PanelLink_Receive(&rig.panel, 2, &got, kRigHangMs), 1);
    EXPECT_EQ(got.cmd, 40u);
    EXPECT_EQ(got.status, 7u);
    EXPECT_EQ(got.length, kIpcMaxPayload);
    EXPECT_EQ(got.payload[kIpcMaxPayload - 1], 0x5A);

    // A length with null data is sent as a header-only message.
    m = {41, NTF, 0, 12, nullptr};
    ASSERT_EQ(IpcLink_Send(4, &m), 0);
    ASSERT_EQ(PanelLink_Receive(&rig.panel, 4, &got, kRigHangMs), 1);
    EXPECT_EQ(got.cmd, 41u);
    EXPECT_EQ(got.length, 0u);

    m = {42, RES, 0, 3, big};
    ASSERT_EQ(IpcLink_SendDirect(1, &m), 0);
    ASSERT_EQ(PanelLink_Receive(&rig.panel, 1, &got, kRigHangMs), 1);
    EXPECT_EQ(got.cmd, 42u);
    EXPECT_EQ(got.length, 3u);

    // Nothing else went out: the refused sends queued nothing.
    EXPECT_TRUE(RigSent(&rig.panel, 2).empty());
    EXPECT_EQ(IpcLink_GetErrorCount(2), 0u);
    EXPECT_EQ(IpcLink_GetErrorCount(5), 0u);
}

TEST(IpcLink, ChannelWithoutHandlerConsumesAndDrops)
{
    NEEDS_INTACT_LINK();
    LinkRig& rig = Link();
    const uint32_t dropped = IpcLink_GetDropCount(3);
    Write(rig, 3, Wire(1, REQ, 0));
    RigWaitUntil([&] { return IpcLink_GetDropCount(3) != dropped; });
    ASSERT_EQ(IpcLink_GetDropCount(3), dropped + 1);
    for (uint32_t ch : {0u, 1u, 2u, 4u})
        EXPECT_TRUE(RigSeen().Sync(&rig.panel, ch).empty()) << "reached the handler of channel " << ch;

    static Seen s_Ch3;
    EXPECT_EQ(IpcLink_GetHandler(3), nullptr);
    const IpcHandler record = [](const IpcMessage* m) { s_Ch3.Push(3, m); };
    IpcLink_SetHandler(3, record);
    EXPECT_EQ(IpcLink_GetHandler(3), record);
    Write(rig, 3, Wire(2, REQ, 0));
    std::vector<SeenMsg> got = s_Ch3.Sync(&rig.panel, 3);
    ASSERT_EQ(got.size(), 1u) << "the message sent before the handler was set is gone";
    EXPECT_EQ(got[0].cmd, 2u);
    EXPECT_EQ(IpcLink_GetDropCount(3), dropped + 1);
    IpcLink_SetHandler(3, nullptr);
    IpcLink_SetHandler(9, record);  // ignored
    EXPECT_EQ(IpcLink_GetHandler(9), nullptr);
    EXPECT_EQ(IpcLink_GetHandler(3), nullptr);
}

TEST(IpcLink, ClosedPeerEndsConsoleAndEventReceiversWithAnError)
{
    NEEDS_OWN_PROCESS();
    LinkRig& rig = Link();
    s_Destroyed = true;
    AppEvent ev;
    EXPECT_NE(EventQueue_Poll(&ev), 0) << "no event before";

    PanelLink_CloseChannel(&rig.panel, 0);
    ASSERT_EQ(EventQueue_ReceiveT(kRigHangMs, &ev), 0);
    const AppEvent want = AppEvent_Make(EV_SYS_UI_COMMU_ERROR, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev, &want));
    EXPECT_TRUE(WaitThreads("IPC_Rx", 4));

    // Channel 2 keeps trying: after its second failed read still no event, its
    // receiver stays (the others wait in their reads and count none).
    const uint64_t reads = RigReadCalls();
    PanelLink_CloseChannel(&rig.panel, 2);
    ASSERT_TRUE(RigWaitUntil([&] { return RigReadCalls() >= reads + 2; }));
    EXPECT_NE(EventQueue_Poll(&ev), 0);
    EXPECT_EQ(ThreadsNamed("IPC_Rx"), 4);

    // Writes to a closed peer fail and are counted.
    IpcMessage m = {1, NTF, 0, 0, nullptr};
    EXPECT_EQ(IpcLink_SendDirect(2, &m), -3);
    EXPECT_EQ(IpcLink_GetErrorCount(2), 1u);
    EXPECT_EQ(IpcLink_Send(2, &m), 0);
    EXPECT_TRUE(RigWaitUntil([] { return IpcLink_GetErrorCount(2) >= 2; }));
    EXPECT_EQ(IpcLink_GetErrorCount(2), 2u);

    // The other channels go on.
    Write(rig, 4, Wire(9, NTF, 0));
    SeenMsg seen;
    ASSERT_TRUE(RigSeen().Next(&seen, kRigHangMs));
    EXPECT_EQ(seen.channel, 4u);
}

TEST(IpcLink, AfterStopReceiversEndOnlyWhenAReadFails)
{
    NEEDS_OWN_PROCESS();
    LinkRig& rig = Link();
    s_Destroyed = true;
    IpcLink_Stop();

    Write(rig, 2, Wire(8, REQ, 0));
    SeenMsg m;
    ASSERT_TRUE(RigSeen().Next(&m, kRigHangMs)) << "a read that succeeds still delivers";
    EXPECT_EQ(m.cmd, 8u);
    EXPECT_EQ(ThreadsNamed("IPC_Rx"), 5) << "idle devices keep their receivers";

    PanelLink_CloseChannel(&rig.panel, 2);
    EXPECT_TRUE(WaitThreads("IPC_Rx", 4));
    PanelLink_CloseChannel(&rig.panel, 0);
    EXPECT_TRUE(WaitThreads("IPC_Rx", 3));
    AppEvent ev;  // the receivers that ended posted what they would before ending
    EXPECT_NE(EventQueue_Poll(&ev), 0) << "a stopped link reports no error";

    // Sending still works on the channels left.
    IpcMessage out = {5, RES, 0, 0, nullptr};
    EXPECT_EQ(IpcLink_Send(4, &out), 0);
    PanelMsg got;
    EXPECT_EQ(PanelLink_Receive(&rig.panel, 4, &got, kRigHangMs), 1);
}
