// A channel whose device never appears: the link gives up on it and the ones
// after it, and still greets the channels that are up.
#include "fxcore/link/ipc/ipc_link.h"

#include "link_rig.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <vector>

TEST(IpcLinkPartial, MissingDeviceStopsTheBindingButTheOthersAreGreetedAndWork)
{
    RigOptions o;
    o.dst = {{3, ""}, {4, ""}};
    // The binding's retries run on the virtual clock: 500 tries 10 ms apart.
    Clock_UseVirtual(1700000000000);
    const int64_t t0 = Clock_MonoMs();
    testing::internal::CaptureStderr();
    LinkRig& rig = Rig(o);
    const std::string err = testing::internal::GetCapturedStderr();
    const int64_t retried = Clock_MonoMs() - t0;
    int64_t sleeps[8];
    const int slept = Clock_TakeSleeps(sleeps, 8);
    Clock_UseReal();

    EXPECT_EQ(retried, 5000) << "channel 3 tried for 5 s";
    EXPECT_EQ(std::vector<int64_t>(sleeps, sleeps + slept), std::vector<int64_t>(8, 10));
    EXPECT_EQ(rig.start_result, -1);
    EXPECT_NE(err.find("Failed to open ipc device for endpoint 0x403 (ch 3)\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("0x404"), std::string::npos) << "the channels after it are not tried";
    EXPECT_EQ(rig.start_log.find("IPC Init Finished."), std::string::npos);
    EXPECT_EQ(ThreadsNamed("IPC_Rx"), 3);

    for (uint32_t ch = 0; ch < 5; ++ch) {
        if (ch < 3) {
            ASSERT_EQ(rig.first[ch].size(), 1u) << ch;
            EXPECT_EQ(rig.first[ch][0].cmd, 0u);
            EXPECT_EQ(rig.first[ch][0].kind, static_cast<uint32_t>(NTF));
        } else {
            EXPECT_TRUE(rig.first[ch].empty()) << ch;
        }
    }

    IpcMessage m = {61, NTF, 0, 0, nullptr};
    EXPECT_EQ(IpcLink_Send(3, &m), -1);
    EXPECT_EQ(IpcLink_Send(4, &m), -1);
    EXPECT_EQ(IpcLink_SendDirect(4, &m), -1);
    ASSERT_EQ(IpcLink_Send(2, &m), 0);
    PanelMsg got;
    ASSERT_EQ(PanelLink_Receive(&rig.panel, 2, &got, kRigHangMs), 1);
    EXPECT_EQ(got.cmd, 61u);
}
