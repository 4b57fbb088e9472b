/*
 * Runs the link inside the test process and plays the panel against it, with helpers that tell a
 * test when traffic has passed through. The constructor prepares the board's files, opens the
 * panel side, installs recording handlers if asked, starts the link and then takes what each
 * channel sent first. Recorded messages from the link's threads meet the test thread in one locked
 * queue. The sync helpers send a marker behind earlier traffic and collect what comes before it,
 * so a test can show that nothing arrived without guessing a delay.
 */
#include "link_rig.h"

#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "fxcore/link/ipc/ipc_link.h"
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/link/api/system/link_notify.h"
#include "fxcore/models/tuner.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

// Copies the payload before taking the lock, so the queued entry doesn't depend on the link's
// buffer after the handler returns.
void Seen::Push(uint32_t channel, const IpcMessage* m)
{
    SeenMsg s;
    s.channel = channel;
    s.cmd = m->cmd;
    s.kind = m->kind;
    s.status = m->status;
    s.length = m->length;
    // Kept apart from the payload, which is empty both for null data and for length 0.
    s.data_null = m->data == nullptr;
    if (m->data)
        s.payload.assign(m->data, m->data + m->length);
    std::lock_guard<std::mutex> g(lock_);
    q_.push_back(std::move(s));
    cv_.notify_all();
}

bool Seen::Next(SeenMsg* out, int timeout_ms)
{
    std::unique_lock<std::mutex> g(lock_);
    // The predicate is checked before waiting, so a message already queued returns at once; on
    // timeout *out is left untouched.
    if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return !q_.empty(); }))
        return false;
    *out = std::move(q_.front());
    q_.pop_front();
    return true;
}

namespace {

// The marker of the syncs: a command nobody uses.
constexpr uint32_t kRigMark = 0xFFFFFFF0u;

// Calls fn with the /proc folder of each thread of this process with this
// name; false when the threads cannot be listed.
template <typename Fn>
bool ForThreadsNamed(const char* name, Fn fn)
{
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return false;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        // A thread may end after it was listed; the open then fails, comm stays empty and the
        // entry matches no real name.
        std::ifstream f(task + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name)
            fn(task);
    }
    closedir(d);
    return true;
}

// The sum of one field of the receive threads' /proc io: the kernel counts
// each thread's reads; only the receive threads read the devices.
uint64_t RxIo(const char* field)
{
    // A thread that ends takes its counts with it, so the sum can fall. Take a baseline only after
    // receivers expected to end have gone.
    uint64_t total = 0;
    ForThreadsNamed("IPC_Rx", [&](const std::string& task) {
        std::ifstream io(task + "/io");
        std::string key;
        uint64_t value = 0;
        while (io >> key >> value)
            if (key == field)
                total += value;
    });
    return total;
}

}  // namespace

// Works only if the handler of ch pushes into this same queue under the number ch. Messages of
// other channels sharing the queue are returned too, and the time limit starts again with each
// message.
std::vector<SeenMsg> Seen::Sync(PanelLink* panel, uint32_t ch)
{
    std::vector<SeenMsg> out;
    if (PanelLink_Send(panel, ch, kRigMark, REQ, 0, nullptr, 0) != 0) {
        ADD_FAILURE() << "cannot write the marker on channel " << ch;
        return out;
    }
    SeenMsg m;
    while (Next(&m, kRigHangMs)) {
        if (m.channel == ch && m.cmd == kRigMark)
            return out;
        out.push_back(std::move(m));
    }
    ADD_FAILURE() << "the marker on channel " << ch << " never reached its handler";
    return out;
}

namespace {

// What channel ch carried to the panel up to the first message that is_end
// takes, that one left out; false when none came within the hang limit.
template <typename End>
bool ReceiveUntil(PanelLink* panel, uint32_t ch, End is_end, std::vector<PanelMsg>* out)
{
    PanelMsg m;
    while (PanelLink_Receive(panel, ch, &m, kRigHangMs) == 1) {
        if (is_end(m))
            return true;
        out->push_back(m);
    }
    return false;
}

// The handlers RigAnswered wraps, one per channel: the marker is answered,
// the rest goes to the handler of the channel.
std::atomic<IpcHandler> s_Wrapped[5];

// A handler gets no channel number, so each channel needs its own instance to know where to answer
// and whom to call.
template <uint32_t Ch>
void AnswerMark(const IpcMessage* m)
{
    if (m->cmd == kRigMark && m->kind == REQ) {
        const IpcMessage answer = {kRigMark, RES, 0, 0, nullptr};
        IpcLink_Send(Ch, &answer);
        return;
    }
    if (IpcHandler h = s_Wrapped[Ch].load())
        h(m);
}

const IpcHandler kAnswerMark[5] = {AnswerMark<0>, AnswerMark<1>, AnswerMark<2>, AnswerMark<3>, AnswerMark<4>};

}  // namespace

std::vector<PanelMsg> RigSent(PanelLink* panel, uint32_t ch)
{
    std::vector<PanelMsg> out;
    const IpcMessage mark = {kRigMark, NTF, 0, 0, nullptr};
    // A refused send gives an empty list without failing the test: the constructor also asks
    // channels that were never bound.
    if (IpcLink_Send(ch, &mark) != 0)
        return out;
    if (!ReceiveUntil(panel, ch, [](const PanelMsg& m) { return m.cmd == kRigMark; }, &out))
        ADD_FAILURE() << "the marker on channel " << ch << " never reached the panel";
    return out;
}

std::vector<PanelMsg> RigAnswered(PanelLink* panel, uint32_t ch)
{
    std::vector<PanelMsg> out;
    const IpcHandler handler = IpcLink_GetHandler(ch);
    // Stored before the wrapper is installed, so a message arriving right after the switch still
    // finds its handler.
    s_Wrapped[ch].store(handler);
    IpcLink_SetHandler(ch, kAnswerMark[ch]);
    if (PanelLink_Send(panel, ch, kRigMark, REQ, 0, nullptr, 0) != 0)
        ADD_FAILURE() << "cannot write the marker on channel " << ch;
    else if (!ReceiveUntil(panel, ch, [](const PanelMsg& m) { return m.cmd == kRigMark && m.kind == RES; }, &out))
        ADD_FAILURE() << "the marker on channel " << ch << " was never answered";
    // Restored only after the answer or the timeout; earlier, the marker could reach the channel's
    // own handler.
    IpcLink_SetHandler(ch, handler);
    return out;
}

uint64_t RigBytesRead(void)
{
    return RxIo("rchar:");
}

uint64_t RigReadCalls(void)
{
    return RxIo("syscr:");
}

// The count is cumulative from since: with pieces ending at bytes 7 and 30, the same baseline is
// waited on with n = 7, then n = 30. It covers all receivers, and bytes read need not have been
// handled yet.
bool RigWaitRead(uint64_t since, uint64_t n)
{
    return RigWaitUntil([&] { return RigBytesRead() >= since + n; });
}

namespace {

Seen s_Seen;
LinkRig* s_Rig = nullptr;

template <uint32_t Ch>
void Record(const IpcMessage* m)
{
    s_Seen.Push(Ch, m);
}

// Set only while the link starts, because CaptureStdout takes a plain function without arguments.
const RigOptions* s_Options = nullptr;

void StartLink(void)
{
    if (s_Options->start)
        s_Options->start();
    else
        s_Rig->start_result = IpcLink_Init();
}

}  // namespace

LinkRig::LinkRig(const RigOptions& o) : board(o.board_options)
{
    for (const auto& [tty, content] : o.dst) {
        std::string path = "/sys/class/tty/ttyRPMSG" + std::to_string(tty) + "/device/dst";
        if (content.empty())
            std::remove(board.path(path).c_str());
        else
            board.write(path, content);
    }
    if (PanelLink_Open(&panel, o.tty_of_channel) != 0)
        throw std::runtime_error("cannot open the panel side");
    // Channel 3 gets no recorder, which leaves it free for the case of a channel without a
    // handler.
    if (o.record) {
        IpcLink_SetHandler(0, Record<0>);
        IpcLink_SetHandler(1, Record<1>);
        IpcLink_SetHandler(2, Record<2>);
        IpcLink_SetHandler(4, Record<4>);
    }
    // Must precede the start, since StartLink stores its result through this pointer.
    s_Rig = this;
    s_Options = &o;
    // As start-up does: what the floors below announce reaches the link.
    LinkNotify_Register();
    TunerMode_SetTool(Tuner_GetModeTool());
    start_log = CaptureStdout(StartLink);
    s_Options = nullptr;
    for (uint32_t ch = 0; ch < 5; ++ch)
        first[ch] = RigSent(&panel, ch);
}

LinkRig::~LinkRig()
{
    PanelLink_Close(&panel);
}

// The options count only on the first call; the constructor itself sets s_Rig.
LinkRig& Rig(const RigOptions& o)
{
    // Never destroyed: the link's threads use the devices until the process ends.
    if (!s_Rig)
        new LinkRig(o);
    return *s_Rig;
}

bool RigStarted(void)
{
    return s_Rig != nullptr;
}

Seen& RigSeen(void)
{
    return s_Seen;
}

int ThreadsNamed(const char* name)
{
    int n = 0;
    // -1 means the threads could not be listed, as distinct from 0 for none found.
    return ForThreadsNamed(name, [&](const std::string&) { ++n; }) ? n : -1;
}

std::string CaptureStdout(void (*fn)(void))
{
    return StdoutOf(fn);
}

LinkRig& ApiRig(const char* board_options)
{
    if (RigStarted())
        return Rig();
    EventQueue_Init();
    RigOptions o;
    o.board_options = board_options;
    o.record = false;
    o.start = API_Ipc_Register;
    return Rig(o);
}

// Needs the API's own handlers on channel 2, as ApiRig registers them, because a real request
// serves as the marker.
std::vector<PanelMsg> RigSync(void)
{
    std::vector<PanelMsg> out;
    constexpr uint32_t kBoardIdGet = 8;
    if (PanelLink_Send(&Rig().panel, 2, kBoardIdGet, REQ, 0, nullptr, 0) != 0) {
        ADD_FAILURE() << "cannot send the sync request";
        return out;
    }
    if (!ReceiveUntil(&Rig().panel, 2, [](const PanelMsg& m) { return m.cmd == kBoardIdGet && m.kind == RES; }, &out))
        ADD_FAILURE() << "no answer to the sync request";
    return out;
}

std::string Words(std::initializer_list<uint32_t> w)
{
    std::string s;
    for (uint32_t v : w) {
        uint8_t b[4];
        IpcMessage_WriteU32(b, v);
        // The explicit length keeps zero bytes: two words always give 8 characters.
        s.append(reinterpret_cast<char*>(b), 4);
    }
    return s;
}
