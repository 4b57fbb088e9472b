// Looper commands over the link: the panel drives the sequencer's thread with
// LooperControl and reads the notifications that its events become.
#include "common/kos.h"
#include "fxcore/chain/global.h"
#include "fxcore/core/event_loop.h"
#include "fxcore/core/event_queue.h"
#include "fxcore/link/api_ipc.h"
#include "fxcore/link/ipc_cmd_table.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/looper_testing.h"
#include "fxcore/models/rhy_lp.h"
#include "link_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

uint64_t s_T0 = 0;
// 48 frames per millisecond of wall time: the sequencer's delays run as on the board.
uint32_t WallFrames(void)
{
    return uint32_t((GetTimeMs() - s_T0) * 48);
}

void Notify(uint16_t cmd, const void* payload, uint32_t size)
{
    API_Ipc_SendNtf(cmd, payload, size);
}

// "Main": dispatches the queued events.
void StartMain(void)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    EventQueue_Init();
    EventLoopHooks hooks = {};
    hooks.notify = Notify;
    EventLoop_SetHooks(&hooks);
    std::thread([] {
        for (;;) {
            AppEvent e;
            if (EventQueue_ReceiveT(20, &e) == 0)
                EventLoop_DispatchOne(&e);
        }
    }).detach();
}

LinkRig& Link()
{
    if (!RigStarted()) {
        RigOptions o;
        o.record = false;
        o.start = API_Ipc_Register;
        LinkRig& r = Rig(o);
        StartMain();
        s_T0 = GetTimeMs();
        RhyLp_SetFrameClock(WallFrames);
        Global_SetLooperTime(0);
        Looper_SetRampWait(0);
        Looper_Init();
        RhyLp_SeqStart();
        return r;
    }
    return Rig();
}

struct Ntf {
    uint32_t cmd;
    uint32_t value;
};

// Looper notifications (217..220) of channel 2 until quiet_ms pass without one.
std::vector<Ntf> LooperNtfs(int quiet_ms)
{
    std::vector<Ntf> out;
    PanelMsg m = {};
    while (PanelLink_Receive(&Link().panel, 2, &m, quiet_ms) == 1) {
        if (m.kind != NTF || m.cmd < IPC_CMD_LooperStateChanged || m.cmd > IPC_CMD_LooperCommandNotify)
            continue;
        uint32_t v = 0;
        if (m.length >= 4)
            std::memcpy(&v, m.payload, 4);
        out.push_back({m.cmd, v});
    }
    return out;
}

void Control(uint32_t op)
{
    ASSERT_EQ(PanelLink_Send(&Link().panel, 2, IPC_CMD_LooperControl, REQ, 0, &op, 4), 0);
}

bool Has(const std::vector<Ntf>& v, uint32_t cmd, uint32_t value)
{
    for (const Ntf& n : v)
        if (n.cmd == cmd && n.value == value)
            return true;
    return false;
}

uint32_t Count(const std::vector<Ntf>& v, uint32_t cmd)
{
    uint32_t c = 0;
    for (const Ntf& n : v)
        c += n.cmd == cmd;
    return c;
}

}  // namespace

TEST(IpcLooper, ControlReportsOnlyChangesInOrder)
{
    Link();
    // The sequencer's first reports: status, undo flag, then (at the 40th pass) progress.
    std::vector<Ntf> first = LooperNtfs(300);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0].cmd, IPC_CMD_LooperStateChanged);
    EXPECT_EQ(first[0].value, 0u);
    EXPECT_EQ(first[1].cmd, IPC_CMD_LooperFlagChanged);
    EXPECT_EQ(first[2].cmd, IPC_CMD_LooperProgressChanged);
    EXPECT_EQ(first.size(), 3u) << "nothing changed afterwards";

    // Record: one status change to 257, nothing repeated.
    Control(0);
    std::vector<Ntf> rec = LooperNtfs(300);
    EXPECT_TRUE(Has(rec, IPC_CMD_LooperStateChanged, 257));
    EXPECT_EQ(Count(rec, IPC_CMD_LooperStateChanged), 1u);
    EXPECT_EQ(Count(rec, IPC_CMD_LooperFlagChanged), 0u);

    // Operation 5 does nothing.
    Control(5);
    EXPECT_TRUE(LooperNtfs(300).empty());
    EXPECT_EQ(RhyLp_GetStatus(), 257u);

    // Operation 4: the mode notice with 3, then the recording is reset.
    Control(4);
    std::vector<Ntf> stop = LooperNtfs(300);
    ASSERT_GE(stop.size(), 2u);
    EXPECT_EQ(stop[0].cmd, IPC_CMD_LooperCommandNotify);
    EXPECT_EQ(stop[0].value, 3u);
    EXPECT_TRUE(Has(stop, IPC_CMD_LooperStateChanged, 0));
    // Stopped empty: a further mode notice is not sent.
    Control(4);
    EXPECT_TRUE(LooperNtfs(300).empty());
}

TEST(IpcLooper, StateGetAnswersExactlyThreeNotifications)
{
    Link();
    LooperNtfs(200);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PanelLink_Send(&Link().panel, 2, IPC_CMD_LooperStateGet, REQ, 0, nullptr, 0), 0);
        std::vector<Ntf> got = LooperNtfs(300);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].cmd, IPC_CMD_LooperStateChanged);
        EXPECT_EQ(got[0].value, RhyLp_GetStatus());
        EXPECT_EQ(got[1].cmd, IPC_CMD_LooperFlagChanged);
        EXPECT_EQ(got[1].value, Looper_IsUndone());
        EXPECT_EQ(got[2].cmd, IPC_CMD_LooperProgressChanged);
        EXPECT_EQ(got[2].value, Looper_GetProgress());
    }
}

TEST(IpcLooper, ClearReachesEmptyAfterItsDelay)
{
    Link();
    Control(0);  // record
    LooperNtfs(200);
    ASSERT_EQ(RhyLp_GetStatus(), 257u);
    Control(2);  // clear: 768 frames later the looper is empty
    std::vector<Ntf> got = LooperNtfs(300);
    EXPECT_TRUE(Has(got, IPC_CMD_LooperStateChanged, 0));
    EXPECT_EQ(g_LooperState.load(), 0u);
    EXPECT_EQ(Looper_IsBusy(), 0u);
}
