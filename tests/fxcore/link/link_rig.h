#pragma once
// A simulated board whose RPMsg ttys belong to the test as the panel, and
// fxcore's link started on it once per process.
#include "common/formats/ipc_message.h"
#include "platform/panel_link/panel_link.h"
#include "support/board_fixture.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A message as a handler saw it, with its channel.
struct SeenMsg {
    uint32_t channel;
    uint32_t cmd, kind, status, length;
    bool data_null;
    std::vector<uint8_t> payload;
};

// Messages handed to the recording handlers, in arrival order.
class Seen {
public:
    void Push(uint32_t channel, const IpcMessage* m);
    // The next message, or false after timeout_ms.
    bool Next(SeenMsg* out, int timeout_ms);
    // Every message taken up to a marker the panel writes on channel ch now,
    // the marker left out. One thread serves a channel in order, so these are
    // all that the bytes written on ch before it caused. Fails the test when
    // the marker never comes.
    std::vector<SeenMsg> Sync(PanelLink* panel, uint32_t ch);

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<SeenMsg> q_;
};

struct RigOptions {
    std::string board_options;           // make_board options
    int tty_of_channel[5] = {0, 1, 2, 3, 4};
    std::vector<std::pair<int, std::string>> dst;  // tty number, dst file content ("" removes it)
    bool record = true;                  // recording handlers on channels 0, 1, 2 and 4
    void (*start)(void) = nullptr;       // what starts the link (IpcLink_Init when null)
};

class LinkRig {
public:
    explicit LinkRig(const RigOptions& o);
    ~LinkRig();
    TestBoard board;
    PanelLink panel;
    std::string start_log;           // what the start printed on standard output
    std::vector<PanelMsg> first[5];  // what each channel carried right after the start
    int start_result = 0;
};

// The process-wide rig, made at the first call with these options.
LinkRig& Rig(const RigOptions& o = RigOptions());
bool RigStarted(void);
Seen& RigSeen(void);

// The rig with fxcore's command table registered (API_Ipc_Register) and no
// recording handlers, the event queue made first; board_options count at the
// first call only.
LinkRig& ApiRig(const char* board_options = "");

// The limit against a hang only, for anything a test waits for on the link.
constexpr int kRigHangMs = 120000;

// Waits for cond, looking every millisecond, with the hang limit only.
template <typename Cond>
bool RigWaitUntil(Cond cond)
{
    for (int i = 0; i < kRigHangMs; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// Every message channel 2 carried up to the answer to a board-id request sent
// now. The link answers in order and sends each channel's messages in the
// order they were queued, so these are all that the requests and sends made
// before it caused. Fails the test when the answer never comes.
std::vector<PanelMsg> RigSync(void);

// Every message channel ch carried to the panel up to a marker queued on it
// now (IpcLink_Send), the marker left out: each channel's transmit thread
// writes in queue order, and direct sends are written before it is queued.
// Empty when the channel has no transmit queue; fails the test when the
// marker never comes.
std::vector<PanelMsg> RigSent(PanelLink* panel, uint32_t ch);

// Every message channel ch carried to the panel up to the answer to a marker
// the panel writes on it now, the answer left out. For the while, the
// channel's handler is wrapped: the marker, taken in order after what was
// written before it, queues the answer after whatever the handler sent for
// those; all else still reaches the handler. Fails the test when the answer
// never comes.
std::vector<PanelMsg> RigAnswered(PanelLink* panel, uint32_t ch);

// Waits until the link's receive threads have read n bytes more than `since`
// (RigBytesRead), so the bytes written before were one read, apart from the
// next write. False after the hang limit.
uint64_t RigBytesRead(void);
bool RigWaitRead(uint64_t since, uint64_t n);
// Read calls the receive threads made, failed ones too.
uint64_t RigReadCalls(void);

// Little-endian u32 words as a payload.
std::string Words(std::initializer_list<uint32_t> w);

// Threads of this process with this name.
int ThreadsNamed(const char* name);

// Runs fn with standard output sent to a file; returns what it printed.
std::string CaptureStdout(void (*fn)(void));
