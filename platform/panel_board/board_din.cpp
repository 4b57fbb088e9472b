/*
 * Simulates a serial MIDI port on a pseudo-terminal, with received bytes paced as on a real wire.
 * A host thread reads the terminal and passes chunks to Arrive through the simulated kernel;
 * Arrive schedules one ByteDone per byte, which queues the byte for BoardDin_TakeByte and raises
 * the interrupt. Sending writes straight to the terminal. BoardDin_SetLine decides for each
 * direction whether bytes get through or are only logged as garbled.
 */
#include "platform/panel_board/board_din.h"

#include "platform/board/board_path.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_board.h"

#include <atomic>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

int s_Master = -1;
int s_Slave = -1;
std::atomic<bool> s_Run{false};
std::thread s_Reader;
std::deque<uint8_t> s_Arrived;  // on the token
std::deque<uint8_t> s_Due;      // bytes whose wire time has passed
uint64_t s_WireFree = 0;        // when the receive wire is next idle
bool s_TxGood = false;
bool s_RxGood = false;
bool s_Error = false;
std::atomic<uint64_t> s_Taken{0};  // changed on the token
std::atomic<uint64_t> s_Given{0};

struct Chunk {
    uint8_t bytes[256];
    size_t n;
};

void ByteDone(void*)
{
    // BoardDin_Open clears the queue, so a timer set before that may find nothing here.
    if (s_Arrived.empty())
        return;
    // The line setting is judged when the byte's wire time ends, not when it was read, so a change
    // by BoardDin_SetLine also affects bytes still queued. A garbled byte raises the interrupt
    // too.
    if (s_RxGood)
        s_Due.push_back(s_Arrived.front());
    else
        PanelBoard_Log("panel_midi", "din rx garbled 0x%02X", s_Arrived.front());
    s_Arrived.pop_front();
    SimKernel_RaiseIrq(kBoardDinLine);
}

void Arrive(void* p)
{
    const Chunk* c = static_cast<const Chunk*>(p);
    uint64_t t = SimKernel_NowUs();
    // A chunk that comes while earlier bytes are still on the wire queues behind them. With the
    // time at 1000 and the wire busy until 1500, the first byte is done one kBoardDinByteUs after
    // 1500, the second two after.
    if (s_WireFree > t)
        t = s_WireFree;
    for (size_t i = 0; i < c->n; i++) {
        s_Arrived.push_back(c->bytes[i]);
        t += kBoardDinByteUs;
        SimKernel_At(t, ByteDone, nullptr);
    }
    s_WireFree = t;
    // Counts bytes put on the wire, before BoardDin_TakeByte can return them.
    s_Taken.fetch_add(c->n);
}

void ReadMain(void)
{
    while (s_Run.load()) {
        struct pollfd p = {s_Master, POLLIN, 0};
        // The 50 ms limit lets the loop notice that s_Run was cleared, so the join in
        // BoardDin_Close does not wait for input.
        if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
            continue;
        Chunk c;
        const ssize_t n = read(s_Master, c.bytes, sizeof c.bytes);
        if (n <= 0)
            continue;
        c.n = static_cast<size_t>(n);
        SimKernel_Call(Arrive, &c);
    }
}

}  // namespace

int BoardDin_Open(void)
{
    if (s_Master >= 0)
        return 0;
    s_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (s_Master < 0 || grantpt(s_Master) || unlockpt(s_Master) || ptsname_r(s_Master, name, sizeof name))
        return -1;
    // Holding the slave side open keeps the master from reporting a hang-up while no other program
    // has the terminal open.
    s_Slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios tio;
    if (s_Slave >= 0 && tcgetattr(s_Slave, &tio) == 0) {
        // Raw mode stops the terminal from echoing MIDI bytes or translating them as text.
        cfmakeraw(&tio);
        tcsetattr(s_Slave, TCSANOW, &tio);
    }
    BoardPath link("/dev/ttyPanelMidi");
    // symlink fails on an existing name, so a link left by an earlier run goes first.
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0)
        return -1;
    s_Arrived.clear();
    s_Due.clear();
    s_WireFree = 0;
    s_TxGood = s_RxGood = s_Error = false;
    s_Taken.store(0);
    s_Given.store(0);
    s_Run.store(true);
    s_Reader = std::thread(ReadMain);
    return 0;
}

void BoardDin_Close(void)
{
    // The reader is joined before the descriptors close because it polls s_Master.
    if (s_Run.exchange(false) && s_Reader.joinable())
        s_Reader.join();
    if (s_Master >= 0)
        close(s_Master);
    if (s_Slave >= 0)
        close(s_Slave);
    s_Master = s_Slave = -1;
}

void BoardDin_SetLine(uint32_t baud, bool txInverted, bool rxInverted)
{
    // Both directions need 31250 baud, but sending needs the inverted level and receiving the
    // plain one: (31250, true, false) makes both good. Until the first call after opening, both
    // are garbled.
    s_TxGood = baud == 31250 && txInverted;
    s_RxGood = baud == 31250 && !rxInverted;
}

void BoardDin_InjectError(void)
{
    s_Error = true;
    SimKernel_RaiseIrq(kBoardDinLine);
}

int BoardDin_TakeError(void)
{
    const bool e = s_Error;
    s_Error = false;
    return e ? 1 : 0;
}

void BoardDin_Send(const uint8_t* data, size_t size)
{
    if (!s_TxGood) {
        PanelBoard_Log("panel_midi", "din tx garbled: %zu bytes", size);
        return;
    }
    if (s_Master < 0 || !size)
        return;
    const ssize_t n = write(s_Master, data, size);
    if (n < 0)
        PanelBoard_Log("panel_midi", "din write failed");
    else
        s_Given.fetch_add(static_cast<uint64_t>(n));
}

int BoardDin_TakeByte(uint8_t* out)
{
    if (s_Due.empty())
        return 0;
    *out = s_Due.front();
    s_Due.pop_front();
    return 1;
}

uint64_t BoardDin_Taken(void)
{
    return s_Taken.load();
}

uint64_t BoardDin_Given(void)
{
    return s_Given.load();
}

uint64_t BoardDin_RxIdleUs(void)
{
    // Lies in the past once the wire is idle, and is 0 until something arrives after opening.
    return s_WireFree;
}
