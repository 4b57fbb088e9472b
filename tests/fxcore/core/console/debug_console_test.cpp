// The debug console: its FIFO, the command table and the flush loop.
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/core/console/console_standin.h"
#include "fxcore/core/console/debug_console.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/console/flush_test.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/api/scene/api_scene.h"
#include "support/board_fixture.h"
#include "support/empty_chain.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include "fxcore/link/midi/midi_ble_testing.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The console's injected bytes as the link would carry them (channel 4, NTF 1).
int RecordMidi(const IpcMessage* m)
{
    std::string hex;
    // Shows at most eight bytes; null data leaves the hex text empty, while the recorded length
    // stays that of the message.
    for (uint32_t i = 0; m->data && i < m->length && i < 8; ++i) {
        // Four bytes hold the longest piece: a space, two hex digits and the terminator.
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", m->data[i]);
        hex += b;
    }
    ConsoleStandin_Record("NTF %u(%u: %s%s)", m->cmd, m->length, hex.c_str(), m->length > 8 ? " ..." : "");
    return 0;
}
// The comma expression hooks the recorder in while this file's statics are initialised, before a
// test runs; the bool exists to give the call a place to run.
const bool s_MidiRecorded = (MidiBle_SetSendForTest(RecordMidi), true);

std::string TakeRecord()
{
    // Static keeps the 64 KiB off the stack, but makes the helper unfit for two threads at once.
    static char buf[1 << 16];
    ConsoleStandin_Take(buf, sizeof buf);
    return buf;
}

// Standard output into a file that the test can read while the console writes.
class StdoutTap {
public:
    StdoutTap()
    {
        // Text buffered before the tap belongs to the old output; without this flush it would end
        // up in the file.
        std::fflush(stdout);
        char name[] = "/tmp/fxconsole-out.XXXXXX";
        // mkstemp fills in the X characters in place, so name must be a writable array and the
        // path is copied after the call.
        fd_ = mkstemp(name);
        path_ = name;
        saved_ = dup(STDOUT_FILENO);
        // The switch is made on the descriptor, not on the stream, so output from the console's
        // own thread lands in the file too.
        dup2(fd_, STDOUT_FILENO);
    }
    ~StdoutTap()
    {
        // Pushes the remaining text into the file before descriptor 1 goes back to the old output.
        std::fflush(stdout);
        // Failures reported while tapped went into the file: show it all.
        if (testing::Test::HasFailure())
            std::fprintf(stderr, "--- console output:\n%s\n---\n", Text().c_str());
        // The saved duplicate must be put back before it is closed, as it is what the tap holds of
        // the original output.
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(fd_);
        unlink(path_.c_str());
    }
    std::string Text() const
    {
        // Text can still sit in the stdio buffer; the flush makes it visible to the read below.
        std::fflush(stdout);
        // Opening by path gives the reader a file position of its own, so reading does not move
        // the position the console writes at.
        std::ifstream f(path_, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Waits up to 3 s until the output holds text.
    bool WaitFor(const std::string& text) const
    {
        for (int i = 0; i < 300; ++i) {
            if (Text().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    int fd_ = -1;
    int saved_ = -1;
    std::string path_;
};

// Writes one command and waits until the console has read it, so the next
// one arrives in a read of its own.
void SendLine(const TestBoard& board, const std::string& text)
{
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it, so the check
    // below also shows that the console is listening. A failed ASSERT leaves this helper but not
    // the calling test.
    int fd = open(board.path("/tmp/r382_cmd").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Starts at 1 so that the loop asks the pipe at least once.
    int left = 1;
    for (int i = 0; i < 300 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // FIONREAD gives the bytes still unread in the pipe. Zero means the console has taken the
        // command, not that it has finished it, which is why callers wait for the answer as well.
        // If the query fails, or after about 1.5 s, the wait ends.
        if (ioctl(fd, FIONREAD, &left) != 0)
            left = 0;
    }
    close(fd);
}

// Builds 1024 floats (4096 bytes) followed by 1024 flag bytes, 5120 in total. Word i holds 1 + i,
// so word 10 is 11.0, and flag byte 10 is the one that is set. The update is expected to take over
// that word alone.
std::string VoicingFileWithWord10()
{
    std::string f(5120, '\0');
    for (uint32_t i = 0; i < 1024; ++i) {
        uint32_t w = std::bit_cast<uint32_t>(1.0f + static_cast<float>(i));
        std::memcpy(&f[i * 4], &w, 4);
    }
    f[4096 + 10] = 1;
    return f;
}

TEST(DebugConsole, CommandsThroughTheFifo)
{
    TestBoard board("", false);
    FxUnitCtx_Init();
    // Zeroed coefficients (1024 floats, 4096 bytes per unit) make a word written by the voicing
    // update stand out in the final check.
    for (uint32_t u = 0; u < kFxUnitCount; ++u)
        std::memset(FxUnitCtx_Get(u)->coe, 0, 4096);
    board.write("/tmp/coeffs.bin", VoicingFileWithWord10());
    TakeRecord();

    // The tap goes in before the console starts, so the start message cannot be missed.
    StdoutTap tap;
    DebugConsole_Start();
    // The message is the sign that the FIFO can be examined and written to; SendLine needs a
    // reader on the other end.
    ASSERT_TRUE(tap.WaitFor("\n[Debug] Console Thread Started (Listening on /tmp/r382_cmd).\n"));
    struct stat st;
    ASSERT_EQ(stat(board.path("/tmp/r382_cmd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // One command per write, each answered before the next is sent.
    SendLine(board, "\r\n");  // empty: ignored
    // The answer also shows that the empty line before it has been dealt with, which the check for
    // an empty invalid command relies on.
    SendLine(board, "status\n");
    EXPECT_TRUE(tap.WaitFor("\n[DEBUG] Status: OK (PID: " + std::to_string(getpid()) + ")\n"));
    SendLine(board, "frobnicate 1 2\n");
    EXPECT_TRUE(tap.WaitFor("\n[DEBUG] Invalid command: frobnicate 1 2\n"));
    // The expected echo has no carriage return, so both line-end characters must be stripped. The
    // word patch alone, without a subcommand, counts as invalid.
    SendLine(board, "patch\r\n");
    EXPECT_TRUE(tap.WaitFor("\n[DEBUG] Invalid command: patch\n"));
    // Mixes blank, comma and tab as separators; the six bytes must come out the same.
    SendLine(board, "midi sysex F0 7E,7F\t06 01 F7\n");
    EXPECT_TRUE(tap.WaitFor("\r\n[DEBUG] inject 6 bytes to BLE MIDI parser\r\n"));
    SendLine(board, "VoicingUpdate 3\n");
    EXPECT_TRUE(tap.WaitFor("\n[DEBUG] Voicing Coe Update "));
    SendLine(board, "status\n");  // the voicing update is done once this answers
    // The first and the last "Status" in the output are the same place until the second answer
    // arrives, so the loop runs until there are two of them.
    for (int i = 0; i < 300 && tap.Text().find("Status") == tap.Text().rfind("Status"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Two lines in one write are one read: only the first line counts.
    SendLine(board, "midi thru on\nmidi thru off\n");
    EXPECT_TRUE(tap.WaitFor("\r\nMIDI THRU ON\r"));

    // After the stop no more output is expected, so the checks below can look at the text once
    // instead of waiting, and the absence checks are final.
    DebugConsole_Stop();
    EXPECT_NE(tap.Text().find("\n[DEBUG] Console Thread Stopped.\n"), std::string::npos);
    EXPECT_EQ(tap.Text().find("Invalid command: \n"), std::string::npos) << "the empty line was dispatched";
    EXPECT_EQ(tap.Text().find("MIDI THRU OFF"), std::string::npos);
    EXPECT_EQ(TakeRecord(), "NTF 1(6: F0 7E 7F 06 01 F7)\n");
    // Only word 10 of unit 3 may differ from zero: it carries 11.0 from the file. A write to
    // another unit or an unflagged word fails here.
    for (uint32_t u = 0; u < kFxUnitCount; ++u)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(FxUnitCtx_Get(u)->coe[i], u == 3 && i == 10 ? 11.0f : 0.0f) << u << " " << i;
}

// A patch without a stored file has a blank name.
#define kBlank "                            "

// One dispatched line with its exact output and exact record. The fields are plain pointers, so
// text built at run time must outlive the table.
struct DispatchCase {
    const char* line;
    const char* output;  // the whole output
    const char* record;  // what the stand-ins saw
};

TEST(DebugConsole, CommandTable)
{
    TestBoard board("", false);
    // 300 data bytes, more than the command takes: the table expects 256 to be injected, of which
    // the recorder prints eight. The string is declared ahead of the table because a row keeps its
    // c_str().
    std::string sysex300 = "midi sysex";
    for (int i = 0; i < 300; ++i)
        sysex300 += i % 2 ? " 7F" : " 01";
    // The rows run in order on one board and share its state. Among the limits covered, a bad hex
    // word ends the sysex parse but keeps the bytes before it (90 3C 1ZZ gives two), and a hold of
    // 250 is answered with 200 ms.
    const DispatchCase kCases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"gpio", "\n[DEBUG] Invalid command: gpio\n", ""},
        {"gpio buspoweroff hi", "\r\nSet USB BUS POWER HI \r", ""},
        {"gpio buspoweroff lo", "\r\nSet USB BUS POWER LO \r", ""},
        {"gpio buspoweroff on", "\r\n[ERROR] Invalid state: on. Use hi/lo.\r\n", ""},
        {"gpio buspoweroff", "\r\n[ERROR] Usage: gpio buspoweroff <on|off>\r", ""},
        {"gpio led 1", "", ""},
        {sysex300.c_str(), "\r\n[DEBUG] inject 256 bytes to BLE MIDI parser\r\n",
         "NTF 1(256: 01 7F 01 7F 01 7F 01 7F ...)\n"},
        {"midi sysex", "\r\n[ERROR] Usage: midi sysex <hex bytes>  (e.g. midi sysex F0 7E 7F 06 01 F7)\r\n", ""},
        {"midi sysex zz", "\r\n[ERROR] Usage: midi sysex <hex bytes>  (e.g. midi sysex F0 7E 7F 06 01 F7)\r\n", ""},
        {"midi sysex 90 3C 1ZZ", "\r\n[DEBUG] inject 2 bytes to BLE MIDI parser\r\n", "NTF 1(2: 90 3C)\n"},
        {"midi thru on", "\r\nMIDI THRU ON\r", ""},
        {"midi thru off", "\r\nMIDI THRU OFF\r", ""},
        {"midi thru up", "\r\n[ERROR] Invalid state: up. Use on/off.\r\n", ""},
        {"audio test", "\n[DEBUG] audio command received.", ""},
        {"audio inputmute", "\r\n[ERROR] Usage: audio inputmute <guitar-in | return>\r", ""},
        {"audio outputmute", "\r\n[ERROR] Usage: audio inputmute <guitar-in | return>\r", ""},
        {"audio inputmute mic on", "\r\n[ERROR] Unknown input group: mic\r\n", ""},
        {"audio outputmute phones on", "\r\n[ERROR] Unknown output : phones\r\n", ""},
        {"audio outputmute send maybe", "\r\n[ERROR] Invalid state: maybe. Use on/off or 1/0.\r\n", ""},
        {"audio inputmute return 1", "", ""},
        {"audio audioproc start", "\n[ERROR] AUDIO_LOAD_MEASUREMENT_TIMED is disabled.", ""},
        {"audio audioproc reset", "", ""},
        {"audio namprof", "\r\n[NAM] namprof: このビルドでは無効 (NAM_LITE_ENGINE_SELECT != 3)\r", ""},
        {"audio a2path",
         "\r\n[A2] a2path: DAZ・NAM の公式 a2_fast はこのビルドでは切り替えられない (NAM_A2_C3_2S_RUNTIME == 0)\r", ""},
        {"patch copy 1", "\r\n[ERROR] Usage: patch copy <srcPno> <dstPno>\r", ""},
        {"patch copy 1 200", "\r\n[ERROR] Usage: patch copy <srcPno> <dstPno>\r", ""},
        {"patch move 3 x", "\r\n[ERROR] Usage: patch move <srcPno> <dstPno>\r", ""},
        {"patch delete", "\r\n[ERROR] Usage: patch delete <patchNumber>\r", ""},
        {"patch rename", "\r\n[ERROR] Usage: patch rename <newName>\r", ""},
        {"patch show", "\r\n[DEBUG] Current Patch = 0\r\n", ""},
        {"patch show 7", "\r\n[DEBUG] Patch[7] Name=\"" kBlank "\"\r\n", ""},
        {"patch rawcopy 1", "\r\n[ERROR] Usage: patch rawcopy <srcPno> <dstPno>\r", ""},
        {"patch swap 1 2", "\r\n[ERROR] Usage: patch <copy|rawcopy|move|delete|rename|show> ...\r", ""},
        {"scene change 4", "\r\n[ERROR] Usage: scene change <sceneIdx>\r", ""},
        {"scene move 3", "\r\n[ERROR] Usage: scene move <srcScene> <dstScene>\r", ""},
        {"scene rename 1", "\r\n[ERROR] Usage: scene rename <sceneIdx> <newName>\r", ""},
        {"scene show", "\r\n[DEBUG] Current Patch = 0 \"\", Current Scene = 0\r\n", ""},
        {"scene hold 250", "\r\n[DEBUG] Scene transition hold = 200 ms\r\n", ""},
        {"scene mode immediate", "\r\n[DEBUG] Scene transition mode = immediate\r\n", ""},
        {"scene mode fast", "\r\n[ERROR] Usage: scene <change|copy|move|rename|save|show|hold|mode|report> ...\r", ""},
        {"scene report",
         "[SceneTransition] staged staged=0 hold=200ms s1=0.0 ls=0.0 s2=0.0 end=0.0 ms timeout=0 stalled=0\n", ""},
        {"efxflush info",
         "\r\n[FlushTest] installed=0  /usr/local/R382/efx_data/new_efx_list.json=なし  loop=停止\r\n", ""},
        {"efxflush loop", "\r\n[ERROR] Usage: efxflush loop <回数> [間隔ms]\r", ""},
        {"efxflush loop 0", "\r\n[ERROR] Usage: efxflush loop <回数> [間隔ms]\r", ""},
        {"efxflush now", "\r\n[ERROR] Usage: efxflush [loop <回数> [間隔ms] | stop | info]\r", ""},
        // "ble on" starts the Bluetooth host: the host's own tests cover it.
        {"ble off", "\r\n[DEBUG] BLE OFF\r", ""},
        {"ble pairing", "[BleTask] StartPairing ignored (BT is not running)\n\r\n[DEBUG] BLE StartPairing (ret=-1)\r\n", ""},
        {"ble cancel", "[BleTask] CancelPairing ignored (BT is not running)\n\r\n[DEBUG] BLE CancelPairing (ret=-1)\r\n", ""},
        {"ble status", "\r\n[DEBUG] BLE enabled=0 pairing=0\r\n", ""},
        {"ble scan", "\r\n[ERROR] Usage: ble on|off|pairing|cancel|status|vol\r", ""},
        {"VoicingUpdate", "\n[DEBUG] Voicing Coe Update ", ""},
    };
    TakeRecord();
    for (const DispatchCase& c : kCases) {
        // Captures each command separately, so the comparison covers its whole output and stray
        // text fails the row.
        CaptureStdout();
        DebugConsole_Dispatch(c.line);
        std::fflush(stdout);
        EXPECT_EQ(GetCapturedStdout(), c.output) << c.line;
        EXPECT_EQ(TakeRecord(), c.record) << c.line;
    }
    EXPECT_EQ(Global_GetBluetoothOnf(), 0u) << "ble off stores the setting";
}

// The patch and scene commands act on the edit buffer and the stored patches.
TEST(DebugConsole, PatchAndSceneCommandsAct)
{
    TestBoard board("", false);
    EmptyChain_Setup();
    // The rows below count from patch 0, so the current patch is set whatever an earlier test
    // left.
    g_CurPatchNo = 0;
    // Nine characters are the length of "My Tone 2"; cutting there drops the padding after the
    // name.
    auto name = [](uint32_t n) {
        char out[33];
        API_PatchNameGet(n, out);
        return std::string(out).substr(0, 9);
    };
    // Reads the scene name from whichever patch is current at the time of the check, here patch 3
    // after the move. Seven characters fit "Verse A".
    auto scene = [](uint32_t n) {
        char out[33];
        API_SceneNameGet(API_CurrentPatchGet(), n, out);
        return std::string(out).substr(0, 7);
    };
    // Looks for the patch's file under the board's root, which tells a stored patch from one that
    // exists in memory alone.
    auto stored = [&](uint32_t n) {
        char path[64];
        PatchStore_FilePath(n, path, sizeof path);
        return access(board.path(path).c_str(), F_OK) == 0;
    };
    // Output is a fragment to look for, as the printed names carry padding; check then looks at
    // the state the command left.
    struct Case {
        const char* line;
        const char* output;  // part of the output
        std::function<void()> check;
    };
    // Each row builds on the one before: patch 0 is renamed, copied to 2, moved from there to 3,
    // and the scene commands then save into patch 3. Reordering or dropping a row breaks the later
    // ones.
    const Case kCases[] = {
        {"patch rename  My Tone 2", "\r\n[DEBUG] Patch Rename: [0] \"Empty", [&] { EXPECT_EQ(name(0), "My Tone 2"); }},
        {"patch copy 0 2", "\r\n[DEBUG] Patch Copy Done. Dst[2] Name=\"My Tone 2",
         [&] {
             // A copy both writes the destination file and makes the destination the current
             // patch.
             EXPECT_TRUE(stored(2));
             EXPECT_EQ(API_CurrentPatchGet(), 2u);
         }},
        {"patch delete 3", "\r\n[DEBUG] Patch Delete Done. [3] Name=\"Empty",
         [&] {
             // Deleting leaves a stored file with an empty patch in the slot, and the current
             // patch stays at 2.
             EXPECT_TRUE(stored(3));
             EXPECT_EQ(API_CurrentPatchGet(), 2u);
         }},
        {"patch move 2 3", "\r\n[DEBUG] Patch Move Done. Dst[3] Name=\"My Tone 2",
         [&] {
             // The move takes the current patch along to 3 and leaves an empty one at 2.
             EXPECT_EQ(API_CurrentPatchGet(), 3u);
             EXPECT_EQ(name(2).substr(0, 5), "Empty");
         }},
        {"patch move 3 9", "[SaveSwap] Move aborted", [&] { EXPECT_EQ(API_CurrentPatchGet(), 3u); }},
        {"scene rename 1 Verse A", "\r\n[DEBUG] Scene Rename Done. (saved to Patch[3])\r\n",
         [&] { EXPECT_EQ(scene(1), "Verse A"); }},
        {"scene copy 1 2", "\r\n[DEBUG] Scene Copy Done. (saved to Patch[3])\r\n", [&] { EXPECT_EQ(scene(2), "Verse A"); }},
        {"scene move 2 0", "\r\n[DEBUG] Scene Move Done. (saved to Patch[3])\r\n", [&] { EXPECT_EQ(scene(0), "Verse A"); }},
        {"scene change 2", "\r\n[DEBUG] Scene Change: 2\r\n", [&] { EXPECT_EQ(GetCurScene(), 2u); }},
    };
    for (const Case& c : kCases) {
        // The checks sit in lambdas, so without the trace a failure would not say which command it
        // belongs to.
        SCOPED_TRACE(c.line);
        CaptureStdout();
        DebugConsole_Dispatch(c.line);
        std::fflush(stdout);
        const std::string out = GetCapturedStdout();
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
        c.check();
    }
    // Lets pending store work finish while the board and its files still exist.
    DataStore_WaitIdle();
}

TEST(DebugConsole, FxLoadReport)
{
    CaptureStdout();
    DebugConsole_Dispatch("fxload");
    std::string out = GetCapturedStdout();
    // Position 0 means the report has to open with this line; the units follow further down.
    EXPECT_EQ(out.find("\r\n[DEBUG] Effect Processing Load: 0.00 / 705.00 (MAX_FX_LOAD)\r\n"), 0u) << out;
    EXPECT_NE(out.find("\r\n[DEBUG] effectOverloadUnit bitmap = 0x0000\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n[DEBUG]   Unit[ 0] type=0 load=0.00\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n[DEBUG]   Unit[13] type=0 load=0.00\r\n"), std::string::npos);
}

TEST(DebugConsole, GateCommands)
{
    struct Case {
        const char* line;
        float hard, soft;  // the gate words afterwards
        bool error;
    };
    // The gates are not reset between rows, so each row states both words as they stand after the
    // ones before. Muting writes 0: guitar-in acts on the hard gate, Global on the soft gate. The
    // row with "maybe" must leave the soft gate at 0, and a missing state is reported as an
    // invalid one.
    const Case kCases[] = {
        {"audio inputmute guitar-in on", 0.0f, 1.0f, false}, {"audio inputmute guitar-in 0", 1.0f, 1.0f, false},
        {"audio outputmute Global on", 1.0f, 0.0f, false},   {"audio outputmute Global maybe", 1.0f, 0.0f, true},
        {"audio outputmute Global off", 1.0f, 1.0f, false},  {"audio outputmute Global", 1.0f, 1.0f, true},
    };
    // Both gates start open, so the first row shows that muting the guitar input closes one and
    // leaves the other.
    g_EngineGains[kGainHardGate] = 1.0f;
    g_EngineGains[kGainSoftGate] = 1.0f;
    for (const Case& c : kCases) {
        CaptureStdout();
        DebugConsole_Dispatch(c.line);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(g_EngineGains[kGainHardGate], c.hard) << c.line;
        EXPECT_EQ(g_EngineGains[kGainSoftGate], c.soft) << c.line;
        EXPECT_EQ(out.find("[ERROR] Invalid state") != std::string::npos, c.error) << c.line;
    }
}

// The loop on a clock that only moves when the loop sleeps.
std::atomic<uint64_t> g_NowMs{0};
// Guards the two logs below, which the loop fills while the test is waiting for it.
std::mutex g_ClockLock;
std::vector<uint64_t> g_Reads;     // every clock read
std::vector<uint32_t> g_Sleeps;    // every sleep asked for
std::vector<std::string> g_DuringFirstSleep;  // commands run in the first sleep

uint64_t FakeNow()
{
    // Every read is logged, so a test can check when the loop looked at the clock as well as what
    // it saw.
    std::lock_guard<std::mutex> g(g_ClockLock);
    g_Reads.push_back(g_NowMs.load());
    return g_NowMs.load();
}

// Returns without real waiting: it logs the request, runs the planned commands during the first
// sleep, then moves the clock on.
void FakeSleep(uint32_t ms)
{
    bool first;
    {
        // The lock ends with this block, before commands are dispatched. A command that read the
        // clock would otherwise lock the same mutex again on the same thread.
        std::lock_guard<std::mutex> g(g_ClockLock);
        first = g_Sleeps.empty();
        g_Sleeps.push_back(ms);
    }
    if (first)
        for (const std::string& line : g_DuringFirstSleep)
            DebugConsole_Dispatch(line.c_str());
    // Time moves after the commands have run, so they still see the moment the sleep began.
    g_NowMs += ms;
}

// The effect-list reload rebuilds the registry from efx_list.json, which these
// boards do not have, and then reloads the current patch into the units.
constexpr const char* kRebuildLine = "[DllSystem] Error: Failed to load /usr/local/R382/efx_data/efx_list.json\n";

void InitUnits()
{
    FxUnitCtx_Init();
    FxHostTable_Fill();
}

// Counts matches that do not overlap. The searched text must not be empty, since the search
// position would then stop advancing.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Runs a loop command to its end on the fake clock and returns the output; the logs of clock reads
// and sleeps stay filled for the caller to check.
std::string RunLoop(const char* command, std::vector<std::string> duringFirstSleep)
{
    g_NowMs = 0;
    g_Reads.clear();
    g_Sleeps.clear();
    // The commands must be in place before the dispatch below, as the first sleep may come at
    // once.
    g_DuringFirstSleep = std::move(duringFirstSleep);
    InitUnits();
    FlushTest_SetClock(FakeNow, FakeSleep);
    TakeRecord();
    // The tap can be read while the loop is still writing, which the wait for the finishing line
    // needs.
    StdoutTap tap;
    DebugConsole_Dispatch(command);
    bool ended = tap.WaitFor("loop finished");
    // The finishing line may appear before the running state is cleared, so that state is polled
    // as well, for up to 3 s.
    for (int i = 0; i < 300 && FlushTest_IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(FlushTest_IsRunning());
    // The fake clock is taken out after the wait for the loop, so that a run in progress does not
    // change clocks midway.
    FlushTest_SetClock(nullptr, nullptr);
    std::fflush(stdout);
    return tap.Text();
}

TEST(DebugConsole, FlushTestRunsTheReload)
{
    TestBoard board("", false);
    InitUnits();
    g_NowMs = 0;
    FlushTest_SetClock(FakeNow, FakeSleep);
    CaptureStdout();
    DebugConsole_Dispatch("efxflush");
    std::fflush(stdout);
    std::string out = GetCapturedStdout();
    FlushTest_SetClock(nullptr, nullptr);
    // A single flush has its complete output ready when the dispatch returns, so a plain capture
    // is enough here.
    EXPECT_EQ(out.find("\r\n[FlushTest] #1 start installed=0\r\n"), 0u) << out;
    EXPECT_EQ(Count(out, kRebuildLine), 1u) << out;
    // 0 ms because the fake clock moves during sleeps alone, and a single run does not sleep.
    EXPECT_NE(out.find("\r\n[FlushTest] #1 done 0ms installed=0\r\n"), std::string::npos) << out;
}

TEST(FlushLoop, ThreeRunsThreeSecondsApart)
{
    // An interval of 0 is not taken as given: the start line and the sleeps show 3000 ms in its
    // place.
    std::string out = RunLoop("efxflush loop 3 0", {});
    EXPECT_NE(out.find("\r\n[FlushTest] loop start 3回 間隔3000ms\r\n"), std::string::npos) << out;
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(out.find("\r\n[FlushTest] #" + std::to_string(n) + " done 0ms installed=0\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n[FlushTest] loop finished (3回)\r\n"), std::string::npos);
    EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{3000, 3000}));  // none after the last run
    // Two reads per run, one at its start and one at its end. The runs begin at 0, 3000 and 6000
    // ms, and each takes no time on this clock.
    EXPECT_EQ(g_Reads, (std::vector<uint64_t>{0, 0, 3000, 3000, 6000, 6000}));
    EXPECT_EQ(Count(out, kRebuildLine), 3u) << "one registry rebuild per run";
}

TEST(FlushLoop, StopInTheFirstSleepEndsAfterOneRun)
{
    // The three commands arrive while the loop sleeps after run 1: a second loop is refused, info
    // reports the loop as running, and stop takes effect once the sleep is over, before run 2
    // starts.
    std::string out = RunLoop("efxflush loop 3 250", {"efxflush loop 2", "efxflush info", "efxflush stop"});
    EXPECT_NE(out.find("\r\n[FlushTest] loop start 3回 間隔250ms\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n[FlushTest] 既に実行中。止めるなら efxflush stop\r"), std::string::npos);
    EXPECT_NE(out.find("loop=実行中"), std::string::npos);
    EXPECT_NE(out.find("\r\n[FlushTest] 次の1回で止まります\r"), std::string::npos);
    EXPECT_NE(out.find("\r\n[FlushTest] loop finished (1回)\r\n"), std::string::npos);
    EXPECT_EQ(out.find("#2 start"), std::string::npos);
    // The given interval of 250 ms is used as it is, and the stop leaves no second sleep.
    EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{250}));
    EXPECT_EQ(Count(out, kRebuildLine), 1u) << "one registry rebuild";
}

}  // namespace
