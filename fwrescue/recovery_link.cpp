// Receive buffer, line reader and replies of the gadget tty.
#include "fwrescue/recovery_link.h"

#include "platform/board/board_path.h"
#include "platform/board/fd_io.h"
#include "platform/clock/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Bytes from the tty pass through one shared buffer: Recovery_RxFill appends to it with one poll
// and one read, and Recovery_RecvLine and Recovery_RxGather take from its front through s_Drop.
// One read can bring the end of a line together with the first image bytes, so both readers must
// use this buffer. It has no lock and belongs to no descriptor; Recovery_OpenTty empties it for a
// new tty.
unsigned char s_Rx[kRecoveryRxSize];
std::size_t s_RxCount = 0;

// n must be at most s_RxCount, or the unsigned subtraction wraps.
void s_Drop(std::size_t n)
{
    std::memmove(s_Rx, s_Rx + n, s_RxCount - n);
    s_RxCount -= n;
}
}  // namespace

int Recovery_RxFill(int fd, int timeout_ms)
{
    if (s_RxCount >= kRecoveryRxSize) {
        std::printf("Receive buffer full\n");
        return -1;
    }
    struct pollfd p = {fd, POLLIN, 0};
    int rc = Clock_Poll(&p, 1, timeout_ms);
    if (rc < 0) {
        std::printf("poll failed: %s\n", std::strerror(errno));
        return -1;
    }
    // A hang-up fails the wait even with POLLIN set, so bytes still pending are left unread.
    if (rc == 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(p.revents & POLLIN))
        return -1;
    ssize_t n = read(fd, s_Rx + s_RxCount, kRecoveryRxSize - s_RxCount);
    if (n <= 0)
        return -1;
    s_RxCount += static_cast<std::size_t>(n);
    return 0;
}

int Recovery_RecvLine(int fd, char* out, int timeout_ms)
{
    for (;;) {
        void* lf = std::memchr(s_Rx, '\n', s_RxCount);
        if (lf) {
            // For "abc\r\n" i is 4 and len becomes 3, while s_Drop removes all 5 bytes.
            std::size_t i = static_cast<std::size_t>(static_cast<unsigned char*>(lf) - s_Rx);
            std::size_t len = i;
            if (len > 0 && s_Rx[len - 1] == '\r')
                --len;
            // Only the copy is cut: the rest of a long line is dropped with it and is not taken
            // for the next command.
            if (len > kRecoveryLineSize - 1)
                len = kRecoveryLineSize - 1;
            std::memcpy(out, s_Rx, len);
            out[len] = '\0';
            s_Drop(i + 1);
            return static_cast<int>(len);
        }
        // After 4096 bytes without an LF the fill refuses, which ends the loop.
        if (Recovery_RxFill(fd, timeout_ms) != 0)
            return -1;
    }
}

int Recovery_RxGather(int fd, void* out, std::size_t n, int timeout_ms)
{
    unsigned char* dst = static_cast<unsigned char*>(out);
    while (n > 0) {
        // The timeout starts afresh with each refill, so it limits a pause in the data, not the
        // whole transfer.
        if (s_RxCount == 0 && Recovery_RxFill(fd, timeout_ms) != 0)
            return -1;
        std::size_t take = s_RxCount < n ? s_RxCount : n;
        std::memcpy(dst, s_Rx, take);
        s_Drop(take);
        dst += take;
        n -= take;
    }
    return 0;
}

void Recovery_RxClear(void)
{
    s_RxCount = 0;
}

int Recovery_OpenTty(const char* path)
{
    BoardPath real(path);
    int fd = real.ok() ? open(real.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) {
        std::printf("Error opening port: %s\n", std::strerror(real.ok() ? errno : ENAMETOOLONG));
        return -1;
    }
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        std::printf("Error from tcgetattr: %s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    cfmakeraw(&t);
    t.c_cflag |= CS8;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        std::printf("Error from tcsetattr: %s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    tcflush(fd, TCIFLUSH);
    Recovery_RxClear();
    return fd;
}

int Recovery_Reply(int fd, const char* text)
{
    return FdIo_WriteAll(fd, text, std::strlen(text)) ? 0 : -1;
}
