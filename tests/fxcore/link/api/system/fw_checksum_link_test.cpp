// The firmware checksum and clock commands as the panel sees them: one run at a
// time in the background, its notification once, restarts on request.
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/boot/rom_check.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/link_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

LinkRig& Link()
{
    return ApiRig();
}

struct Answer {
    uint32_t kind, length, ready, value;
};

Answer Ask(const void* data, uint32_t len)
{
    EXPECT_EQ(PanelLink_Send(&Link().panel, 2, 10, REQ, 0, data, len), 0);
    PanelMsg m = {};
    EXPECT_EQ(PanelLink_Receive(&Link().panel, 2, &m, kRigHangMs), 1) << "no reply";
    return {m.kind, m.length, IpcMessage_ReadU32(m.payload), IpcMessage_ReadU32(m.payload + 4)};
}

Answer Ask()
{
    return Ask(nullptr, 0);
}

Answer Ask(uint32_t restart)
{
    uint8_t b[4];
    IpcMessage_WriteU32(b, restart);
    return Ask(b, 4);
}

// The next message on channel 2, which must be NTF 10.
bool Notified(uint32_t* value)
{
    PanelMsg m = {};
    if (PanelLink_Receive(&Link().panel, 2, &m, kRigHangMs) != 1)
        return false;
    EXPECT_EQ(m.cmd, 10u);
    EXPECT_EQ(m.kind, static_cast<uint32_t>(NTF));
    EXPECT_EQ(m.length, 8u);
    EXPECT_EQ(IpcMessage_ReadU32(m.payload), 1u);
    *value = IpcMessage_ReadU32(m.payload + 4);
    return true;
}

int Runs(const TestBoard& b)
{
    std::istringstream log(b.read("/var/log/tools.log"));
    int n = 0;
    for (std::string l; std::getline(log, l);)
        n += l.find("ubi0:boot_a /run/romcheck/boot_act") != std::string::npos;
    return n;
}

}  // namespace

TEST(FwChecksumLink, OneRunAtATimeAndOneNotification)
{
    LinkRig& rig = Link();
    const TestBoard& board = rig.board;
    const int runs_before = Runs(board);
    board.write("/var/run/hold.mount", "");  // the self-check waits at its first mount

    for (int i = 0; i < 3; ++i) {
        Answer a = i == 0 ? Ask() : Ask(i == 1 ? 0u : 1u);  // a restart while running changes nothing
        EXPECT_EQ(a.kind, static_cast<uint32_t>(RES));
        EXPECT_EQ(a.length, 8u);
        EXPECT_EQ(a.ready, 0u) << i;
        EXPECT_EQ(a.value, 0u) << i;
    }
    uint32_t value = 0;
    EXPECT_TRUE(RigSync().empty()) << "still running";

    std::filesystem::remove(board.path("/var/run/hold.mount"));
    ASSERT_TRUE(Notified(&value));
    EXPECT_TRUE(RigSync().empty()) << "one notification";
    EXPECT_EQ(Runs(board) - runs_before, 1) << "one run";

    // The same board checked directly gives the same checksum.
    RomCheckResult direct;
    RomCheck_Run(&direct);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    EXPECT_STREQ(direct.checksum, text);

    // Ready now: answered without a new run; a restart starts one.
    Answer a = Ask();
    EXPECT_EQ(a.ready, 1u);
    EXPECT_EQ(a.value, value);
    a = Ask(0u);
    EXPECT_EQ(a.ready, 1u);
    EXPECT_TRUE(RigSync().empty());
    a = Ask(1u);
    EXPECT_EQ(a.ready, 0u);
    EXPECT_EQ(a.value, value) << "the last value until the new run ends";
    uint32_t again = 0;
    ASSERT_TRUE(Notified(&again));
    EXPECT_EQ(again, value);
}

TEST(FwChecksumLink, ClockTime)
{
    ASSERT_EQ(PanelLink_Send(&Link().panel, 2, 56, REQ, 0, nullptr, 0), 0);
    PanelMsg m = {};
    ASSERT_EQ(PanelLink_Receive(&Link().panel, 2, &m, kRigHangMs), 1);
    EXPECT_EQ(m.cmd, 56u);
    EXPECT_EQ(m.kind, static_cast<uint32_t>(RES));
    ASSERT_EQ(m.length, 9u);
    EXPECT_EQ(m.payload[8], '\0');
    std::string text(reinterpret_cast<const char*>(m.payload), 8);
    EXPECT_TRUE(std::regex_match(text, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9]"))) << text;
}
