// Looper commands over the link: the panel drives the sequencer with
// LooperControl and reads the notifications that its events become. The test
// runs the sequencer's passes itself on a virtual frame clock (one pass per
// board millisecond, as its thread does) and dispatches the events as "Main"
// does, so every step ends at an exact pass.
#include "common/kos.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/base/event_loop.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "fxcore/link/link_rig.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/looper_testing.h"
#include "fxcore/models/rhy_lp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The sequencer's clock: 48 frames per pass, the board's millisecond.
constexpr uint32_t kFramesPerPass = 48;
uint32_t s_Frames = 0;
uint32_t VirtualFrames(void)
{
    return s_Frames;
}

void Notify(uint16_t cmd, const void* payload, uint32_t size)
{
    API_Ipc_SendNtf(cmd, payload, size);
}

LinkRig& Link()
{
    if (!RigStarted()) {
        RigOptions o;
        o.record = false;
        o.start = API_Ipc_Register;
        EventQueue_Init();
        EventLoopHooks hooks = {};
        hooks.notify = Notify;
        EventHooks_Set(&hooks);
        LinkRig& r = Rig(o);
        RhyLp_ResetForTest();  // the mailbox, no thread: the test runs the passes
        RhyLp_SetFrameClock(VirtualFrames);
        Global_SetLooperTime(0);
        Looper_SetRampWait(0);
        Looper_Init();
        return r;
    }
    return Rig();
}

struct Ntf {
    uint32_t cmd;
    uint32_t value;
};

// The looper notifications (217..220) among messages of channel 2.
std::vector<Ntf> LooperNtfs(const std::vector<PanelMsg>& msgs)
{
    std::vector<Ntf> out;
    for (const PanelMsg& m : msgs) {
        if (m.kind != NTF || m.cmd < IPC_CMD_LooperStateChanged || m.cmd > IPC_CMD_LooperCommandNotify)
            continue;
        uint32_t v = 0;
        if (m.length >= 4)
            std::memcpy(&v, m.payload, 4);
        out.push_back({m.cmd, v});
    }
    return out;
}

// Runs the sequencer for this many passes, dispatches the events they (and the
// requests before) made, and returns the looper notifications that channel 2
// carried up to a sync: all of them, since the events are sent before it.
std::vector<Ntf> Passes(uint32_t passes)
{
    Link();
    for (uint32_t i = 0; i < passes; ++i) {
        s_Frames += kFramesPerPass;
        RhyLp_SeqPass();
    }
    AppEvent e;
    while (EventQueue_Poll(&e) == 0)
        EventLoop_DispatchOne(&e);
    return LooperNtfs(RigSync());
}

// A step of 300 board milliseconds: longer than every delay these cases meet.
constexpr uint32_t kStep = 300;

// The request is handled (its command posted, its events queued) once the sync
// after it is answered; what it sent directly is returned.
std::vector<Ntf> Request(uint16_t cmd, const void* payload, uint32_t length)
{
    EXPECT_EQ(PanelLink_Send(&Link().panel, 2, cmd, REQ, 0, payload, length), 0);
    return LooperNtfs(RigSync());
}

void Control(uint32_t op)
{
    EXPECT_TRUE(Request(IPC_CMD_LooperControl, &op, 4).empty()) << "operation " << op;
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
    // The sequencer's first reports: status and undo flag at the first pass,
    // progress at the 40th.
    std::vector<Ntf> first = Passes(39);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].cmd, IPC_CMD_LooperStateChanged);
    EXPECT_EQ(first[0].value, 0u);
    EXPECT_EQ(first[1].cmd, IPC_CMD_LooperFlagChanged);
    first = Passes(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].cmd, IPC_CMD_LooperProgressChanged);
    EXPECT_TRUE(Passes(kStep).empty()) << "nothing changed afterwards";

    // Record: one status change to 257, nothing repeated.
    Control(0);
    std::vector<Ntf> rec = Passes(kStep);
    EXPECT_TRUE(Has(rec, IPC_CMD_LooperStateChanged, 257));
    EXPECT_EQ(Count(rec, IPC_CMD_LooperStateChanged), 1u);
    EXPECT_EQ(Count(rec, IPC_CMD_LooperFlagChanged), 0u);

    // Operation 5 does nothing.
    Control(5);
    EXPECT_TRUE(Passes(kStep).empty());
    EXPECT_EQ(RhyLp_GetStatus(), 257u);

    // Operation 4: the mode notice with 3, then the recording is reset.
    Control(4);
    std::vector<Ntf> stop = Passes(kStep);
    ASSERT_GE(stop.size(), 2u);
    EXPECT_EQ(stop[0].cmd, IPC_CMD_LooperCommandNotify);
    EXPECT_EQ(stop[0].value, 3u);
    EXPECT_TRUE(Has(stop, IPC_CMD_LooperStateChanged, 0));
    // Stopped empty: a further mode notice is not sent.
    Control(4);
    EXPECT_TRUE(Passes(kStep).empty());
}

TEST(IpcLooper, StateGetAnswersExactlyThreeNotifications)
{
    Passes(kStep);
    for (int i = 0; i < 2; ++i) {
        std::vector<Ntf> got = Request(IPC_CMD_LooperStateGet, nullptr, 0);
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
    Passes(kStep);
    Control(0);  // record
    Passes(kStep);
    ASSERT_EQ(RhyLp_GetStatus(), 257u);
    Control(2);  // clear: 768 frames (16 passes) later the looper is empty
    EXPECT_TRUE(Passes(15).empty()) << "empty before its delay";
    EXPECT_NE(RhyLp_GetStatus(), 0u);
    std::vector<Ntf> got = Passes(2);
    EXPECT_TRUE(Has(got, IPC_CMD_LooperStateChanged, 0));
    EXPECT_EQ(g_LooperState.load(), 0u);
    EXPECT_EQ(Looper_IsBusy(), 0u);
}
