// The dispatch rule and the command table, then the start-up and power
// commands answered over the link as the panel sees them.
#include "fxcore/link/api_ipc.h"

#include "fxcore/chain/data_store.h"
#include "fxcore/chain/global.h"
#include "fxcore/core/event_queue.h"
#include "fxcore/core/system.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/patch_store.h"
#include "fxcore/core/engine_master.h"
#include "fxcore/core/routing.h"
#include "fxcore/link/api_patch.h"
#include "fxcore/link/api_settings.h"
#include "fxcore/link/api_scene.h"
#include "fxcore/link/ipc_capture.h"
#include "fxcore/link/ipc_chain.h"
#include "fxcore/link/ipc_cmd_table.h"
#include "fxcore/link/ipc_sys.h"
#include "fxcore/link/ipc_tool.h"
#include "fxcore/net/ble_task_standin.h"
#include "fxcore/net/luc_reply.h"
#include "fxcore/net/wifi_task_standin.h"
#include "link_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// --- a test-only table -------------------------------------------------------------

std::vector<std::pair<int, uint32_t>> s_Calls;  // (cell, length)

// Each value of Cell makes a separate function with the handler signature, so the number pushed to
// s_Calls tells which cell of kTestTable was run. The length is recorded too, to show that the
// handler gets the message as it was sent.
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

// Every case goes through API_Ipc_Dispatch with kTestTable and a row count of 3, and s_Calls shows
// the outcome. Row 1 asks for 8 bytes: a request of 7 leaves s_Calls empty, one of 8 with data
// records (3, 8), one of 16 records (3, 16).
TEST(ApiIpcDispatch, RoutesEachKindToItsCellAndDropsTheRest)
{
    // As long as the longest length in the cases, so a handler given this pointer could read all
    // the bytes the message claims.
    const uint8_t payload[16] = {};
    // with_data is separate from length so that a message can claim 8 bytes and still carry a null
    // pointer, which must be dropped like a short one.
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
        // The vector is shared by all cases; without the clear, a dropped message would be judged
        // by the calls of the case before it.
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
    // A null message and a null table must both be ignored. The second message is command 0 as a
    // request with no data, which does reach a cell in kTestTable, so here the null table is what
    // stops it.
    s_Calls.clear();
    API_Ipc_Dispatch(kTestTable, 3, nullptr);
    IpcMessage m = {0, REQ, 0, 0, nullptr};
    API_Ipc_Dispatch(nullptr, 3, &m);
    EXPECT_TRUE(s_Calls.empty());
}

// The comparison runs over the whole table and not just over the list: a cell missing from want
// must have no handler and a minimum length of 0. Adding a command therefore means adding it to
// want, and to minLength if it needs a payload.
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
        {{15, REQ}, IpcChain_EffectTypeChange}, {{16, REQ}, IpcChain_ParamInfoGet},
        {{17, REQ}, IpcChain_ParamCountGet},    {{18, REQ}, IpcChain_ParamValueSet},
        {{19, REQ}, IpcChain_ParamValueStep},   {{21, REQ}, IpcChain_EffectChainMove},
        {{25, REQ}, IpcChain_UnitInfoGet},      {{59, REQ}, IpcChain_UnitTypeGet},
        {{60, REQ}, IpcChain_ParamValueGet},    {{235, REQ}, IpcChain_EffectOnOffSet},
        {{257, REQ}, IpcChain_EffectLoadGet},
    };
    // The payload each handler needs (none where not listed).
    const std::map<std::pair<uint32_t, uint32_t>, uint32_t> minLength = {{{2, REQ}, 4}, {{47, REQ}, 4}, {{258, REQ}, 4}, {{215, REQ}, 4},
                                                                      {{26, REQ}, 4}, {{35, REQ}, 8},
                                                                      {{268, REQ}, 12},
                                                                      {{15, REQ}, 8}, {{16, REQ}, 8}, {{17, REQ}, 4},
                                                                      {{18, REQ}, 12}, {{19, REQ}, 12}, {{21, REQ}, 8},
                                                                      {{25, REQ}, 4}, {{59, REQ}, 4}, {{60, REQ}, 8},
                                                                      {{235, REQ}, 8}};
    for (uint32_t cmd = 0; cmd < kIpcCmdCount; ++cmd) {
        for (uint32_t kind = 0; kind < kIpcKindCount; ++kind) {
            const IpcCmdCell& cell = g_IpcCmdTable[cmd].cell[kind];
            // A cell that is not listed is expected to hold nullptr, so a handler placed in the
            // wrong row or kind fails twice: where it is and where it should be.
            auto it = want.find({cmd, kind});
            EXPECT_EQ(cell.handler, it == want.end() ? nullptr : it->second) << cmd << "/" << kind;
            auto m = minLength.find({cmd, kind});
            EXPECT_EQ(cell.min_length, m == minLength.end() ? 0u : m->second) << cmd << "/" << kind;
        }
    }
    // No MIDI command has a handler yet. The first one added must change this loop.
    for (uint32_t cmd = 0; cmd < kIpcMidiCmdCount; ++cmd)
        for (uint32_t kind = 0; kind < kIpcKindCount; ++kind)
            EXPECT_EQ(g_IpcMidiTable[cmd].cell[kind].handler, nullptr);
    // The lists above use bare numbers, so a name whose value moved would not show there. These
    // checks tie some names to the numbers the panel sees.
    EXPECT_EQ(IPC_CMD_StartupDone, 61u);
    EXPECT_EQ(IPC_CMD_FinishedOpening, 49u);
    EXPECT_EQ(IPC_CMD_BpmChanged, 134u);
    EXPECT_EQ(IPC_CMD_RigComment, 278u);
}

// --- over the link ------------------------------------------------------------------------

namespace {

// The first call starts the rig and later calls return the same one, so state left by one test is
// seen by the next. The event queue is set up before API_Ipc_Register because a request can post
// an event to it, as command 1 does. The versions in board_options are the ones the version
// requests must return.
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

// Sends without waiting for an answer. A failed ASSERT here ends this helper, not the test that
// called it.
void Request(uint32_t ch, uint32_t cmd, uint32_t kind = REQ, const void* data = nullptr, uint32_t len = 0)
{
    ASSERT_EQ(PanelLink_Send(&Link().panel, ch, cmd, kind, 0, data, len), 0);
}

// Takes the next message of the channel, whatever its command or kind. That makes it fit for
// checking order: an unexpected message is returned instead of being skipped.
PanelMsg Reply(uint32_t ch = 2)
{
    PanelMsg m = {};
    EXPECT_EQ(PanelLink_Receive(&Link().panel, ch, &m, 3000), 1) << "no reply";
    return m;
}

// Built from the length and not as a C string, so NUL bytes inside or at the end of the payload
// take part in the comparison.
std::string Text(const PanelMsg& m)
{
    return std::string(reinterpret_cast<const char*>(m.payload), m.length);
}

// Standard output of this process, while it is redirected to a file.
class StdoutFile {
public:
    // The redirection is done on the file descriptor, so it also catches what other threads of the
    // process print.
    StdoutFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        // mkstemp replaces the XXXXXX inside path_ itself, so path_ afterwards names the real file
        // for Read and the destructor.
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fxapi-out.XXXXXX";
        int fd = mkstemp(path_.data());
        // Text still in the stdio buffer must go to the old output first; flushed after dup2, it
        // would land in the file and spoil the exact comparisons.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        // Descriptor 1 refers to the same open file after dup2, so this one is no longer needed.
        close(fd);
    }
    // The flush comes before the old output is put back, so buffered text ends up in the file.
    // Then the saved descriptor is released and the file removed.
    ~StdoutFile()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        unlink(path_.c_str());
    }
    // Flushes stdout, then opens the file anew, so each call returns everything printed since the
    // constructor and leaves the position of the writer alone.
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
    // Completed by mkstemp and removed in the destructor.
    std::string path_;
    // Duplicate of the original standard output, owned by this object until the destructor
    // restores and closes it.
    int saved_;
};

}  // namespace

// After the start each of the channels 0 to 4 must have delivered exactly one first message. Then
// each request is answered before the next is sent, so Reply can take messages without a filter.
TEST(ApiIpcLink, GreetingThenVersionAndBoardRequestsAnsweredWithTheirCmd)
{
    LinkRig& rig = Link();
    for (uint32_t ch = 0; ch < 5; ++ch)
        ASSERT_EQ(rig.first[ch].size(), 1u) << ch;

    // Version texts are sent with their terminating NUL, which the explicit lengths include:
    // "2.1.0" has 5 characters and gives 6 bytes, "v2.11-r1" has 8 and gives 9. Board id and
    // revision are a single zero byte.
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

// A reply to any of the dropped messages would be queued ahead of the replies to 8 and 7 and be
// taken for one of them, so no wait is needed after each message.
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
    // Sent with 4 bytes, so that the empty cell and not a missing payload is the reason for the
    // drop.
    Request(2, 3, REQ, word, 4);
    // On channel 2 this request would post the shutdown event. The power test below expects an
    // empty event queue before it sends its own.
    Request(1, 1);  // channel 1 is ignored
    // Back to back: answered in the same order, and first of all.
    Request(2, 8);
    Request(2, 7);
    // The two declarations are evaluated from left to right, so a holds the earlier message.
    PanelMsg a = Reply(), b = Reply();
    EXPECT_EQ(a.cmd, 8u);
    EXPECT_EQ(b.cmd, 7u);
    PanelMsg none;
    EXPECT_EQ(PanelLink_Receive(&Link().panel, 2, &none, 100), 0);
    EXPECT_EQ(PanelLink_Receive(&Link().panel, 1, &none, 10), 0);
}

// The header is 16 bytes with the length in its last word, at offset 12. Both writes break it in
// different ways, and the answer to a normal request afterwards shows that the reader has found
// the start of a message again.
TEST(ApiIpcLink, BadBytesOnTheWireAreDroppedAndTheNextRequestAnswered)
{
    LinkRig& rig = Link();
    // A header announcing more than 480 bytes, with trailing junk in the same write.
    uint8_t junk[200];
    for (int i = 0; i < 200; ++i)
        junk[i] = static_cast<uint8_t>(i * 37 + 11);
    // Only the length has a chosen value; the other header words stay junk.
    IpcMessage_WriteU32(junk + 12, 0x7FFFFFFFu);
    ASSERT_EQ(PanelLink_WriteRaw(&rig.panel, 2, junk, sizeof junk), 0);
    // Keeps the two raw writes apart, so that the second is not taken together with the junk of
    // the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Framed garbage: nonsense id and kind, a length that fits.
    uint8_t garbage[16 + 20];
    // The fill makes id and kind 0xEEEEEEEE, both outside the table. The length of 20 matches the
    // bytes that follow the header, so the frame is consumed whole and dropped by dispatch, not by
    // framing.
    std::memset(garbage, 0xEE, sizeof garbage);
    IpcMessage_WriteU32(garbage + 12, 20);
    ASSERT_EQ(PanelLink_WriteRaw(&rig.panel, 2, garbage, sizeof garbage), 0);
    Request(2, 9);
    PanelMsg r = Reply();
    EXPECT_EQ(r.cmd, 9u);
    EXPECT_EQ(r.kind, static_cast<uint32_t>(RES));
}

// Requests 49 and 1 have effects but no reply, so the test watches the opening flag and the event
// queue instead. The flag must still be 0 at the start, so no earlier test may send request 49.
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
    // With no reply to wait for, the flag is polled for up to 300 times 10 ms, 3 seconds.
    for (int i = 0; i < 300 && !System_IsOpeningFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(System_IsOpeningFinished(), 1);

    AppEvent ev;
    // A nonzero result means that nothing was waiting, so the event received next must come from
    // request 1.
    EXPECT_NE(EventQueue_ReceiveT(20, &ev), 0);
    Request(2, 1);
    ASSERT_EQ(EventQueue_ReceiveT(3000, &ev), 0);
    const AppEvent want = AppEvent_Make(EV_SYS_POWER_PWRSWSHUTDOWN, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev, &want));

    // Neither request was answered.
    PanelMsg none;
    EXPECT_EQ(PanelLink_Receive(&rig.panel, 2, &none, 100), 0);
}

// The two waits that run out must come before the notification: once it has arrived it stays
// recorded, and every later wait here returns without printing, even with a time of 0.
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
        // Only a lower bound is checked, since a loaded machine may stretch the wait by any
        // amount.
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

// The first length is 12: "[M33]" is 5, the space 1, "hello" 5 and the newline 1. Messages are
// handled in order, so once "|end" is in the output the two before it are done and the whole text
// can be compared.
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

// --- notifications other modules send ------------------------------------------------------

namespace {

// The next notification cmd on channel 2 (others passed over).
PanelMsg Ntf(uint32_t cmd)
{
    PanelMsg m = {};
    // Gives up after 50 messages or the first wait that runs out. Messages passed over are lost to
    // later calls, so callers must ask for notifications in the order they were sent.
    for (int i = 0; i < 50; ++i) {
        if (PanelLink_Receive(&Link().panel, 2, &m, 3000) != 1)
            break;
        if (m.kind == NTF && m.cmd == cmd)
            return m;
    }
    // This marks the test as failed but does not stop it; the caller goes on with a zeroed
    // message.
    ADD_FAILURE() << "no NTF " << cmd;
    return PanelMsg{};
}

// at is a byte offset. The caller must know that the payload reaches at + 4.
uint32_t U32(const PanelMsg& m, uint32_t at)
{
    return IpcMessage_ReadU32(m.payload + at);
}

// Returns exactly size bytes including any NUL padding, so a comparison with Padded also checks
// the unused end of a fixed field.
std::string Field(const PanelMsg& m, uint32_t at, uint32_t size)
{
    return std::string(reinterpret_cast<const char*>(m.payload + at), size);
}

// Fills up with NUL bytes: "home" in a field of 33 becomes 4 characters and 29 zeros.
std::string Padded(const std::string& text, std::size_t size)
{
    std::string s = text;
    s.resize(size, '\0');
    return s;
}

}  // namespace

// Each sender is called directly and its notification read back over the link. Comparing the
// complete payload also checks its length.
TEST(ApiIpcSenders, PayloadsAsThePanelReadsThem)
{
    Link();
    // The longest name that the 33-byte field holds with its terminator. With "XYZ" added it is 35
    // characters and must be cut back to 32.
    const std::string ssid32(32, 'S');
    struct Case {
        const char* what;
        std::function<void()> send;
        uint32_t cmd;
        std::string payload;
    };
    // Payload 54 is a state word (0 joined, 1 failed) and the 33-byte name, 37 bytes in all.
    // Payload 233 is 32 bytes: 31 characters of the 40 given and a NUL. Literals with zero bytes
    // need an explicit length, or the string would end at the first zero.
    const Case cases[] = {
        {"204 edited", [] { API_Ipc_NotifyPatchEdited(1); }, 204, std::string("\1\0\0\0", 4)},
        {"204 saved", [] { API_Ipc_NotifyPatchEdited(0); }, 204, std::string(4, '\0')},
        {"54 joined, 32 characters", [&] { API_Ipc_NotifyWifiConnect(0, (ssid32 + "XYZ").c_str()); }, 54,
         std::string(4, '\0') + Padded(ssid32, 33)},
        {"54 joined, short", [] { API_Ipc_NotifyWifiConnect(0, "home"); }, 54, std::string(4, '\0') + Padded("home", 33)},
        {"54 failed: field zero", [] { API_Ipc_NotifyWifiConnect(1, "home"); }, 54,
         std::string("\1\0\0\0", 4) + std::string(33, '\0')},
        {"54 joined, null", [] { API_Ipc_NotifyWifiConnect(0, nullptr); }, 54, std::string(37, '\0')},
        {"233 cut at 31", [] { API_Ipc_NotifyBtLocalName("0123456789012345678901234567890123456789"); }, 233,
         Padded("0123456789012345678901234567890", 32)},
        {"233 null", [] { API_Ipc_NotifyBtLocalName(nullptr); }, 233, std::string(32, '\0')},
        {"260", [] { API_Ipc_NotifyCloudCredential(1); }, 260, std::string("\1\0\0\0", 4)},
        {"189", [] { API_Ipc_NotifyFactoryResetDone(); }, 189, ""},
        {"222", [] { API_Ipc_NotifyBluetoothOffDone(); }, 222, ""},
    };
    for (const Case& c : cases) {
        c.send();
        const PanelMsg m = Ntf(c.cmd);
        EXPECT_EQ(m.status, 0u) << c.what;
        EXPECT_EQ(Field(m, 0, m.length), c.payload) << c.what;
    }
    // The last NTF 54 recorded its (empty) field as the name reported to the panel.
    char notified[40] = "x";
    // The buffer starts as "x", so an empty result proves that the call wrote to it.
    WifiTask_GetNotifiedSsid(notified, sizeof notified);
    EXPECT_STREQ(notified, "");
    API_Ipc_NotifyWifiConnect(0, "studio");
    // Taken off the channel so that it does not remain for a later test.
    Ntf(54);
    WifiTask_GetNotifiedSsid(notified, sizeof notified);
    EXPECT_STREQ(notified, "studio");
}

// The payload is 8 bytes of version, 464 of notes and a 4-byte size: 476. The pending offer must
// equal it byte for byte, so both follow the same cuts.
TEST(ApiIpcSenders, OtaOfferIsCutToItsFieldsAndKeptAsThePendingOffer)
{
    Link();
    uint8_t pending[kOtaOfferBytes];
    const std::string notes(600, 'n');
    API_Ipc_NotifyOtaInfo("1.23.4567", notes.c_str(), 123456789);
    const PanelMsg m = Ntf(210);
    ASSERT_EQ(m.length, 476u);
    EXPECT_EQ(Field(m, 0, 8), Padded("1.23.45", 8));      // version cut at 7
    EXPECT_EQ(Field(m, 8, 464), Padded(notes.substr(0, 463), 464));  // notes at 463
    EXPECT_EQ(U32(m, 472), 123456789u);                  // size at 472
    ASSERT_EQ(API_Ipc_GetPendingOta(pending), 1);
    EXPECT_EQ(std::memcmp(pending, m.payload, kOtaOfferBytes), 0);
    // A size beyond the word is sent as its largest value; an empty version clears the offer.
    API_Ipc_NotifyOtaInfo("2.0", nullptr, 5ull << 32);
    // The low word of 5 << 32 is zero, so a plain cut to 32 bits would show as 0 here instead of
    // the largest value.
    EXPECT_EQ(U32(Ntf(210), 472), 0xFFFFFFFFu);
    API_Ipc_NotifyOtaInfo("", "x", 1);
    // The notification is sent even when the version is empty.
    Ntf(210);
    EXPECT_EQ(API_Ipc_GetPendingOta(pending), 0);
    // Byte 8 is the first of the notes and held 'n' from the first offer. It must be zero although
    // "x" was passed and the call returned 0: the buffer is overwritten with a cleared offer.
    EXPECT_EQ(pending[8], 0);
}

// The BLE setup service's Wi-Fi replies, as the app and the panel receive them.
TEST(LucReply, RepliesThePanelNotificationAndTheSetting)
{
    LinkRig& rig = Link();
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    // Starts with the setting off so that the first successful join can be seen to turn it on.
    Global_SetWifiOnf(0);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    // Discards replies recorded earlier, so each case below finds just its own.
    BleTask_TakeLucNotifies();
    const std::string ssid32(32, 'W');
    // Joins the leading bytes of a reply and the text that follows them.
    auto bytes = [](std::initializer_list<int> b, const std::string& tail = "") {
        std::vector<uint8_t> v(b.begin(), b.end());
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    struct Case {
        const char* what;
        std::function<void()> call;
        std::vector<uint8_t> reply;
        int ntf54State;  // -1: no NTF 54
        std::string field;
        uint32_t wifiOnf;
    };
    // The cases depend on their order: wifiOnf stays 0 through the failed joins, becomes 1 at the
    // successful one and is left at 1 by scans and removals. A connect reply has the length of the
    // name as its third byte, 4 for "cafe" and 0x20 for 32 characters. The state in notification
    // 54 runs opposite to the argument: a call with 1 reports 0.
    const Case cases[] = {
        {"failed join, null SSID", [] { LucReply_WifiConnect(0, nullptr); }, bytes({0x24, 0x02, 0x00}), 1, "", 0},
        {"failed join keeps the name out of the field", [] { LucReply_WifiConnect(0, "cafe"); },
         bytes({0x24, 0x02, 0x04}, "cafe"), 1, "", 0},
        {"join, 32 characters", [&] { LucReply_WifiConnect(1, ssid32.c_str()); }, bytes({0x24, 0x01, 0x20}, ssid32), 0,
         ssid32, 1},
        {"scan found nothing", [] { LucReply_WifiScan(0); }, bytes({0x25, 0x01, 0x00}), -1, "", 1},
        {"scan found 7", [] { LucReply_WifiScan(7); }, bytes({0x25, 0x01, 0x07}), -1, "", 1},
        {"removal refused", [] { LucReply_WifiRemove(0); }, bytes({0x26, 0x02}), -1, "", 1},
        {"removed", [] { LucReply_WifiRemove(3); }, bytes({0x26, 0x01}), -1, "", 1},
    };
    for (const Case& c : cases) {
        c.call();
        const auto sent = BleTask_TakeLucNotifies();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0], c.reply) << c.what;
        if (c.ntf54State >= 0) {
            const PanelMsg m = Ntf(54);
            EXPECT_EQ(U32(m, 0), static_cast<uint32_t>(c.ntf54State)) << c.what;
            EXPECT_EQ(Field(m, 4, 33), Padded(c.field, 33)) << c.what;
        }
        EXPECT_EQ(Global_GetWifiOnf(), c.wifiOnf) << c.what;
    }
    // The setting is stored in the background; the file may be read only once the store is idle.
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    const std::string file = rig.board.path("/usr/local/R382/UserData/Global/global_pram.json");
    EXPECT_NE(rig.board.read("/usr/local/R382/UserData/Global/global_pram.json").find("\"wifiOnf\":\t\"ON\""),
              std::string::npos);

    // A join while the setting is on already (the record as loaded at a start)
    // stores nothing; the panel and the setting stand when the reply cannot be sent.
    Global_Validate();
    // With the file gone, any store would create it again, so its absence at the end proves that
    // none took place.
    unlink(file.c_str());
    BleTask_SetLucNotifyFails(1);
    std::string printed;
    {
        StdoutFile out;
        LucReply_WifiConnect(1, "again");
        printed = out.Read();
    }
    BleTask_SetLucNotifyFails(0);
    EXPECT_TRUE(BleTask_TakeLucNotifies().empty());
    const PanelMsg m = Ntf(54);
    EXPECT_EQ(U32(m, 0), 0u);
    EXPECT_EQ(Field(m, 4, 33), Padded("again", 33));
    EXPECT_EQ(Global_GetWifiOnf(), 1u);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "stored though the record did not change";
    // The 8 bytes are the 3 leading ones and the 5 characters of "again".
    EXPECT_EQ(printed, "[BleTask] LUC notify failed (8 bytes)\n");
}

// --- the facade's edited state and global reload --------------------------------------------

TEST(ApiFacade, EditedPollReportsChangesOnceAndTheManualStoreClearsTheEdit)
{
    LinkRig& rig = Link();
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    PanelMsg m;
    // Empties the channel first; a leftover message would break the checks for silence below.
    while (PanelLink_Receive(&rig.panel, 2, &m, 50) == 1) {
    }
    // True if nothing at all arrives on channel 2 during the wait. A message that does arrive is
    // consumed.
    auto quiet = [&] {
        PanelMsg none;
        return PanelLink_Receive(&rig.panel, 2, &none, 150) == 0;
    };
    // Auto-save on: the first poll reports 0, later ones nothing, edited or not.
    Global_SetAutoSave(1);
    PatchData_SetTempo(PatchData_GetTempo() + 1);
    API_PatchEditedPoll();
    EXPECT_EQ(U32(Ntf(204), 0), 0u);
    API_PatchEditedPoll();
    API_PatchEditedPoll();
    EXPECT_TRUE(quiet());
    // The two calls differ on purpose: with auto-save on, the state shown to the panel stays 0,
    // while the query still tells that the patch differs from the stored one.
    EXPECT_EQ(API_PatchEditedGet(), 0u);
    EXPECT_EQ(API_PatchEditedQuery(), 1u);

    // Off: a change reports 1 once, the manual store 0.
    Global_SetAutoSave(0);
    // Makes the current patch count as stored, so the tempo change from the first half is no
    // longer an edit. The poll then finds 0, the value last reported, and stays silent.
    PatchCommitStored();
    API_PatchEditedPoll();
    EXPECT_TRUE(quiet());
    PatchData_SetTempo(PatchData_GetTempo() + 1);
    API_PatchEditedPoll();
    EXPECT_EQ(U32(Ntf(204), 0), 1u);
    API_PatchEditedPoll();
    EXPECT_TRUE(quiet());
    char path[64];
    PatchStore_FilePath(g_CurPatchNo, path, sizeof path);
    // Removed beforehand so that the file can exist afterwards only if the manual store wrote it.
    unlink(rig.board.path(path).c_str());
    EXPECT_EQ(API_PatchManualStore(), 0);
    EXPECT_EQ(access(rig.board.path(path).c_str(), F_OK), 0) << "the edited patch was not stored";
    API_PatchEditedPoll();
    EXPECT_EQ(U32(Ntf(204), 0), 0u);
    // Nothing edited: the manual store writes nothing.
    unlink(rig.board.path(path).c_str());
    // Having nothing to write still counts as success.
    EXPECT_EQ(API_PatchManualStore(), 0);
    EXPECT_NE(access(rig.board.path(path).c_str(), F_OK), 0);
    DataStore_WaitIdle();
}

// The two halves differ in how the level is set. Global_SetMasterLvl changes just the record,
// which the reload replaces; API_MasterLvlSet is the panel's way and outlasts it. The first half
// therefore needs a process in which no earlier test has used API_MasterLvlSet.
TEST(ApiFacade, GlobalReloadKeepsThePanelsMasterLevelAndResetsTheUnsavedWords)
{
    Link();
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    // Before the panel sent a level the reload takes the file's.
    const uint32_t stored = Global_GetMasterLvl();
    Global_SetMasterLvl(stored + 3);
    API_GlobalReload();
    EXPECT_EQ(Global_GetMasterLvl(), stored);
    // Then the panel's level stands over the file's (the level is not stored by itself).
    API_MasterLvlSet(stored + 10);
    // Both values differ from the 50 and 0 expected after the reload, so the checks fail if the
    // words are left alone.
    Global_SetVolume(10);  // monitor balance
    Global_SetAuxFlag(1);  // USB power
    API_GlobalReload();
    EXPECT_EQ(Global_GetMasterLvl(), stored + 10);
    EXPECT_EQ(Global_GetVolume(), 50u);
    EXPECT_EQ(Global_GetAuxFlag(), 0u);
    // The engine's level text must follow the level that was kept, not the one in the file.
    EXPECT_STREQ(Engine_GetMasterLevelText(), Engine_MasterLevelRow(stored + 10)->text);
    DataStore_WaitIdle();
}

TEST(ApiIpcSenders, RoutingChangeAndUnitStateReports)
{
    Link();  // registered the routing module's change hook
    Routing_Init();  // no splitter, no mixer: the change hook reports
    const PanelMsg r = Ntf(193);
    // Seven words: the mode, two words that are 0xFFFFFFFF without splitter and mixer, and four
    // flags derived from the mode. Mode 2 sets the first two flags, mode 3 the third and mode 4
    // the fourth, so mode 3 gives 0, 0, 1, 0.
    ASSERT_EQ(r.length, 28u);
    const uint32_t mode = U32(r, 0);
    EXPECT_EQ(mode, Routing_GetModeRaw());
    EXPECT_EQ(U32(r, 4), 0xFFFFFFFFu);
    EXPECT_EQ(U32(r, 8), 0xFFFFFFFFu);
    EXPECT_EQ(U32(r, 12), mode == 2 ? 1u : 0u);
    EXPECT_EQ(U32(r, 16), mode == 2 ? 1u : 0u);
    EXPECT_EQ(U32(r, 20), mode == 3 ? 1u : 0u);
    EXPECT_EQ(U32(r, 24), mode == 4 ? 1u : 0u);

    PanelMsg m = {};
    // 0 is a valid unit, 14 the first number past the last one. For 14 the report must still be
    // sent, with the state 0.
    for (uint32_t unit : {0u, 14u}) {
        API_Ipc_NotifyUnitState(unit);
        // Ntf cannot be used here: the report has the kind of a response although no request was
        // made, and Ntf would skip it.
        ASSERT_EQ(PanelLink_Receive(&Link().panel, 2, &m, 3000), 1);
        EXPECT_EQ(m.cmd, 22u);
        EXPECT_EQ(m.kind, static_cast<uint32_t>(RES));
        ASSERT_EQ(m.length, 8u);
        EXPECT_EQ(U32(m, 0), unit);
        EXPECT_EQ(U32(m, 4), unit < 14 ? (UnitPrm_GetLiveOnOff(unit) ? 1u : 0u) : 0u);
    }
}
