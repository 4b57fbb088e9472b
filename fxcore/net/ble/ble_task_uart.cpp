// The Bluetooth controller's serial port: opening, the one packet writer and
// the boot loader's command wait.
#include "fxcore/core/base/port.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"
#include "platform/board/board_path.h"
#include "platform/board/board_shell.h"
#include "platform/clock/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Moves bytes to and from the Bluetooth controller and owns the port, flag and device records that
// other code reaches by reference. BleTask_UartOpen returns a non-blocking descriptor without
// storing it; BleTask_SetPortFd is a separate step. As reads and writes on that descriptor return
// at once, the loops here do their own waiting with short sleeps or poll. BleTask_SendCommand and
// BleTask_HciCommandWait both send through BleTask_UartWrite, and the latter needs the run flag
// set beforehand.
constexpr uint8_t kWicedPacket = 0x19;

}  // namespace

void BleTask_SleepMs(int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep writes the time left back
    // into ts, so the loop sleeps only the remainder.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t BleTask_MonoMs(void)
{
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t BleTask_ScheduleSec(void)
{
    return Clock_MonoMs() / 1000;
}

// idle_ms limits the silence since the last byte, not the whole read, so a slow but steady sender
// may take longer. Read errors count as silence too, and after false out may be partly filled.
bool BleTask_ReadAll(int fd, uint8_t* out, std::size_t n, int idle_ms)
{
    std::size_t have = 0;
    int64_t last = BleTask_MonoMs();
    while (have < n) {
        ssize_t r = read(fd, out + have, n - have);
        if (r > 0) {
            have += static_cast<std::size_t>(r);
            last = BleTask_MonoMs();
            continue;
        }
        if (BleTask_MonoMs() - last >= idle_ms)
            return false;
        BleTask_SleepMs(1);
    }
    return true;
}

BtUart& BleTask_Uart(void)
{
    // Built on first use, so it is ready whatever order the program's statics start in.
    static BtUart uart;
    return uart;
}

BtLinkFlags& BleTask_Flags(void)
{
    static BtLinkFlags flags;
    return flags;
}

BtLinkDevices& BleTask_Devices(void)
{
    static BtLinkDevices devices;
    return devices;
}

void BleTask_SetRunFlag(int on)
{
    BleTask_Uart().run = on ? 1u : 0u;
}

int BleTask_RunFlag(void)
{
    return BleTask_Uart().run != 0;
}

int BleTask_PortFd(void)
{
    return BleTask_Uart().fd;
}

void BleTask_SetPortFd(int fd)
{
    BleTask_Uart().fd = fd;
}

// Asked by the Wi-Fi restore too, so it sits with the state and calls nothing.
int BleTask_IsChipReady(void)
{
    return BleTask_Uart().chip_ready.load();
}

void BleTask_ChipPower(int on)
{
    Port_Set(2, on ? 1 : 0);
}

int BleTask_UartOpen(void)
{
    char word[1100];
    char cmd[1200];
    if (BoardShell_Path("/sys/class/tty/ttySTM2/device/power/control", word, sizeof word) == 0) {
        // Ten characters of prefix and at most 1099 of path fit in the 1200 bytes of cmd.
        std::snprintf(cmd, sizeof cmd, "echo on > %s", word);
        BoardShell_Run(cmd);
    }
    BoardPath dev("/dev/ttySTM2");
    int fd = dev.ok() ? open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        std::printf("Error opening UART: %s\n", std::strerror(errno));
        return -1;
    }
    struct termios t = {};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        t.c_cflag &= ~(CSTOPB | PARENB | CSIZE);
        t.c_cflag |= CS8 | CRTSCTS | CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &t);
    }
    // Drops bytes queued before these settings applied, so old input is not taken for an answer.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

int BleTask_UartWrite(int fd, const void* data, std::size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, p + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The output queue is full: wait up to 200 ms for room, then go on from done. Giving up
        // can leave the front of the packet already sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd pfd = {fd, POLLOUT, 0};
            if (poll(&pfd, 1, 200) > 0 && (pfd.revents & POLLOUT))
                continue;
            std::printf("[BleTask] UART write stalled at %u/%u\n", static_cast<unsigned>(done),
                        static_cast<unsigned>(length));
            return -1;
        }
        std::printf("[BleTask] UART write failed errno=%d at %u/%u\n", n < 0 ? errno : 0,
                    static_cast<unsigned>(done), static_cast<unsigned>(length));
        return -1;
    }
    return 0;
}

int BleTask_SendCommand(int fd, uint8_t group, uint8_t code, const void* payload, std::size_t length)
{
    if (fd < 0)
        return -1;
    uint8_t head[5] = {kWicedPacket, code, group, static_cast<uint8_t>(length & 0xFF),
                       static_cast<uint8_t>((length >> 8) & 0xFF)};
    // Held over header and payload, so commands from two threads cannot mix on the wire. A length
    // of 300 (0x012C) goes out as 0x2C, 0x01.
    std::lock_guard<std::mutex> g(BleTask_Uart().write_lock);
    if (BleTask_UartWrite(fd, head, sizeof head) != 0)
        return -1;
    if (length == 0 || !payload)
        return 0;
    return BleTask_UartWrite(fd, payload, length);
}

int BleTask_HciCommandWait(int fd, const uint8_t* packet, std::size_t length)
{
    if (fd < 0 || !packet || length < 4)
        return -1;
    if (BleTask_UartWrite(fd, packet, length) != 0)
        return -1;
    uint8_t buf[256];
    std::size_t have = 0;
    // Each pass sleeps at least 1 ms, so the wait lasts a second or somewhat more.
    for (int pass = 0; pass < 1000; ++pass) {
        if (!BleTask_RunFlag()) {
            std::printf("HCI wait aborted by stop request\n");
            return -1;
        }
        if (have >= sizeof buf)
            break;
        ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n > 0)
            have += static_cast<std::size_t>(n);
        if (have > 5) {
            // Looks for a Command Complete event carrying the command's own opcode bytes. For 01
            // 03 0C 00 the answer 04 0E 04 01 03 0C 00 matches at i = 1, with the status in
            // buf[6]. Scanning from the start on each pass copes with other bytes in front and
            // with an answer that arrives in pieces.
            for (std::size_t i = 0; i + 5 < have; ++i) {
                if (buf[i] == 0x0E && buf[i + 3] == packet[1] && buf[i + 4] == packet[2]) {
                    uint8_t status = buf[i + 5];
                    if (status == 0)
                        return 0;
                    std::printf("HCI Error Status: %02X\n", status);
                    return -1;
                }
            }
        }
        BleTask_SleepMs(1);
    }
    std::printf("HCI Response Timeout\n");
    return -1;
}
