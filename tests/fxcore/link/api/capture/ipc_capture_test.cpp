// NamCapture (268) requests: each operation posts its capture event for "Main"
// with the argument in the flag word; operation 0 stores the URL first; short
// requests and unknown operations post nothing.
#include "common/app_event.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/capture/ipc_capture.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Poll returns 0 for each event it takes, so the loop ends when the queue has nothing left. SetUp
// calls this for its side effect of discarding leftovers.
std::vector<AppEvent> Drain()
{
    std::vector<AppEvent> out;
    AppEvent e;
    while (EventQueue_Poll(&e) == 0)
        out.push_back(e);
    return out;
}

// Lays out the operation at byte 0, a filler word at 4, the argument at 8 and the URL field at 12,
// which with its 256 bytes ends at 268. Bytes not set stay 0xEE, so a read from a wrong place
// shows. A URL is written only if the whole field fits, and it must not exceed 256 characters.
std::vector<uint8_t> Request(uint32_t op, uint32_t arg, std::size_t size, const char* url = nullptr)
{
    std::vector<uint8_t> b(size, 0xEE);
    const uint32_t head[3] = {op, 0x12345678, arg};
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0)
        std::memcpy(b.data(), head, std::min<std::size_t>(size, sizeof head));
    if (url && size >= 268) {
        std::memset(b.data() + 12, 0, 256);
        std::memcpy(b.data() + 12, url, std::strlen(url));
    }
    return b;
}

// Calls the command table directly, without the link, so the events are already in the queue when
// this returns.
void Dispatch(const std::vector<uint8_t>& payload)
{
    IpcMessage m = {IPC_CMD_NamCapture, REQ, 0, static_cast<uint32_t>(payload.size()), payload.data()};
    API_Ipc_Dispatch(g_IpcCmdTable, kIpcCmdCount, &m);
}

class IpcCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EventQueue_Init(); }
    void SetUp() override { Drain(); }
};

TEST_F(IpcCaptureTest, OperationsPostTheirEvents)
{
    struct Case {
        uint32_t op, arg;
        uint32_t id, flag;
    };
    // Only operations 1 and 2 carry their argument into the flag. The others are sent 5 or 9 and
    // must still post 0.
    const Case cases[] = {{8, 5, 11, 0}, {9, 5, 12, 0}, {10, 5, 13, 0}, {1, 1, 15, 1}, {1, 0, 15, 0},
                          {2, 73, 16, 73}, {2, 100, 16, 100}, {3, 9, 17, 0}, {4, 9, 18, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        Dispatch(Request(c.op, c.arg, 12));
        const std::vector<AppEvent> ev = Drain();
        ASSERT_EQ(ev.size(), 1u);
        const AppEvent want = AppEvent_Make(2, 2, c.id, c.flag, 0);
        EXPECT_TRUE(AppEvent_Equals(&ev[0], &want)) << ev[0].id << " " << ev[0].flag;
    }
}

TEST_F(IpcCaptureTest, LoadCarriesTheUrl)
{
    testing::internal::CaptureStdout();
    // The argument 7 must not reach the event, whose flag is expected to be 0.
    Dispatch(Request(0, 7, 268, "file:///usr/local/R382/capture/sig.raw"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[NamCapture] Download url=file:///usr/local/R382/capture/sig.raw\n"), std::string::npos);
    const std::vector<AppEvent> ev = Drain();
    ASSERT_EQ(ev.size(), 1u);
    const AppEvent want = AppEvent_Make(2, 2, 14, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev[0], &want));

    // A URL filling the whole field is cut at 255 characters.
    std::vector<uint8_t> full = Request(0, 0, 300);
    // Fills all 288 bytes after the head, so no terminator ends the URL and the field size alone
    // has to stop the copy.
    std::memset(full.data() + 12, 'a', 288);
    testing::internal::CaptureStdout();
    Dispatch(full);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find("url=" + std::string(255, 'a') + "\n"), std::string::npos);
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(IpcCaptureTest, ShortAndUnknownRequestsAreIgnored)
{
    // The unknown operations include the gap 5 to 7 and 11, just past the last known one, so a
    // range check in place of exact cases would be noticed.
    const std::vector<std::vector<uint8_t>> ignored = {
        Request(8, 0, 8),          // shorter than 12
        Request(8, 0, 0),          //
        Request(0, 0, 12),         // load without its URL
        Request(0, 0, 267, "x"),   // one byte short
        Request(5, 0, 12),         Request(6, 0, 12), Request(7, 0, 12), Request(11, 0, 12),
        Request(0xFFFFFFFFu, 0, 268),
    };
    for (const auto& r : ignored) {
        SCOPED_TRACE(r.size());
        Dispatch(r);
        EXPECT_TRUE(Drain().empty());
    }
    // A RES or NTF of 268 from the panel is no request.
    const std::vector<uint8_t> enter = Request(8, 0, 12);
    // The same 12 bytes post an event when sent as REQ, so the silence here is due to the kind
    // alone.
    for (uint32_t kind : {RES, NTF}) {
        IpcMessage m = {IPC_CMD_NamCapture, kind, 0, 12, enter.data()};
        API_Ipc_Dispatch(g_IpcCmdTable, kIpcCmdCount, &m);
        EXPECT_TRUE(Drain().empty());
    }
}

}  // namespace
