// build/bin/panelfw on a board: scripts/panelctl presses a footswitch and the
// pin reads low; a stop request it has not armed leaves it running.
#include "support/board_fixture.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Ctl(const TestBoard& b, const std::string& args)
{
    const std::string cmd = "BOARD_ROOT=" + b.root() + " " + FX_SOURCE_DIR + "/scripts/panelctl " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(PanelfwRun, PanelctlPressesAFootswitchAndUnarmedStopLeavesItRunning)
{
    TestBoard board;
    const std::string log = board.root() + "/panelfw.log";
    setenv("BOARD_ROOT", board.root().c_str(), 1);
    // Boot status 3: the firmware leaves the stop request unarmed.
    const pid_t pid = child_process::Spawn({std::string(FX_BIN_DIR) + "/panelfw", "--boot-status", "3"}, log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(child_process::WaitFor([&] { return Ctl(board, "gpio PA7") == "ok PA7 1\n"; }, 120))
        << child_process::Slurp(log);
    EXPECT_EQ(Ctl(board, "press fsw1"), "ok fsw1\n");
    EXPECT_EQ(Ctl(board, "gpio PA7"), "ok PA7 0\n");
    EXPECT_EQ(Ctl(board, "advance 5"), "err not in virtual time\n");
    board.write("/sys/class/remoteproc/remoteproc0/state", "stop\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Ctl(board, "state"), "ok running\n");
    EXPECT_EQ(child_process::Stop(pid, SIGTERM), 128 + SIGTERM);
}
