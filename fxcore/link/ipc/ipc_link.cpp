// The RPMsg link to the panel firmware: binding, raw mode, framing and the
// three threads of each channel.
#include "fxcore/link/ipc/ipc_link.h"

#include "common/app_event.h"
#include "common/kos.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/ipc/ipc_frame.h"
#include "platform/board/board_path.h"
#include "platform/clock/clock.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Moves messages between five tty devices and the handlers of their channels. IpcLink_Init takes
// the channels in order, finding and opening each device, then creating its mailboxes and threads,
// and finally queues the greeting. Incoming bytes go from the receive thread through the frame
// buffer into the Rx mailbox, and the process thread calls the handler. Outgoing messages wait in
// the Tx mailbox for the transmit thread, except those IpcLink_SendDirect writes itself. A thread
// reads its descriptor and mailbox once when it starts, so they must be stored before the threads
// are created.
constexpr int kBindAttempts = 500;
constexpr unsigned kBindRetryMs = 10;
constexpr int kTtyScan = 10;
// Handlers run the chain's installs on these threads, and glibc's printf on
// the unbuffered standard output takes about 8 KiB of stack by itself: 16 KiB
// overflowed on an IR or NAM install from the panel.
constexpr std::size_t kThreadStack = 65536;

const uint32_t kEndpoint[kIpcChannelCount] = {0x400, 0x401, 0x402, 0x403, 0x404};
const uint32_t kGreetingOrder[kIpcChannelCount] = {IPC_CH_UI, IPC_CH_CONSOLE, IPC_CH_EVENT, IPC_CH_FILE,
                                                   IPC_CH_MIDI};

}  // namespace

// -1 marks a channel that is not bound; IpcLink_SendDirect tests for it.
static std::atomic<int> s_Fd[kIpcChannelCount] = {-1, -1, -1, -1, -1};
// Null until s_SetUp has created the mailbox, which is how IpcLink_Send and the greeting recognise
// a channel that is not up.
static std::atomic<Mbx> s_TxMbx[kIpcChannelCount] = {};
static std::atomic<Mbx> s_RxMbx[kIpcChannelCount] = {};
static std::atomic<IpcHandler> s_Handler[kIpcChannelCount] = {};
static std::atomic<uint32_t> s_ErrorCount[kIpcChannelCount] = {};
static std::atomic<uint32_t> s_DropCount[kIpcChannelCount] = {};
static pthread_t s_Thread[kIpcChannelCount][3];
static std::atomic<int> s_Stop{0};
static IpcFrameBuf s_Frame[kIpcChannelCount];  // each owned by its receive thread

static void s_SleepMs(unsigned ms)
{
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the time left in ts, so an interrupted sleep resumes with the remainder
    // instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The endpoint number of a dst file: "0x%x" first, then "%d".
static bool s_ParseEndpoint(const char* text, uint32_t* out)
{
    char* end = nullptr;
    // The digit check keeps strtoul from accepting a blank or a sign after the prefix. "0x402"
    // gives 1026, the endpoint of channel 2.
    if (text[0] == '0' && text[1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[2]))) {
        errno = 0;
        unsigned long v = std::strtoul(text + 2, &end, 16);
        if (errno == 0 && v <= UINT32_MAX) {
            *out = static_cast<uint32_t>(v);
            return true;
        }
    }
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    // Without a digit strtol would return 0 with errno clear, and text that is no number would
    // pass as endpoint 0.
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (errno != 0 || v < 0 || v > INT_MAX)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// The tty number whose dst file names the endpoint, or -1.
static int s_FindTty(uint32_t endpoint)
{
    for (int i = 0; i < kTtyScan; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/sys/class/tty/ttyRPMSG%d/device/dst", i);
        BoardPath real(path);
        std::FILE* f = real.ok() ? std::fopen(real.c_str(), "r") : nullptr;
        // The tty numbers may have gaps, so a missing file moves on to the next one instead of
        // ending the scan.
        if (!f)
            continue;
        char text[64];
        std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        uint32_t value = 0;
        if (s_ParseEndpoint(text, &value) && value == endpoint)
            return i;
    }
    return -1;
}

static int s_Bind(uint32_t ch)
{
    s_Fd[ch].store(-1);
    // A device that is missing or cannot be opened is looked up again after 10 ms; 500 attempts
    // make about 5 seconds of waiting before the channel is given up.
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        int tty = s_FindTty(kEndpoint[ch]);
        if (tty >= 0) {
            char dev[32];
            std::snprintf(dev, sizeof dev, "/dev/ttyRPMSG%d", tty);
            BoardPath real(dev);
            int fd = real.ok() ? open(real.c_str(), O_RDWR | O_NOCTTY | O_SYNC) : -1;
            if (fd >= 0) {
                std::printf("A-Core: Bound endpoint 0x%X to %s\n", kEndpoint[ch], dev);
                s_Fd[ch].store(fd);
                return 0;
            }
        }
        // The clock's sleep: tests run the retries virtually.
        Clock_SleepMs(kBindRetryMs);
    }
    std::fprintf(stderr, "Failed to open ipc device for endpoint 0x%X (ch %d)\n", kEndpoint[ch],
                 static_cast<int>(ch));
    return -1;
}

static void s_DeliverToRx(const uint8_t* message, uint32_t size, void* ctx)
{
    const uint32_t ch = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx));
    uint8_t item[kIpcItemSize];
    // IpcFrame_Commit refuses lengths above 480, so size is at most 496 and fits the item. Bytes
    // after it stay unset; the receiver goes by the length in the header.
    std::memcpy(item, message, size);
    MbxSend(s_RxMbx[ch].load(), item);
}

// A receive thread that ends is never joined.
static void* s_RxEnd(void)
{
    pthread_detach(pthread_self());
    return nullptr;
}

static void* s_RxThread(void* arg)
{
    const uint32_t ch = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    const int fd = s_Fd[ch].load();
    IpcFrameBuf* buf = &s_Frame[ch];
    IpcFrame_Reset(buf);
    for (;;) {
        std::size_t room = 0;
        uint8_t* space = IpcFrame_Space(buf, &room);
        ssize_t r = read(fd, space, room);
        if (r <= 0) {
            // Saved at once, before another call can change it. It means something only when r is
            // negative: a read of 0 bytes does not set errno.
            const int err = errno;
            if (s_Stop.load())
                return s_RxEnd();
            if (r < 0 && (err == EAGAIN || err == EINTR)) {
                s_SleepMs(10);
                continue;
            }
            // Channels 0 and 1 report the failure as an application event and end their thread;
            // the others keep trying every 10 ms until the link is stopped.
            if (ch == IPC_CH_CONSOLE || ch == IPC_CH_EVENT) {
                AppEvent ev = AppEvent_Make(EV_SYS_UI_COMMU_ERROR, 0, 0);
                EventQueue_Post(&ev);
                return s_RxEnd();
            }
            s_SleepMs(10);
            continue;
        }
        IpcFrame_Commit(buf, static_cast<std::size_t>(r), s_DeliverToRx, arg);
    }
}

static void* s_ProcessThread(void* arg)
{
    const uint32_t ch = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    Mbx mbx = s_RxMbx[ch].load();
    uint8_t item[kIpcItemSize];
    for (;;) {
        if (MbxReceive(mbx, item) != 0)
            continue;
        // Loaded for each message, so a handler set while the link runs takes effect from the next
        // one. It runs on this thread, and a slow handler holds up the later messages of its
        // channel.
        IpcHandler handler = s_Handler[ch].load();
        if (!handler) {
            s_DropCount[ch].fetch_add(1);
            continue;
        }
        IpcMessage m = IpcMessage_UnpackHeader(item);
        if (m.length > kIpcMaxPayload)
            continue;
        handler(&m);
    }
}

static void* s_TxThread(void* arg)
{
    const uint32_t ch = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    Mbx mbx = s_TxMbx[ch].load();
    const int fd = s_Fd[ch].load();
    uint8_t item[kIpcItemSize];
    for (;;) {
        if (MbxReceive(mbx, item) != 0)
            continue;
        uint32_t length = IpcMessage_ReadU32(item + 12);
        // Keeps the write inside the 496-byte item.
        if (length > kIpcMaxPayload)
            length = 0;
        // A failed message is counted and not sent again.
        if (write(fd, item, kIpcHeaderSize + length) < 0)
            s_ErrorCount[ch].fetch_add(1);
    }
}

static int s_SetUp(uint32_t ch)
{
    s_SleepMs(100);
    const int fd = s_Fd[ch].load();
    struct termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        // Raw mode stops the tty layer from echoing, translating or line-buffering the binary
        // messages; VMIN 1 with VTIME 0 makes a read block until at least one byte is there.
        cfmakeraw(&tio);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tio);
    }

    Mbx tx = nullptr;
    if (MbxCreate(&tx, kIpcQueueDepth, kIpcItemSize) != 0) {
        std::fprintf(stderr, "Failed to create Tx Mailbox %d\n", static_cast<int>(ch));
        return -1;
    }
    s_TxMbx[ch].store(tx);
    Mbx rx = nullptr;
    if (MbxCreate(&rx, kIpcQueueDepth, kIpcItemSize) != 0) {
        std::fprintf(stderr, "Failed to create Rx Mailbox %d\n", static_cast<int>(ch));
        return -1;
    }
    s_RxMbx[ch].store(rx);

    struct {
        void* (*entry)(void*);
        const char* name;
    } const threads[3] = {{s_RxThread, "IPC_Rx"}, {s_ProcessThread, "IPC_Process"}, {s_TxThread, "IPC_Tx"}};
    void* arg = reinterpret_cast<void*>(static_cast<uintptr_t>(ch));
    for (int t = 0; t < 3; ++t) {
        int rc = TaskCreate(threads[t].entry, threads[t].name, kThreadStack, arg, kTaskPrioNormal,
                            &s_Thread[ch][t]);
        if (rc != 0) {
            std::fprintf(stderr, "Failed to create %s thread %d: %d\n", threads[t].name, static_cast<int>(ch),
                         rc);
            return -1;
        }
    }
    return 0;
}

// Header-only {cmd 0, NTF} on every channel that has a mailbox, channel 2 first.
static void s_QueueGreeting(void)
{
    const IpcMessage hello = {0, NTF, 0, 0, nullptr};
    uint8_t item[kIpcItemSize];
    IpcMessage_ToItem(&hello, item);
    for (uint32_t ch : kGreetingOrder) {
        // After a failed start the later channels have no mailbox and are passed over.
        Mbx tx = s_TxMbx[ch].load();
        if (tx)
            MbxSend(tx, item);
    }
}

void IpcLink_SetHandler(uint32_t channel, IpcHandler handler)
{
    if (channel >= kIpcChannelCount)
        return;
    s_Handler[channel].store(handler);
}

IpcHandler IpcLink_GetHandler(uint32_t channel)
{
    return channel < kIpcChannelCount ? s_Handler[channel].load() : nullptr;
}

int IpcLink_Init(void)
{
    for (uint32_t ch = 0; ch < kIpcChannelCount; ++ch) {
        // s_SetUp uses the descriptor s_Bind stored, so it runs only after a successful bind. The
        // first channel that fails ends the loop, and those after it are not tried.
        if (s_Bind(ch) != 0 || s_SetUp(ch) != 0) {
            // The panel waits for the greeting before anything else: greet the
            // channels that are up so the command API still works.
            s_QueueGreeting();
            return -1;
        }
    }
    s_QueueGreeting();
    std::printf("IPC Init Finished.\n");
    return 0;
}

int IpcLink_Send(uint32_t channel, const IpcMessage* message)
{
    if (!message || channel >= kIpcChannelCount)
        return -1;
    Mbx tx = s_TxMbx[channel].load();
    if (!tx)
        return -1;
    uint8_t item[kIpcItemSize];
    if (IpcMessage_ToItem(message, item) == 0)
        return -2;
    return MbxSend(tx, item) == 0 ? 0 : -1;
}

// Needs only the open device, not the mailbox. The message can overtake those still queued, and a
// failed write adds to the same error count as the transmit thread's.
int IpcLink_SendDirect(uint32_t channel, const IpcMessage* message)
{
    if (!message || channel >= kIpcChannelCount)
        return -1;
    const int fd = s_Fd[channel].load();
    if (fd < 0)
        return -1;
    uint8_t item[kIpcItemSize];
    const uint32_t size = IpcMessage_ToItem(message, item);
    if (size == 0)
        return -2;
    if (write(fd, item, size) < 0) {
        s_ErrorCount[channel].fetch_add(1);
        return -3;
    }
    return 0;
}

uint32_t IpcLink_GetErrorCount(uint32_t channel)
{
    if (channel >= kIpcChannelCount)
        return 0;
    return s_ErrorCount[channel].load();
}

uint32_t IpcLink_GetDropCount(uint32_t channel)
{
    if (channel >= kIpcChannelCount)
        return 0;
    return s_DropCount[channel].load();
}

// Only sets the flag, which the receive threads look at after a read that returned no data. The
// process and transmit threads never test it and run on.
void IpcLink_Stop(void)
{
    s_Stop.store(1);
}
