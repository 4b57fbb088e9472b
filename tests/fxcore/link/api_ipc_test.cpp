// The dispatch rule and the command table, then the start-up and power
// commands answered over the link as the panel sees them.
#include "fxcore/link/api_ipc.h"

#include "fxcore/core/event_queue.h"
#include "fxcore/core/system.h"
#include "fxcore/link/api_patch.h"
#include "fxcore/link/api_scene.h"
#include "fxcore/link/ipc_capture.h"
#include "fxcore/link/ipc_cmd_table.h"
#include "fxcore/link/ipc_sys.h"
#include "fxcore/link/ipc_tool.h"
#include "link_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// --- a test-only table -------------------------------------------------------------

std::vector<std::pair<int, uint32_t>> s_Calls;  // (cell, length)

template <int Cell>
void Mark(const IpcMessage* m)
{
    s_Calls.emplace_back(Cell, m->length);
}

// Row 0: a cell per kind; row 1: a request that needs 8 bytes; row 2: empty.
const IpcCmdRow kTestTable[3] = {
    {{{Mark<0>, 0}, {Mark<1>, 0}, {Mark<2>, 0}}},
    {{{Mark<3>, 8}, {nullptr, 0}, {nullptr, 0}}},
    {{{nullptr, 0}, {nullptr, 0}, {nullptr, 0}}},
};

}  // namespace

TEST(ApiIpcDispatch, RoutesEachKindToItsCellAndDropsTheRest)
{
    const uint8_t payload[16] = {};
    struct Case {
        uint32_t cmd, kind, length;
        bool with_data;
        int cell;  // -1: dropped
    } cases[] = {
        {0, REQ, 0, false, 0},  {0, RES, 0, false, 1},  {0, NTF, 4, true, 2},
        {0, 3, 0, false, -1},   {0, 0xFFFFFFFF, 0, false, -1},
        {3, REQ, 0, false, -1}, {0xFFFFFFFF, REQ, 0, false, -1},  // beyond the table
        {2, REQ, 16, true, -1}, {1, NTF, 16, true, -1},             // empty cells
        // A request shorter than its handler needs is ignored; extra bytes are fine.
        {1, REQ, 0, false, -1}, {1, REQ, 4, true, -1}, {1, REQ, 7, true, -1},
        {1, REQ, 8, false, -1},  // no payload pointer
        {1, REQ, 8, true, 3},   {1, REQ, 16, true, 3},
    };
    for (const Case& c : cases) {
        s_Calls.clear();
        IpcMessage m = {c.cmd, c.kind, 0, c.length, c.with_data ? payload : nullptr};
        API_Ipc_Dispatch(kTestTable, 3, &m);
        if (c.cell < 0) {
            EXPECT_TRUE(s_Calls.empty()) << "cmd " << c.cmd << " kind " << c.kind << " len " << c.length;
        } else {
            ASSERT_EQ(s_Calls.size(), 1u) << "cmd " << c.cmd << " kind " << c.kind;
            EXPECT_EQ(s_Calls[0].first, c.cell);
            EXPECT_EQ(s_Calls[0].second, c.length);
        }
    }
    s_Calls.clear();
    API_Ipc_Dispatch(kTestTable, 3, nullptr);
    IpcMessage m = {0, REQ, 0, 0, nullptr};
    API_Ipc_Dispatch(nullptr, 3, &m);
    EXPECT_TRUE(s_Calls.empty());
}

TEST(ApiIpcDispatch, TableHoldsExactlyTheCommandsBuiltSoFar)
{
    const std::map<std::pair<uint32_t, uint32_t>, IpcHandler> want = {
        {{1, REQ}, IpcSys_PwrSwShutdownReq},  {{1, NTF}, IpcSys_PwrSwShutdownNtf},
        {{2, REQ}, IpcSys_PortOutputSet},
        {{4, REQ}, IpcSys_SystemVersionGet},  {{5, REQ}, IpcSys_FsblVersionGet},
        {{6, REQ}, IpcSys_FipVersionGet},     {{7, REQ}, IpcSys_ContentsVersionGet},
        {{8, REQ}, IpcSys_BoardIdGet},        {{9, REQ}, IpcSys_BoardRevGet},
        {{10, REQ}, IpcSys_FwChecksum},       {{56, REQ}, IpcSys_ClockTimeGet},
        {{49, REQ}, IpcSys_FinishedOpening},  {{258, REQ}, IpcSys_UsbPlayVolumeSet},
        {{47, REQ}, IpcTool_TunerModeSet},
        {{215, REQ}, IpcTool_LooperControl},  {{216, REQ}, IpcTool_LooperStateGet},
        {{26, REQ}, API_PatchSelect},         {{35, REQ}, API_SceneSelect},
        {{268, REQ}, IpcCapture_NamCapture},
    };
    // The payload each handler needs (none where not listed).
    const std::map<std::pair<uint32_t, uint32_t>, uint32_t> minLength = {{{2, REQ}, 4}, {{47, REQ}, 4}, {{258, REQ}, 4}, {{215, REQ}, 4},
                                                                      {{26, REQ}, 4}, {{35, REQ}, 8},
                                                                      {{268, REQ}, 12}};
    for (uint32_t cmd = 0; cmd < kIpcCmdCount; ++cmd) {
        for (uint32_t kind = 0; kind < kIpcKindCount; ++kind) {
            const IpcCmdCell& cell = g_IpcCmdTable[cmd].cell[kind];
            auto it = want.find({cmd, kind});
            EXPECT_EQ(cell.handler, it == want.end() ? nullptr : it->second) << cmd << "/" << kind;
            auto m = minLength.find({cmd, kind});
            EXPECT_EQ(cell.min_length, m == minLength.end() ? 0u : m->second) << cmd << "/" << kind;
        }
    }
    for (uint32_t cmd = 0; cmd < kIpcMidiCmdCount; ++cmd)
        for (uint32_t kind = 0; kind < kIpcKindCount; ++kind)
            EXPECT_EQ(g_IpcMidiTable[cmd].cell[kind].handler, nullptr);
    EXPECT_EQ(IPC_CMD_StartupDone, 61u);
    EXPECT_EQ(IPC_CMD_FinishedOpening, 49u);
    EXPECT_EQ(IPC_CMD_BpmChanged, 134u);
    EXPECT_EQ(IPC_CMD_RigComment, 278u);
}

// --- over the link ------------------------------------------------------------------------

namespace {

LinkRig& Link()
{
    if (!RigStarted()) {
        EventQueue_Init();
        RigOptions o;
        o.board_options = "--system 2.1.0 --contents 7.3 --fsbl v2.11 --fip v2.11-r1";
        o.record = false;
        o.start = API_Ipc_Register;
        return Rig(o);
    }
    return Rig();
}

void Request(uint32_t ch, uint32_t cmd, uint32_t kind = REQ, const void* data = nullptr, uint32_t len = 0)
{
    ASSERT_EQ(PanelLink_Send(&Link().panel, ch, cmd, kind, 0, data, len), 0);
}

PanelMsg Reply(uint32_t ch = 2)
{
    PanelMsg m = {};
    EXPECT_EQ(PanelLink_Receive(&Link().panel, ch, &m, 3000), 1) << "no reply";
    return m;
}

std::string Text(const PanelMsg& m)
{
    return std::string(reinterpret_cast<const char*>(m.payload), m.length);
}

// Standard output of this process, while it is redirected to a file.
class StdoutFile {
public:
    StdoutFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fxapi-out.XXXXXX";
        int fd = mkstemp(path_.data());
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutFile()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        unlink(path_.c_str());
    }
    std::string Read() const
    {
        std::fflush(stdout);
        std::ifstream f(path_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Waits up to 2 s for the text to appear.
    bool WaitFor(const std::string& text) const
    {
        for (int i = 0; i < 200; ++i) {
            if (Read().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::string path_;
    int saved_;
};

}  // namespace

TEST(ApiIpcLink, GreetingThenVersionAndBoardRequestsAnsweredWithTheirCmd)
{
    LinkRig& rig = Link();
    for (uint32_t ch = 0; ch < 5; ++ch)
        ASSERT_EQ(rig.first[ch].size(), 1u) << ch;

    struct Case {
        uint32_t cmd;
        std::string payload;
    } cases[] = {
        {4, std::string("2.1.0", 6)},    {5, std::string("v2.11", 6)}, {6, std::string("v2.11-r1", 9)},
        {7, std::string("7.3", 4)},      {8, std::string(1, '\0')},    {9, std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        Request(2, c.cmd);
        PanelMsg r = Reply();
        EXPECT_EQ(r.cmd, c.cmd);
        EXPECT_EQ(r.kind, static_cast<uint32_t>(RES));
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(Text(r), c.payload) << c.cmd;
    }
    // Extra payload bytes are ignored.
    const uint8_t extra[12] = {1, 2, 3};
    Request(2, 4, REQ, extra, sizeof extra);
    EXPECT_EQ(Text(Reply()), std::string("2.1.0", 6));
}

TEST(ApiIpcLink, DroppedMessagesGetNoReplyAndRepliesKeepTheOrder)
{
    Link();
    const uint8_t word[4] = {1, 0, 0, 0};
    // None of these is answered: unknown id, unknown kind, responses and
    // notifications from the panel, empty request cells, the unused id.
    Request(2, 279);
    Request(2, 0xFFFFFFFF);
    Request(2, 4, 3);
    Request(2, 4, RES);
    Request(2, 4, NTF);
    Request(2, 27);
    Request(2, 33);
    Request(2, 0);
    Request(2, 3, REQ, word, 4);
    Request(1, 1);  // channel 1 is ignored
    // Back to back: answered in the same order, and first of all.
    Request(2, 8);
    Request(2, 7);
    PanelMsg a = Reply(), b = Reply();
    EXPECT_EQ(a.cmd, 8u);
    EXPECT_EQ(b.cmd, 7u);
    PanelMsg none;
    EXPECT_EQ(PanelLink_Receive(&Link().panel, 2, &none, 100), 0);
    EXPECT_EQ(PanelLink_Receive(&Link().panel, 1, &none, 10), 0);
}

TEST(ApiIpcLink, BadBytesOnTheWireAreDroppedAndTheNextRequestAnswered)
{
    LinkRig& rig = Link();
    // A header announcing more than 480 bytes, with trailing junk in the same write.
    uint8_t junk[200];
    for (int i = 0; i < 200; ++i)
        junk[i] = static_cast<uint8_t>(i * 37 + 11);
    IpcMessage_WriteU32(junk + 12, 0x7FFFFFFFu);
    ASSERT_EQ(PanelLink_WriteRaw(&rig.panel, 2, junk, sizeof junk), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Framed garbage: nonsense id and kind, a length that fits.
    uint8_t garbage[16 + 20];
    std::memset(garbage, 0xEE, sizeof garbage);
    IpcMessage_WriteU32(garbage + 12, 20);
    ASSERT_EQ(PanelLink_WriteRaw(&rig.panel, 2, garbage, sizeof garbage), 0);
    Request(2, 9);
    PanelMsg r = Reply();
    EXPECT_EQ(r.cmd, 9u);
    EXPECT_EQ(r.kind, static_cast<uint32_t>(RES));
}

TEST(ApiIpcLink, StartupHandshakeAndPowerRequest)
{
    LinkRig& rig = Link();
    API_Ipc_NotifyStartupDone();
    PanelMsg s = Reply();
    EXPECT_EQ(s.cmd, 61u);
    EXPECT_EQ(s.kind, static_cast<uint32_t>(NTF));
    EXPECT_EQ(s.length, 0u);

    EXPECT_EQ(System_IsOpeningFinished(), 0);
    Request(2, 49);
    for (int i = 0; i < 300 && !System_IsOpeningFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(System_IsOpeningFinished(), 1);

    AppEvent ev;
    EXPECT_NE(EventQueue_ReceiveT(20, &ev), 0);
    Request(2, 1);
    ASSERT_EQ(EventQueue_ReceiveT(3000, &ev), 0);
    const AppEvent want = AppEvent_Make(EV_SYS_POWER_PWRSWSHUTDOWN, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev, &want));

    // Neither request was answered.
    PanelMsg none;
    EXPECT_EQ(PanelLink_Receive(&rig.panel, 2, &none, 100), 0);
}

TEST(ApiIpcLink, PanelShutdownWaitEndsOnTheNotification)
{
    LinkRig& rig = Link();
    const std::string kLate = "[IPC] Mコアの後始末完了通知が来ませんでした。続行します\n";
    {
        StdoutFile out;
        API_Ipc_WaitPanelShutdown(0);
        EXPECT_EQ(out.Read(), kLate);
    }
    {
        StdoutFile out;
        auto t0 = std::chrono::steady_clock::now();
        API_Ipc_WaitPanelShutdown(40);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
        EXPECT_EQ(out.Read(), kLate);
    }
    Request(2, 1, NTF);
    for (int i = 0; i < 300 && !IpcSys_IsPanelShutdownDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(IpcSys_IsPanelShutdownDone(), 1);
    {
        StdoutFile out;
        API_Ipc_WaitPanelShutdown(500);
        API_Ipc_WaitPanelShutdown(0);
        EXPECT_EQ(out.Read(), "");
    }
    PanelMsg none;
    EXPECT_EQ(PanelLink_Receive(&rig.panel, 2, &none, 50), 0);
}

TEST(ApiIpcLink, ConsoleTextIsPrintedExactlyAsLong)
{
    Link();
    StdoutFile out;
    const char text[] = "[M33] hello\nXYZ";
    Request(0, 0, NTF, text, 12);  // without "XYZ"
    Request(0, 0, NTF);            // no payload: nothing
    Request(0, 0, NTF, "|end", 4);
    ASSERT_TRUE(out.WaitFor("|end"));
    EXPECT_EQ(out.Read(), "[M33] hello\n|end");
}
