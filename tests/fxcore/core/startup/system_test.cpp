// Version readers, the kernel-thread priority rule and the cloud callback.
#include "fxcore/core/audio/io/rec_buffer_pool.h"
#include "fxcore/core/startup/system.h"

#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The result is whatever the buffer holds after the call, so the start text shows through when the
// reader finds nothing. That lets the cases tell "no match" ("Unknown") from a matched but empty
// value ("").
std::string ReadFile(const std::string& instrument_path, const std::string& key, const char* start = "Unknown")
{
    // Sixteen bytes leave room for 15 characters and the terminator, which is why
    // "0123456789abcdefghij" is expected back as "0123456789abcde".
    char out[16];
    std::snprintf(out, sizeof out, "%s", start);
    System_ReadVersionFile(instrument_path.c_str(), key.c_str(), out);
    return out;
}

std::string ReadEnv(const char* name)
{
    char out[16] = "Unknown";
    System_ReadEnv(name, out);
    return out;
}

// Goes through the shell to the board's own tool. An empty value passes the name alone, which the
// caller then expects to read as unset. The value is placed between single quotes, so it must not
// contain one.
void SetEnv(const std::string& name, const std::string& value)
{
    std::string cmd = "'" + std::string(FX_SOURCE_DIR) + "/platform/sim/board_tools/fw_setenv' " + name +
                      (value.empty() ? "" : " '" + value + "'") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace

TEST(SystemVersionFile, KeysLinesAndLimits)
{
    TestBoard board("", false);
    struct Case {
        const char* content;
        const char* want;
    } cases[] = {
        {"SYSTEM=1.2.3\n", "1.2.3"},
        {"  \tSYSTEM=4.5.6\r\n", "4.5.6"},                 // leading blanks, CR LF cut
        {"SYSTEMX=9.9\nSYSTEM=1.0\n", "1.0"},              // a longer key is not taken
        {"SYSTEMX=9.9\n", "Unknown"},
        {"CONTENTS=1\nSYSTEM = 2\n", "Unknown"},           // the key must be followed directly by "="
        {"SYSTEM=0123456789abcdefghij\n", "0123456789abcde"},  // cut to 15 characters
        {"SYSTEM=\n", ""},
        {"# comment\n\nSYSTEM=7\nSYSTEM=8\n", "7"},        // the first match wins
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so the expected values hold only if the reader opens
        // it anew on every call.
        board.write("/etc/system_version.txt", c.content);
        EXPECT_EQ(ReadFile("/etc/system_version.txt", "SYSTEM"), c.want) << c.content;
    }
    // A start text other than "Unknown" shows that the caller's buffer is left alone, and that the
    // reader does not write a default of its own.
    EXPECT_EQ(ReadFile("/etc/missing.txt", "SYSTEM", "keep"), "keep");
}

TEST(SystemReadEnv, FromTheBoardEnvironment)
{
    // The fip value has 19 characters, so the read below shows the cut to 15.
    TestBoard board("--fsbl v2.10 --fip 0123456789abcdefXYZ");
    EXPECT_EQ(ReadEnv("fsbl_version"), "v2.10");
    EXPECT_EQ(ReadEnv("fip_version"), "0123456789abcde");
    EXPECT_EQ(ReadEnv("no_such_variable"), "Unknown");
    SetEnv("fsbl_version", "");
    EXPECT_EQ(ReadEnv("fsbl_version"), "Unknown");
}

TEST(SystemVersionCache, LoadsOnceAndAnswersUnknownKinds)
{
    TestBoard board("--system 3.0.1 --contents 12 --fsbl A1 --fip B2");
    // The cache outlives a test, so it is emptied before the first read; otherwise values loaded
    // from another board could answer here. The reset at the end does the same for the tests that
    // follow.
    System_ResetVersionCache();
    EXPECT_STREQ(System_GetVersion(0), "A1");
    EXPECT_STREQ(System_GetVersion(1), "B2");
    EXPECT_STREQ(System_GetVersion(2), "3.0.1");
    EXPECT_STREQ(System_GetVersion(3), "12");
    // Kinds 0 to 3 exist. A number on either side of that range gets a fixed text, which differs
    // from the "Unknown" of a valid kind without a value.
    EXPECT_STREQ(System_GetVersion(7), "*.**");
    EXPECT_STREQ(System_GetVersion(-1), "*.**");
    board.write("/etc/system_version.txt", "SYSTEM=9.9.9\n");
    EXPECT_STREQ(System_GetVersion(2), "3.0.1");  // later changes are not seen
    System_ResetVersionCache();
}

TEST(SystemVersionCache, MissingEverythingStaysUnknown)
{
    TestBoard board("--no-versions");
    System_ResetVersionCache();
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_STREQ(System_GetVersion(kind), "Unknown") << kind;
    System_ResetVersionCache();
}

TEST(SystemRtPriority, ThreadNameRule)
{
    // The empty rows matter: an empty string occurs in any name, so a plain substring search would
    // give 95 to "kworker/0:1" as well.
    const char dma[5][32] = {"dma1chan1", "dma1chan2", "", "dma2chan0", ""};
    struct Case {
        const char* comm;
        int want;
    } cases[] = {
        {"irq/57-dma1chan1", 95},
        {"irq/58-dma1chan10", 0},       // channel 1 against channel 10
        {"dma1chan10 dma1chan1", 95},   // a later exact occurrence counts
        {"irq/60-40290004", 95},        // register address of a controller
        {"irq/61-402b0024.a", 95},
        {"irq/62-402c0000", 0},
        {"ksoftirqd/1", 75},
        {"kworker/0:1", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(System_RtPriorityForThread(c.comm, dma), c.want) << c.comm;
}

TEST(SystemRtPriority, VisitsEveryThreadOfTheBoard)
{
    TestBoard board;
    namespace fs = std::filesystem;
    fs::create_directories(board.path("/sys/bus/platform/devices/40290004.audio-controller"));
    // The channel name is the last component of the link's target. No target is created here, so
    // the name has to come from the link text itself.
    fs::create_symlink("../../../../devices/platform/dma/dma1chan3",
                       board.path("/sys/bus/platform/devices/40290004.audio-controller/dma:tx"));
    fs::create_directories(board.path("/sys/bus/platform/devices/402a0004.audio-controller"));
    fs::create_symlink("/x/dma2chan5", board.path("/sys/bus/platform/devices/402a0004.audio-controller/dma:rx"));
    board.write("/proc/10/task/10/comm", "irq/40-dma1chan3\n");
    // "dma1chan33" contains "dma1chan3", so this thread would be raised too if the digits after
    // the match were not looked at.
    board.write("/proc/10/task/11/comm", "irq/41-dma1chan33\n");
    board.write("/proc/20/task/21/comm", "irq/42-dma2chan5\n");
    board.write("/proc/30/task/31/comm", "ksoftirqd/0\n");
    board.write("/proc/30/task/32/comm", "bash\n");
    board.write("/proc/self/task/5/comm", "ksoftirqd/9\n");  // not a number: skipped
    System_SetRtPriorities();
    std::string log = board.read("/var/log/sched.log");
    EXPECT_NE(log.find("10 FIFO 95\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("11 FIFO"), std::string::npos) << log;
    EXPECT_NE(log.find("21 FIFO 95\n"), std::string::npos) << log;
    EXPECT_NE(log.find("31 FIFO 75\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("32 FIFO"), std::string::npos) << log;
    EXPECT_EQ(log.find("5 FIFO"), std::string::npos) << log;
}

TEST(SystemOta, OffersAndCommands)
{
    struct Case {
        int kind;
        const char* json;
        const char* want;  // expected output fragment, or "" for none
    } cases[] = {
        {1, R"({"version":"1.2","release_notes":{"en":"x"},"size":10})",
         "[System] OTA available: 1.2 -> Requesting confirmation dialog\n"},
        {1, R"({"version":""})", ""},
        {1, R"({"version":5})", ""},
        {1, "not json", ""},
        {0, R"({"action":"apply_patch"})", "[System] Received COMMAND (ID: c1): {\"action\":\"apply_patch\"}\n"},
        {0, R"({"action":"reboot"})", "[System] Unknown action: reboot\n"},
        {2, R"({"version":"1.2"})", ""},
    };
    for (const Case& c : cases) {
        // Capture starts afresh for each case, so a line printed by one cannot satisfy the next.
        testing::internal::CaptureStdout();
        System_OnOtaAvailable(c.kind, "c1", c.json);
        std::string out = testing::internal::GetCapturedStdout();
        // An expected text may be surrounded by other output, but an empty one demands complete
        // silence.
        if (c.want[0])
            EXPECT_NE(out.find(c.want), std::string::npos) << out;
        else
            EXPECT_EQ(out, "") << c.json;
    }
}

TEST(SystemRecBufferPool, FixedSize)
{
    EXPECT_EQ(RecBufferPool_Size(), 38400000u);
    ASSERT_NE(RecBufferPool_Get(), nullptr);
    // Writing the last element touches the far end of the pool, so the reported size is backed by
    // memory and not just a number.
    RecBufferPool_Get()[RecBufferPool_Size() - 1] = 1;
}
