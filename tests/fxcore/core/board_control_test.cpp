// Board control on the simulated board: the GPIO port table, board ids, the
// nominal level switch, the remote processor and the voicing file.
#include "fxcore/core/base/board.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/nominal_level.h"
#include "fxcore/core/base/port.h"
#include "fxcore/core/base/remote_proc.h"
#include "fxcore/core/audio/engine/voicing.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "platform/clock/clock.h"
#include "support/board_fixture.h"
#include "support/held_clock.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Output number of each "label offset" of the table.
const std::map<std::string, int> kOutputOf = {
    {"GPIOD 2", 0}, {"GPIOB 1", 1}, {"GPIOE 9", 2},  {"GPIOA 2", 3}, {"GPIOF 1", 4},
    {"GPIOD 14", 5}, {"GPIOD 12", 6}, {"GPIOB 12", 7}, {"GPIOB 5", 8},
};

// One line of the GPIO record: the time, the output number or -1 for a line not in the table, and
// the level at the pin. For an active low output the level is the opposite of the value set.
struct Drive {
    long long us;
    int output;
    int level;  // physical
};

// Splits each record line into time, label, offset and level, so "1200 GPIOB 1 0" becomes {1200,
// 1, 0}. Drives of unknown lines are kept as -1, so the size of the result still counts them.
std::vector<Drive> Drives(const TestBoard& board)
{
    std::istringstream in(board.read("/var/log/gpio.log"));
    std::vector<Drive> out;
    long long t;
    std::string label, offset;
    int level;
    while (in >> t >> label >> offset >> level) {
        auto it = kOutputOf.find(label + " " + offset);
        out.push_back({t, it == kOutputOf.end() ? -1 : it->second, level});
    }
    return out;
}

// An empty board folder with the GPIO chips as make_board lays them (the
// end-to-end tests use make_board itself): twelve banks, the board id
// strapping on GPIOI 5, 0 and 4, the PCB model id lines undriven.
struct ChipBoard : TestBoard {
    explicit ChipBoard(int board_id = 0) : TestBoard("", false)
    {
        // The position in the list is the chip number: GPIOB is gpiochip1, GPIOI is gpiochip8 and
        // GPIOZ is gpiochip11, the paths the tests below write to.
        const char* labels[] = {"GPIOA", "GPIOB", "GPIOC", "GPIOD", "GPIOE", "GPIOF",
                                "GPIOG", "GPIOH", "GPIOI", "GPIOJ", "GPIOK", "GPIOZ"};
        for (int n = 0; n < 12; ++n) {
            write("/dev/gpiochip" + std::to_string(n) + "/label", std::string(labels[n]) + "\n");
            write("/dev/gpiochip" + std::to_string(n) + "/ngpio", "16\n");
        }
        // Bit 0 of the id is on offset 5, bit 1 on offset 0 and bit 2 on offset 4. Id 5 is binary
        // 101, so offsets 5 and 4 hold 1 and offset 0 holds 0.
        const int offsets[3] = {5, 0, 4};
        for (int bit = 0; bit < 3; ++bit)
            write("/dev/gpiochip8/" + std::to_string(offsets[bit]), std::to_string((board_id >> bit) & 1) + "\n");
        write("/dev/i2c-0", "");
        write("/sys/class/remoteproc/remoteproc0/state", "running\n");
        write("/var/log/gpio.log", "");
    }
};

// A fresh board with the port requested; the record starts empty.
struct PortBoard {
    explicit PortBoard(int board_id = 0) : board(board_id)
    {
        Port_Init();
        // Port_Init itself drives the nine outputs; emptying the record leaves only what the test
        // does.
        board.write("/var/log/gpio.log", "");
    }
    ~PortBoard()
    {
        // This runs before the board member is destroyed, so the port closes while its folder is
        // still there. The PCB id is remembered between calls and has to be forgotten, or the next
        // test would see this board's id.
        Port_Close();
        Board_ForgetPcbId();
    }
    ChipBoard board;
};

TEST(Port, OutputsStartLowAndFollowTheirPolarity)
{
    ChipBoard board;
    Port_Init();
    std::vector<Drive> d = Drives(board);
    // Each output is driven once at start, and to the physical level 0, also the active low ones.
    ASSERT_EQ(d.size(), 9u);
    for (const Drive& x : d)
        EXPECT_EQ(x.level, 0) << "output " << x.output;

    board.write("/var/log/gpio.log", "");
    // Outputs 6 and 7 are active low: setting 1 drives the pin to 0.
    const int kPhysicalForOne[9] = {1, 1, 1, 1, 1, 1, 0, 0, 1};
    for (int line = 0; line < 9; ++line) {
        Port_Set(line, 1);
        Port_Set(line, 0);
    }
    d = Drives(board);
    // Two drives per output, so d[2 * line] belongs to the 1 and d[2 * line + 1] to the 0.
    ASSERT_EQ(d.size(), 18u);
    for (int line = 0; line < 9; ++line) {
        EXPECT_EQ(d[2 * line].output, line);
        EXPECT_EQ(d[2 * line].level, kPhysicalForOne[line]) << "output " << line;
        EXPECT_EQ(d[2 * line + 1].level, 1 - kPhysicalForOne[line]) << "output " << line;
    }
    Port_Close();
}

TEST(Port, OutOfTableLinesAndMissingChips)
{
    PortBoard pb;
    Port_Set(9, 1);
    Port_Set(-1, 1);
    // Numbers outside the table drive nothing, so the record stays empty.
    EXPECT_EQ(pb.board.read("/var/log/gpio.log"), "");
    EXPECT_EQ(Port_Get(6), 0);
    EXPECT_EQ(Port_Get(-1), 0);
    // Closed before the chips change; the Port_Init below then requests the inputs from the
    // changed folder.
    Port_Close();

    // Without the GPIOZ chip input 5 has no request and reads 0, active low or not.
    std::filesystem::remove_all(pb.board.path("/dev/gpiochip11"));
    // Inputs 3 and 4 are GPIOB 6 and GPIOC 0, both active low, so a physical 0 reads as 1.
    pb.board.write("/dev/gpiochip1/6", "0\n");
    pb.board.write("/dev/gpiochip2/0", "0\n");
    Port_Init();
    EXPECT_EQ(Port_Get(3), 1);
    EXPECT_EQ(Port_Get(4), 1);
    EXPECT_EQ(Port_Get(5), 0);
}

TEST(Port, FailedInputRequestIsReported)
{
    ChipBoard board;
    // Five lines means offsets 0 to 4, so the request for offset 5, input 0, fails while the other
    // two id inputs still succeed.
    board.write("/dev/gpiochip8/ngpio", "5\n");  // GPIOI without line 5
    CaptureStdout();
    Port_Init();
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("[PORT] ID Pin ERROR: Failed Port[0] on GPIOI pin 5 (Reason: Invalid argument)\n"),
              std::string::npos)
        << out;
    // Input 1 is on the same chip and must not be reported along with input 0.
    EXPECT_EQ(out.find("Port[1]"), std::string::npos);
    EXPECT_EQ(Port_Get(0), 0);
    Port_Close();
}

TEST(BoardIds, PcbIdIsReadOnceAndModelIdEveryTime)
{
    PortBoard pb(5);
    EXPECT_EQ(System_GetBoardRev(), 0);  // undriven, active low
    EXPECT_EQ(Board_GetPcbId(), 5);
    // Offset 5 now gives 0 and offset 0 gives 1, with offset 4 still at 1: 0 + 2 + 4 = 6. The
    // remembered 5 is returned until it is forgotten.
    pb.board.write("/dev/gpiochip8/5", "0\n");
    pb.board.write("/dev/gpiochip8/0", "1\n");
    EXPECT_EQ(Board_GetPcbId(), 5);
    EXPECT_EQ(System_GetPcbId(), 5);
    Board_ForgetPcbId();
    EXPECT_EQ(Board_GetPcbId(), 6);

    pb.board.write("/dev/gpiochip1/6", "0\n");
    pb.board.write("/dev/gpiochip2/0", "0\n");
    pb.board.write("/dev/gpiochip11/3", "0\n");
    // The model id lines are active low, so three physical zeros give 1 + 2 + 4 = 7. This value is
    // read anew on each call.
    EXPECT_EQ(System_GetBoardRev(), 7);
    // GPIOC 0 carries bit 1; raising it takes 2 away from 7.
    pb.board.write("/dev/gpiochip2/0", "1\n");
    EXPECT_EQ(System_GetBoardRev(), 5);
    EXPECT_EQ(Board_GetModelId(), 1);
}

// The switch with its waits recorded instead of slept.
std::vector<unsigned> g_Waits;
// Returns at once, so the 1.142 s of waits in one switch cost the test no time.
void RecordWait(unsigned us)
{
    g_Waits.push_back(us);
}

// Each wait of the switch with the number of drives the record held when it began.
std::vector<std::pair<std::size_t, unsigned>> g_WaitsAfter;
// Must point to a board whenever RecordWaitAfterDrives is installed, since the hook dereferences
// it.
const TestBoard* g_WaitBoard = nullptr;
void RecordWaitAfterDrives(unsigned us)
{
    g_WaitsAfter.emplace_back(Drives(*g_WaitBoard).size(), us);
}

TEST(NominalLevel, SequenceAndWaitsFromTheRecord)
{
    PortBoard pb;
    FxUnitCtx_Init();
    g_WaitsAfter.clear();
    g_WaitBoard = &pb.board;
    NominalLevel_SetSleepHook(RecordWaitAfterDrives);
    CaptureStdout();
    NominalLevel_Set(0, 0, 1);
    std::string out = GetCapturedStdout();
    // The hook is taken out before the pointer is cleared, so it cannot run with a null board.
    NominalLevel_SetSleepHook(nullptr);
    g_WaitBoard = nullptr;
    std::vector<Drive> d = Drives(pb.board);

    // (output, physical level) in order: mute, rails off, level lines, rails on, un-mute.
    const std::vector<std::pair<int, int>> kOrder = {{1, 0}, {3, 0}, {4, 0}, {7, 0}, {6, 0},
                                                      {5, 1}, {8, 1}, {3, 1}, {4, 1}, {1, 1}};
    // Checked with ASSERT, because the loop below indexes kOrder by the position in d.
    ASSERT_EQ(d.size(), kOrder.size()) << pb.board.read("/var/log/gpio.log");
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].output, kOrder[i].first) << i;
        EXPECT_EQ(d[i].level, kOrder[i].second) << i;
    }
    // The waits (µs) and the drives before each: after the mute 12 ms, rails
    // off 100 ms, level lines 10 ms, 6.2V_EN 20 ms, the switch 1 s before the
    // un-mute; the lines of one step follow at once.
    const std::vector<std::pair<std::size_t, unsigned>> kWaits = {
        {1, 12000}, {3, 100000}, {7, 10000}, {8, 20000}, {9, 1000000}};
    // The drives add up: 1 for the mute, 3 after both rails are off, 7 after the four level lines
    // and 8 after the first rail is on again. The last wait starts at 9, with only the un-mute to
    // come.
    EXPECT_EQ(g_WaitsAfter, kWaits);
    EXPECT_EQ(out,
              "[NominalLevel] Out = Inst, Send = Inst, Return = Line \n"
              "[NominalLevel] 6.2V_EN Off \n"
              "[NominalLevel] Out  0dB En = On \n"
              "[NominalLevel] Send 0dB En = On \n"
              "[NominalLevel] Ret  Att En = On \n"
              "[NominalLevel] 13V En On \n"
              "[NominalLevel] 6.2V_EN On \n");
    // Both outputs faded in again (smoothing is off: the words are set at once).
    EXPECT_EQ(*Engine_GetOutputGainPtr(0), INT32_MAX);
    EXPECT_EQ(*Engine_GetOutputGainPtr(1), INT32_MAX);
}

TEST(NominalLevel, LevelLinesAndThe13VRail)
{
    struct Case {
        int out, send, ret;
        // The rail is wanted as soon as one of the three settings is Line, so it is off only in
        // the first row. The two 0 dB lines are on for Inst, while the return attenuator is on for
        // Line.
        int out0db, send0db, retAtt, rail13;  // logical values
    };
    const Case kCases[] = {
        {0, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 1},
        {1, 1, 1, 0, 0, 1, 1}, {2, 0, 0, 0, 1, 0, 1},  // any non-zero is Line
    };
    NominalLevel_SetSleepHook(RecordWait);
    PortBoard pb;
    for (const Case& c : kCases) {
        // Record and waits are emptied for each row, so that nothing from the row before counts.
        pb.board.write("/var/log/gpio.log", "");
        g_Waits.clear();
        CaptureStdout();
        NominalLevel_Set(c.out, c.send, c.ret);
        std::string out = GetCapturedStdout();
        // Later drives overwrite earlier ones, which leaves the final level of each output.
        // Outputs 1, 3 and 4 go low during the switch and must end high.
        std::map<int, int> last;
        for (const Drive& x : Drives(pb.board))
            last[x.output] = x.level;
        SCOPED_TRACE(std::to_string(c.out) + std::to_string(c.send) + std::to_string(c.ret));
        EXPECT_EQ(last[7], 1 - c.out0db);  // active low
        EXPECT_EQ(last[6], 1 - c.send0db);  // active low
        EXPECT_EQ(last[5], c.retAtt);
        EXPECT_EQ(last[8], c.rail13);
        EXPECT_EQ(last[1], 1);
        EXPECT_EQ(last[3], 1);
        EXPECT_EQ(last[4], 1);
        EXPECT_NE(out.find(c.rail13 ? "[NominalLevel] 13V En On \n" : "[NominalLevel] 13V En Off \n"),
                  std::string::npos);
        // The waits are the same for all combinations, also when the 13 V rail stays off.
        EXPECT_EQ(g_Waits, (std::vector<unsigned>{12000, 100000, 10000, 20000, 1000000}));
    }
    // Removes the hook, so later tests do not go on filling g_Waits.
    NominalLevel_SetSleepHook(nullptr);
}

TEST(NominalLevel, FetOn)
{
    PortBoard pb;
    CaptureStdout();
    NominalLevel_FetOn();
    EXPECT_EQ(GetCapturedStdout(), "[NominalLevel] 6.2V_EN_FET On \n");
    std::vector<Drive> d = Drives(pb.board);
    // A single drive: this call turns on the one rail without the mute or the waits of the full
    // switch.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].output, 4);
    EXPECT_EQ(d[0].level, 1);
}

TEST(PortOutputSet, MuteLineFromTheCommand)
{
    PortBoard pb;
    // The length is passed apart from the value, so a message can claim 3 bytes while the buffer
    // behind it still has 4.
    auto send = [](uint32_t value, uint32_t length) {
        uint8_t payload[4];
        IpcMessage_WriteU32(payload, value);
        IpcMessage m = {2, REQ, 0, length, payload};
        API_Ipc_Dispatch(g_IpcCmdTable, kIpcCmdCount, &m);
    };
    // Only the value 1 mutes, which drives output 1 low. Both 0 and 2 drive it high.
    send(1, 4);
    send(0, 4);
    send(2, 4);
    send(1, 3);  // too short: dropped
    std::vector<Drive> d = Drives(pb.board);
    // Four commands give three drives, since the short one never reaches the port.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].output, 1);
    EXPECT_EQ(d[0].level, 0);
    EXPECT_EQ(d[1].level, 1);
    EXPECT_EQ(d[2].level, 1);
}

const char kState[] = "/sys/class/remoteproc/remoteproc0/state";

TEST(RemoteProc, CheckStates)
{
    struct Case {
        const char* content;  // null: no file
        int result;
        const char* out;
        const char* err;
    };
    // Both accepted states are reported on stdout with result 0, everything else on stderr with
    // -1. The state is recognized with and without a newline at its end.
    const Case kCases[] = {
        {"running\n", 0, "[RemoteProc] M33 already up (state=running, started by U-Boot)\n", ""},
        {"attached\n", 0, "[RemoteProc] M33 already up (state=attached, started by U-Boot)\n", ""},
        {"offline\n", -1, "", "[RemoteProc] Unexpected M33 state: offline\n"},
        {"crashed", -1, "", "[RemoteProc] Unexpected M33 state: crashed\n"},
        {nullptr, -1, "", "[RemoteProc] remoteproc0 not found. M33はU-Bootで起動される想定\n"},
    };
    for (const Case& c : kCases) {
        ChipBoard board;
        if (c.content)
            board.write(kState, c.content);
        else
            std::filesystem::remove(board.path(kState));
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(RemoteProc_Check(), c.result);
        EXPECT_EQ(GetCapturedStdout(), c.out);
        EXPECT_EQ(GetCapturedStderr(), c.err);
    }
}

TEST(RemoteProc, StopAlreadyOfflineWritesNothing)
{
    ChipBoard board;
    board.write(kState, "offline\n");
    CaptureStdout();
    EXPECT_EQ(RemoteProc_Stop(), 0);
    EXPECT_EQ(GetCapturedStdout(), "[RemoteProc] already offline\n");
    // The file still holds its old text, so no "stop" was written to a processor that is already
    // offline.
    EXPECT_EQ(board.read(kState), "offline\n");
}

TEST(RemoteProc, StopWaitsForOffline)
{
    // The panel processor goes offline 50 ms (of the held virtual clock) after
    // it was told to stop; the stop sees it at its next 10 ms look.
    ChipBoard board;
    Clock_UseVirtual(0);
    // With sleeps held, the stopping thread waits until this test moves the clock forward. That is
    // why RemoteProc_Stop needs a thread of its own here.
    Clock_HoldSleeps(true);
    const int64_t t0 = Clock_MonoMs();
    CaptureStdout();
    CaptureStderr();
    std::atomic<bool> done{false};
    // A start value that neither expected outcome uses, so a result that was never assigned is
    // noticed.
    int rc = -2;
    std::thread stopper([&] {
        rc = RemoteProc_Stop();
        done = true;
    });
    bool offline = false;
    EXPECT_TRUE(AdvanceHeldUntil([&] {
        // Plays the part of the processor: it answers only after "stop" was written and 50 ms have
        // passed. The flag makes it answer once.
        if (!offline && board.read(kState) == "stop" && Clock_MonoMs() - t0 >= 50) {
            board.write(kState, "offline\n");
            offline = true;
        }
        return done.load();
    }));
    // rc is a plain int, so it may be read only after the join.
    stopper.join();
    // Taken before the switch back to the real clock, because t0 is a time of the virtual one.
    const int64_t took = Clock_MonoMs() - t0;
    Clock_UseReal();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(offline);
    EXPECT_EQ(GetCapturedStdout(), "[RemoteProc] Stop\n");
    EXPECT_EQ(GetCapturedStderr(), "");
    // "offline" is written at 50 ms and found at the look 10 ms later, which makes 60.
    EXPECT_EQ(took, 60);
}

TEST(RemoteProc, StopTimesOutAfterOneSecond)
{
    ChipBoard board;
    Clock_UseVirtual(0);
    CaptureStdout();
    CaptureStderr();
    // A timeout is only a warning: the result is still 0.
    EXPECT_EQ(RemoteProc_Stop(), 0);
    // Twice the expected number fits, so a loop that sleeps too often shows up in n instead of
    // being cut off at 100.
    int64_t sleeps[200];
    const int n = Clock_TakeSleeps(sleeps, 200);
    Clock_UseReal();
    EXPECT_EQ(GetCapturedStdout(), "[RemoteProc] Stop\n");
    EXPECT_EQ(GetCapturedStderr(), "[RemoteProc] Warning: Timeout waiting for offline\n");
    // Nobody answers in this test, so the request stays in the file.
    EXPECT_EQ(board.read(kState), "stop");
    // 100 looks, 10 ms apart.
    ASSERT_EQ(n, 100);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(sleeps[i], 10) << i;
}

TEST(RemoteProc, StopWithoutStateFile)
{
    ChipBoard board;
    std::filesystem::remove(board.path(kState));
    CaptureStderr();
    EXPECT_EQ(RemoteProc_Stop(), -1);
    EXPECT_EQ(GetCapturedStderr(), "[RemoteProc] Failed to open state\n");
    // The failed open must not create the file either.
    EXPECT_FALSE(std::filesystem::exists(board.path(kState)));
}

// Builds a coefficient file: 1024 words of 4 bytes, then 1024 mask bytes, 5120 in all. Word i
// holds the float 100 + i, so word 10 is 110, and mask byte i is 1 for the indexes in maskOn. A
// smaller size cuts the end off: 5119 loses the last mask byte.
std::string VoicingFile(std::size_t bytes, const std::vector<int>& maskOn)
{
    std::string f(5120, '\0');
    for (uint32_t i = 0; i < 1024; ++i) {
        uint32_t w = std::bit_cast<uint32_t>(100.0f + static_cast<float>(i));
        std::memcpy(&f[i * 4], &w, 4);
    }
    for (int i : maskOn)
        f[4096 + i] = 1;
    f.resize(bytes);
    return f;
}

TEST(Voicing, MaskSelectsTheWords)
{
    ChipBoard board;
    FxUnitCtx_Init();
    struct Case {
        uint32_t unit;
        std::size_t bytes;
        std::vector<int> mask;
        bool present;
        const char* out;
        // The words that must be taken over. It is empty where the file is refused or missing, and
        // for unit 14, which gives neither a message nor a change.
        std::vector<int> changed;
    };
    const Case kCases[] = {
        {3, 5120, {10}, true, "", {10}},
        {3, 5120, {0, 1023}, true, "", {0, 1023}},
        {3, 5119, {10}, true, "[Voicing] [ERROR] File size mismatch.\n", {}},
        {3, 5120, {10}, false, "[Voicing] [ERROR] Cannot open /tmp/coeffs.bin\n", {}},
        {14, 5120, {10}, true, "", {}},
    };
    for (const Case& c : kCases) {
        // Clears the 1024 four-byte words of every unit, so a row cannot pass on values loaded by
        // the row before.
        for (uint32_t u = 0; u < kFxUnitCount; ++u)
            std::memset(FxUnitCtx_Get(u)->coe, 0, 4096);
        // The file of the row before must be gone for the row that expects a missing one.
        std::filesystem::remove(board.path("/tmp/coeffs.bin"));
        if (c.present)
            board.write("/tmp/coeffs.bin", VoicingFile(c.bytes, c.mask));
        CaptureStdout();
        Voicing_Load(c.unit);
        EXPECT_EQ(GetCapturedStdout(), c.out);
        // All units are checked, not only the one loaded, so a word written to the wrong unit is
        // caught too.
        for (uint32_t u = 0; u < kFxUnitCount; ++u) {
            for (int i = 0; i < 1024; ++i) {
                bool want = u == c.unit && std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
                // The file has no zero among its words, so each word taken over differs from the
                // cleared 0.
                EXPECT_EQ(FxUnitCtx_Get(u)->coe[i], want ? 100.0f + static_cast<float>(i) : 0.0f)
                    << "unit " << u << " word " << i;
            }
        }
    }
}

}  // namespace
