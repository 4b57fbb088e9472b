// The receive buffer and line reader of the gadget tty, over a socket pair, on
// the virtual clock: a wait's limit passes at once when nothing is there.
#include "fwrescue/recovery_link.h"

#include "platform/clock/clock.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Link : ::testing::Test {
    int fds[2] = {-1, -1};
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Recovery_RxClear();
        Clock_UseVirtual(0);
    }
    void TearDown() override
    {
        Clock_UseReal();
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    void Send(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string Line(int timeout_ms = 200)
    {
        char out[kRecoveryLineSize];
        int n = Recovery_RecvLine(fds[0], out, timeout_ms);
        return n < 0 ? "<lost>" : std::string(out, static_cast<std::size_t>(n));
    }
};

TEST_F(Link, LinesAsTheHostSendsThem)
{
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    };
    const std::string long300(300, 'x');
    const Case cases[] = {
        {{"Update Start\r\n"}, {"Update Start"}},
        {{"Update Start\r", "\n"}, {"Update Start"}},
        {{"Version Request\n\nBoard ID Request\n"}, {"Version Request", "", "Board ID Request"}},
        {{"a\r\r\n"}, {"a\r"}},
        {{long300 + "\nnext\n"}, {std::string(255, 'x'), "next"}},
        {{"Update ", "Fin", "ished\n"}, {"Update Finished"}},
    };
    for (const Case& c : cases) {
        Recovery_RxClear();
        // Each piece arrives in a read of its own.
        for (const std::string& r : c.reads) {
            Send(r);
            ASSERT_EQ(Recovery_RxFill(fds[0], 1000), 0);
        }
        for (const std::string& want : c.lines)
            EXPECT_EQ(Line(), want) << c.reads[0];
        EXPECT_EQ(Line(20), "<lost>") << c.reads[0];  // nothing left over
    }
}

TEST_F(Link, FullBufferWithoutLineFeedIsALostLink)
{
    Send(std::string(4096, 'y'));
    std::string out = StdoutOf([&] { EXPECT_EQ(Line(500), "<lost>"); });
    EXPECT_NE(out.find("Receive buffer full"), std::string::npos);
    // 4095 bytes and a line feed still make a line (cut to 255).
    Recovery_RxClear();
    Send(std::string(4095, 'z') + "\n");
    EXPECT_EQ(Line(500), std::string(255, 'z'));
}

TEST_F(Link, TimeOutAndHangUpAreALostLink)
{
    // The whole limit passes on the clock; a line that is there takes no time.
    const int64_t t0 = Clock_MonoMs();
    EXPECT_EQ(Line(kRecoveryWaitMs), "<lost>");
    EXPECT_EQ(Clock_MonoMs() - t0, 5000);
    Send("Erase Start\n");
    EXPECT_EQ(Line(kRecoveryWaitMs), "Erase Start");
    EXPECT_EQ(Clock_MonoMs() - t0, 5000);
    Send("half a line");
    close(fds[1]);
    fds[1] = -1;
    EXPECT_EQ(Line(-1), "<lost>");
}

TEST_F(Link, GatherTakesBufferedBytesFirst)
{
    Send("Erase Start\nKFWC");
    EXPECT_EQ(Line(), "Erase Start");
    Send("1234rest\n");  // arrives after the first four bytes were buffered
    char block[8];
    ASSERT_EQ(Recovery_RxGather(fds[0], block, sizeof block, 1000), 0);
    EXPECT_EQ(std::string(block, sizeof block), "KFWC1234");
    EXPECT_EQ(Line(), "rest");
    char more[4];
    EXPECT_EQ(Recovery_RxGather(fds[0], more, sizeof more, 50), -1);
}

}  // namespace
