// Board tools fed through a pipe: the argument-vector and shell forms, the
// exit status, and a tool that ends early.
#include "platform/board/board_shell.h"
#include "platform/board/board_tool.h"
#include "support/bank_board.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// The tool's verdict comes only from the close: one byte short of the declared 100000, the write
// still succeeds and the close returns 1.
TEST(BoardPipe, ToolsReadTheirInputFromThePipe)
{
    BankBoard board;
    const std::string data(100000, 'v');
    const std::string dev = board.path("/dev/ubi0_5");
    struct Case {
        const char* name;
        std::size_t fed;
        int status;
    };
    // The exact case goes first, and the size checked after the loop must still read 100000 once
    // the short update has failed.
    for (const Case& c : {Case{"exact", 100000, 0}, Case{"short", 99999, 1}}) {
        const char* argv[] = {"ubiupdatevol", dev.c_str(), "-s", "100000", "-", nullptr};
        BoardPipe pipe;
        ASSERT_EQ(BoardTool_OpenPipe(argv, &pipe), 0) << c.name;
        EXPECT_TRUE(BoardTool_WritePipe(&pipe, data.data(), c.fed)) << c.name;
        EXPECT_EQ(BoardTool_ClosePipe(&pipe), c.status) << c.name;
        EXPECT_EQ(pipe.fd, -1);
        if (c.status == 0)
            EXPECT_EQ(board.read("/dev/ubi0_5"), data);
    }
    EXPECT_EQ(board.read("/sys/class/ubi/ubi0_5/data_bytes"), "100000\n");

    // The shell form, paths as BoardShell_Path gives them.
    char word[1200];
    ASSERT_EQ(BoardShell_Path("/dev/ubi0_4", word, sizeof word), 0);
    BoardPipe pipe;
    ASSERT_EQ(BoardShell_OpenPipe((std::string("ubiupdatevol ") + word + " -s 5 -").c_str(), &pipe), 0);
    EXPECT_TRUE(BoardTool_WritePipe(&pipe, "hello", 5));
    EXPECT_EQ(BoardTool_ClosePipe(&pipe), 0);
    EXPECT_EQ(board.read("/dev/ubi0_4"), "hello");
    // The logged call names the volume by its board path, whatever form the shell word took.
    EXPECT_EQ(bank::ToolCalls(board, {"ubiupdatevol"}).back(), "ubiupdatevol /dev/ubi0_4 -s 5 -");
}

TEST(BoardPipe, AToolThatEndsEarlyFailsTheWrite)
{
    BankBoard board;
    // Under SIGPIPE's default action, writing to a pipe whose reader has gone would end the whole
    // test process; ignored, the write returns an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    setenv("BOARD_FAIL", "nandwrite:mtd6", 1);
    const std::string dev = board.path("/dev/mtd6");
    const char* argv[] = {"nandwrite", "-p", dev.c_str(), "-", nullptr};
    BoardPipe pipe;
    ASSERT_EQ(BoardTool_OpenPipe(argv, &pipe), 0);
    const std::string data(1 << 20, 'x');  // more than a pipe holds
    EXPECT_FALSE(BoardTool_WritePipe(&pipe, data.data(), data.size()));
    // A failed write does not close the pipe; the close is still needed, and it returns the tool's
    // own status.
    EXPECT_EQ(BoardTool_ClosePipe(&pipe), 1);
    unsetenv("BOARD_FAIL");

    const char* missing[] = {"no_such_tool", nullptr};
    // A tool that cannot be started fails at the open and leaves fd at -1, and both the close and
    // the write then refuse that pipe.
    EXPECT_EQ(BoardTool_OpenPipe(missing, &pipe), -1);
    EXPECT_EQ(pipe.fd, -1);
    EXPECT_EQ(BoardTool_ClosePipe(&pipe), -1);  // not open
    EXPECT_FALSE(BoardTool_WritePipe(&pipe, "x", 1));
}

}  // namespace
