// The panel side of the link on the simulated board.
#include "platform/panel_link/panel_link.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// The monotonic clock keeps a change of the wall clock from stretching or cutting a timeout.
int64_t NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Never negative, because poll takes a negative timeout as waiting without end.
int Remaining(int64_t deadline)
{
    int64_t left = deadline - NowMs();
    return left < 0 ? 0 : static_cast<int>(left);
}

// On failure it closes what it opened and leaves *master and *slave as they were, so the caller's
// -1 marks still hold.
int OpenPty(int* master, int* slave, char* name, std::size_t size)
{
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0)
        return -1;
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, size) != 0) {
        close(m);
        return -1;
    }
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        close(m);
        return -1;
    }
    struct termios tio;
    // Raw mode stops the terminal from echoing, changing line ends or waiting for a whole line,
    // which would spoil binary messages.
    if (tcgetattr(s, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(s, TCSANOW, &tio);
    }
    *master = m;
    *slave = s;
    return 0;
}

// 1 with a message taken from the channel's buffer, 0 when none is whole yet,
// -1 for a header over 480 bytes (the buffer is dropped).
int Extract(PanelLink* link, uint32_t ch, PanelMsg* out)
{
    uint8_t* b = link->buf[ch];
    uint32_t& fill = link->fill[ch];
    if (fill < kIpcHeaderSize)
        return 0;
    IpcMessage h = IpcMessage_UnpackHeader(b);
    // Checked before the copy into payload. With a wrong length the start of the next message
    // cannot be found, so everything held is dropped.
    if (h.length > kIpcMaxPayload) {
        fill = 0;
        return -1;
    }
    const uint32_t size = kIpcHeaderSize + h.length;
    // The header stays in the buffer and is unpacked again once more bytes have come.
    if (fill < size)
        return 0;
    out->cmd = h.cmd;
    out->kind = h.kind;
    out->status = h.status;
    out->length = h.length;
    std::memcpy(out->payload, b + kIpcHeaderSize, h.length);
    // Bytes of the next message move to the front. The areas may overlap, hence memmove: with 100
    // bytes held and a message of 40, bytes 40..99 move to 0..59.
    std::memmove(b, b + size, fill - size);
    fill -= size;
    return 1;
}

// Reads what is there into the channel's buffer. 0, or -1 when the stream ended.
int Fill(PanelLink* link, uint32_t ch)
{
    // The master is a blocking descriptor, so callers poll before they come here.
    uint32_t& fill = link->fill[ch];
    ssize_t r;
    do {
        r = read(link->master[ch], link->buf[ch] + fill, sizeof link->buf[ch] - fill);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return -1;
    fill += static_cast<uint32_t>(r);
    return 0;
}

}  // namespace

int PanelLink_Open(PanelLink* link, const int* tty_of_channel)
{
    // All channels are marked closed before the first is opened, so PanelLink_Close can clean up
    // after a failure at any of them.
    for (uint32_t ch = 0; ch < kIpcChannelCount; ++ch) {
        link->master[ch] = link->slave[ch] = -1;
        link->fill[ch] = 0;
    }
    for (uint32_t ch = 0; ch < kIpcChannelCount; ++ch) {
        char name[128];
        if (OpenPty(&link->master[ch], &link->slave[ch], name, sizeof name) != 0) {
            std::perror("panel_link: pseudo-terminal");
            PanelLink_Close(link);
            return -1;
        }
        char dev[64], tmp[80];
        std::snprintf(dev, sizeof dev, "/dev/ttyRPMSG%d", tty_of_channel ? tty_of_channel[ch] : static_cast<int>(ch));
        BoardPath real(dev);
        std::snprintf(tmp, sizeof tmp, "%s.tmp", dev);
        BoardPath real_tmp(tmp);
        unlink(real_tmp.c_str());
        // The link is made under a temporary name and renamed over the old one, so a program
        // opening the device path finds the old link or the new one, never a gap. symlink fails on
        // an existing name, hence the unlink before it.
        if (!real.ok() || !real_tmp.ok() || symlink(name, real_tmp.c_str()) != 0 ||
            rename(real_tmp.c_str(), real.c_str()) != 0) {
            std::fprintf(stderr, "panel_link: cannot link %s: %s\n", real.c_str(), std::strerror(errno));
            PanelLink_Close(link);
            return -1;
        }
    }
    return 0;
}

void PanelLink_CloseChannel(PanelLink* link, uint32_t ch)
{
    if (ch >= kIpcChannelCount)
        return;
    if (link->master[ch] >= 0)
        close(link->master[ch]);
    if (link->slave[ch] >= 0)
        close(link->slave[ch]);
    // The -1 marks make a second close harmless and let the receive and write calls see that the
    // channel is gone.
    link->master[ch] = link->slave[ch] = -1;
    link->fill[ch] = 0;
}

void PanelLink_Close(PanelLink* link)
{
    for (uint32_t ch = 0; ch < kIpcChannelCount; ++ch)
        PanelLink_CloseChannel(link, ch);
}

int PanelLink_WriteRaw(PanelLink* link, uint32_t ch, const void* bytes, std::size_t n)
{
    if (ch >= kIpcChannelCount || link->master[ch] < 0)
        return -1;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A write may take only part of the bytes, so the loop goes on from there. After -1, part of a
    // message may already be out.
    while (n > 0) {
        ssize_t w = write(link->master[ch], p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

int PanelLink_Send(PanelLink* link, uint32_t ch, uint32_t cmd, uint32_t kind, uint32_t status,
                   const void* data, uint32_t length)
{
    const IpcMessage m = {cmd, kind, status, length, static_cast<const uint8_t*>(data)};
    uint8_t item[kIpcItemSize];
    const uint32_t size = IpcMessage_ToItem(&m, item);
    if (size == 0)
        return -1;
    return PanelLink_WriteRaw(link, ch, item, size);
}

// Returns 1 with a message, 0 when time is up, and -1 for a closed channel, a bad header or an
// ended stream.
int PanelLink_Receive(PanelLink* link, uint32_t ch, PanelMsg* out, int timeout_ms)
{
    if (ch >= kIpcChannelCount || link->master[ch] < 0)
        return -1;
    // Fixed once, so signals and messages arriving in pieces do not lengthen the wait.
    const int64_t deadline = NowMs() + timeout_ms;
    for (;;) {
        // The buffer comes before poll: one read may have brought two messages, and poll knows
        // nothing of the second.
        int got = Extract(link, ch, out);
        if (got != 0)
            return got;
        struct pollfd pfd = {link->master[ch], POLLIN, 0};
        int rc = poll(&pfd, 1, Remaining(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0)
            return 0;
        if (rc < 0 || Fill(link, ch) != 0)
            return -1;
    }
}

// Returns the channel number, -1 when time is up or poll fails, or -2 for a bad header or ended
// stream, with that channel in *ch_out. Buffers are searched from channel 0 upwards, so a lower
// channel goes first when several hold a message.
int PanelLink_ReceiveAny(PanelLink* link, uint32_t* ch_out, PanelMsg* out, int timeout_ms)
{
    const int64_t deadline = NowMs() + timeout_ms;
    for (;;) {
        for (uint32_t ch = 0; ch < kIpcChannelCount; ++ch) {
            if (link->master[ch] < 0)
                continue;
            int got = Extract(link, ch, out);
            if (got != 0) {
                *ch_out = ch;
                return got > 0 ? static_cast<int>(ch) : -2;
            }
        }
        struct pollfd pfd[kIpcChannelCount];
        // Closed channels keep their place with fd -1, which poll ignores, so the index stays the
        // channel number.
        for (uint32_t ch = 0; ch < kIpcChannelCount; ++ch)
            pfd[ch] = {link->master[ch], POLLIN, 0};
        int rc = poll(pfd, kIpcChannelCount, Remaining(deadline));
        if (rc < 0 && errno == EINTR) {
            if (Remaining(deadline) == 0)
                return -1;
            continue;
        }
        if (rc <= 0)
            return -1;
        for (uint32_t ch = 0; ch < kIpcChannelCount; ++ch) {
            if (pfd[ch].fd < 0 || !(pfd[ch].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (Fill(link, ch) != 0) {
                *ch_out = ch;
                return -2;
            }
        }
    }
}
