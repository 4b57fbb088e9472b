// Audio-tool commands over the link: tuner mode.
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/core/audio/tuner/tuner_poll.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "fxcore/link/link_rig.h"
#include "fxcore/core/audio/engine/system_tuner_flag.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

LinkRig& Link()
{
    if (!RigStarted()) {
        RigOptions o;
        o.record = false;
        o.start = API_Ipc_Register;
        return Rig(o);
    }
    return Rig();
}

// The next message of channel 2 with this command, skipping notifications of others.
bool NextOf(uint32_t cmd, uint32_t kind, PanelMsg* m)
{
    while (PanelLink_Receive(&Link().panel, 2, m, kRigHangMs) == 1)
        if (m->cmd == cmd && m->kind == kind)
            return true;
    return false;
}

}  // namespace

TEST(IpcToolTuner, ModeSetRepliesAndDrivesThePoller)
{
    LinkRig& rig = Link();
    struct Case {
        uint32_t on;
        uint32_t polling;
    } cases[] = {{1, 1}, {0, 0}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        ASSERT_EQ(PanelLink_Send(&rig.panel, 2, IPC_CMD_TunerModeSet, REQ, 0, &c.on, 4), 0);
        PanelMsg m = {};
        ASSERT_TRUE(NextOf(IPC_CMD_TunerModeSet, RES, &m));
        EXPECT_EQ(m.status, 0u);
        EXPECT_EQ(m.length, 0u);
        EXPECT_EQ(TunerPoll_IsRunning(), c.polling);
        EXPECT_EQ(System_IsTunerOn(), c.on);
        if (c.on) {
            // The poller's first reading: no pitch (no signal reaches the tuner here).
            ASSERT_TRUE(NextOf(IPC_CMD_TunerResultNotify, NTF, &m));
            ASSERT_EQ(m.length, kTunerResultBytes);
            uint32_t w[4];
            std::memcpy(w, m.payload, sizeof w);
            EXPECT_EQ(w[0], kTunerNoNote);
            EXPECT_EQ(w[1], 0u);
            EXPECT_EQ(static_cast<int32_t>(w[3]), -50);
        }
    }
    // Shorter than a u32: dropped, no reply.
    const uint8_t two[2] = {1, 0};
    ASSERT_EQ(PanelLink_Send(&rig.panel, 2, IPC_CMD_TunerModeSet, REQ, 0, two, 2), 0);
    // Up to the answer of a request after it: no reply among the poller's last readings.
    for (const PanelMsg& m : RigSync())
        EXPECT_NE(m.cmd, static_cast<uint32_t>(IPC_CMD_TunerModeSet));
    EXPECT_EQ(TunerPoll_IsRunning(), 0u);
}
