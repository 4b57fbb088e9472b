// The simulated GPIO chips of the board folder.
#include "platform/gpio/gpio_port.h"
#include "support/board_fixture.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An empty board folder with three chips, as make_board lays them.
struct ChipBoard : TestBoard {
    ChipBoard() : TestBoard("", false)
    {
        const char* labels[] = {"GPIOA", "GPIOB", "GPIOC"};
        for (int n = 0; n < 3; ++n) {
            write("/dev/gpiochip" + std::to_string(n) + "/label", std::string(labels[n]) + "\n");
            // Sixteen lines per chip, so offsets 0 to 15 can be requested.
            write("/dev/gpiochip" + std::to_string(n) + "/ngpio", "16\n");
        }
        // A plain file rather than a chip folder, for the open that must fail.
        write("/dev/i2c-0", "");
        // Starts empty, so a test reads only the records it caused itself.
        write("/var/log/gpio.log", "");
    }
};

// Record lines without their time stamps.
std::vector<std::string> Records(const TestBoard& board)
{
    // Cuts each line after its first space: "123 GPIOB 12 0" becomes "GPIOB 12 0". A line without
    // a space is kept whole, because npos + 1 wraps to 0.
    std::istringstream in(board.read("/var/log/gpio.log"));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

TEST(GpioSim, ChipsByFolderAndLabel)
{
    ChipBoard board;
    GpioChip* a = GpioChip_Open("/dev/gpiochip0");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(GpioChip_Label(a), "GPIOA");
    GpioChip_Close(a);

    // Cleared first, so that the value checked below must come from the failing open.
    errno = 0;
    EXPECT_EQ(GpioChip_Open("/dev/gpiochip99"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GpioChip_Open("/dev/i2c-0"), nullptr);  // not a chip
    board.write("/dev/gpiochip50/ngpio", "16\n");      // a folder without a label
    EXPECT_EQ(GpioChip_Open("/dev/gpiochip50"), nullptr);
}

TEST(GpioSim, OutputsWriteTheirLevelAndTheRecord)
{
    ChipBoard board;
    GpioChip* b = GpioChip_Open("/dev/gpiochip1");
    ASSERT_NE(b, nullptr);
    // The request itself drives the starting level and logs it, which accounts for the first of
    // the four records.
    GpioLine* out = GpioChip_RequestOutput(b, 12, "test", 0);
    ASSERT_NE(out, nullptr);
    GpioChip_Close(b);  // the request outlives the chip handle
    EXPECT_EQ(board.read("/dev/gpiochip1/12"), "0\n");
    EXPECT_EQ(GpioLine_Set(out, 1), 0);
    EXPECT_EQ(board.read("/dev/gpiochip1/12"), "1\n");
    EXPECT_EQ(GpioLine_Get(out), 1);
    // Stored and logged as 1, so the record shows a second 1 although the level did not change.
    EXPECT_EQ(GpioLine_Set(out, 7), 0);  // any non-zero level is high
    EXPECT_EQ(GpioLine_Set(out, 0), 0);
    EXPECT_EQ(Records(board), (std::vector<std::string>{"GPIOB 12 0", "GPIOB 12 1", "GPIOB 12 1", "GPIOB 12 0"}));

    // Time stamps are monotonic microseconds, never decreasing.
    std::istringstream in(board.read("/var/log/gpio.log"));
    long long prev = 0, t = 0;
    std::string rest;
    // Takes the number at the start of each line, then skips the rest; the loop ends at the end of
    // the log.
    while (in >> t && std::getline(in, rest)) {
        EXPECT_GE(t, prev);
        prev = t;
    }
    GpioLine_Release(out);
}

// With no file for the line, the pull-up makes it read 1. A file then decides the level, with or
// without a newline, and content that is not a level gives -1. Reading leaves no records.
TEST(GpioSim, InputsReadTheFileOrThePullUp)
{
    ChipBoard board;
    GpioChip* c = GpioChip_Open("/dev/gpiochip2");
    ASSERT_NE(c, nullptr);
    GpioLine* in = GpioChip_RequestInputPullUp(c, 0, "test");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(GpioLine_Get(in), 1);  // undriven
    board.write("/dev/gpiochip2/0", "0\n");
    EXPECT_EQ(GpioLine_Get(in), 0);
    board.write("/dev/gpiochip2/0", "1");
    EXPECT_EQ(GpioLine_Get(in), 1);
    board.write("/dev/gpiochip2/0", "x\n");
    EXPECT_EQ(GpioLine_Get(in), -1);
    EXPECT_EQ(GpioLine_Set(in, 1), -1);  // an input is not driven
    EXPECT_EQ(board.read("/var/log/gpio.log"), "");
    GpioLine_Release(in);
    GpioChip_Close(c);
}

TEST(GpioSim, RequestsAreCheckedAndExclusive)
{
    ChipBoard board;
    board.write("/dev/gpiochip25/label", "GPIOZ\n");
    board.write("/dev/gpiochip25/ngpio", "8\n");
    GpioChip* z = GpioChip_Open("/dev/gpiochip25");
    ASSERT_NE(z, nullptr);
    errno = 0;
    // The chip has 8 lines, so 7 is the last valid offset and 8 the first one refused.
    EXPECT_EQ(GpioChip_RequestInputPullUp(z, 8, "test"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    GpioLine* l = GpioChip_RequestInputPullUp(z, 7, "test");
    ASSERT_NE(l, nullptr);
    errno = 0;
    // A held line is refused to a second request even for the other direction. After the release
    // the same request succeeds.
    EXPECT_EQ(GpioChip_RequestOutput(z, 7, "other", 1), nullptr);
    EXPECT_EQ(errno, EBUSY);
    GpioLine_Release(l);
    l = GpioChip_RequestOutput(z, 7, "other", 1);
    EXPECT_NE(l, nullptr);
    GpioLine_Release(l);
    GpioChip_Close(z);
}

}  // namespace
