// Bringing the Bluetooth controller up: the boot loader's reset and patch
// download with its speed fallback, and the wait for the application's start.
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kPatch[] = "/usr/lib/firmware/mtb-example-btstack-threadx-audio-app_download.hcd";
constexpr int kStartedWanted = 2;
constexpr int kStartedWaitMs = 2500;
constexpr std::size_t kMaxPayload = 1024;

void s_Close(int fd)
{
    if (fd >= 0)
        close(fd);
}

// The boot loader's command of opcode with no parameters.
int s_Hci(int fd, uint16_t opcode)
{
    // The opcode goes low byte first: 0x0C03 becomes the packet 01 03 0C 00, whose last byte is
    // the parameter length zero.
    const uint8_t packet[4] = {0x01, static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8), 0};
    return BleTask_HciCommandWait(fd, packet, sizeof packet);
}

// The chip's start-up wait; a stop cuts it short.
void s_BootWait()
{
    // The second is split into 100 steps of 10 ms, with the run flag looked at before each step.
    for (int left = 1000; left > 0 && BleTask_RunFlag(); left -= 10)
        BleTask_SleepMs(10);
}

void s_PowerCycle()
{
    BleTask_ChipPower(0);
    BleTask_SleepMs(10);
    BleTask_ChipPower(1);
    s_BootWait();
}

// Common way out of a failed download: releases what is open and returns 1, so that the caller can
// return its result directly. f may be null when no file is open yet.
int s_Fail(int fd, std::FILE* f, bool powerOff)
{
    if (f)
        std::fclose(f);
    s_Close(fd);
    if (powerOff)
        BleTask_ChipPower(0);
    return 1;
}

}  // namespace

int BleTask_UartSetSpeed(int fd, int speed)
{
    struct termios t = {};
    if (tcgetattr(fd, &t) != 0)
        return -1;
    // Any speed other than 3000000 selects 115200.
    speed_t s = speed == 3000000 ? B3000000 : B115200;
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    t.c_cflag |= CRTSCTS;
    int rc = tcsetattr(fd, TCSANOW, &t);
    // Bytes received or still queued at the old speed are dropped, as they would be read as part
    // of the next answer.
    tcflush(fd, TCIOFLUSH);
    return rc;
}

int BleTask_DownloadFirmware(int* descriptor_out)
{
    std::printf("[BleTask] Downloader Firmware\n");
    BleTask_ChipPower(1);
    BleTask_SleepMs(100);
    int fd = BleTask_UartOpen();
    if (fd < 0) {
        std::printf("[BleTask] UART Initialization Failed\n");
        return 1;
    }
    // Into the boot loader.
    BleTask_ChipPower(1);
    BleTask_SleepMs(10);
    BleTask_ChipPower(0);
    BleTask_SleepMs(10);
    BleTask_ChipPower(1);
    s_BootWait();
    // Drops whatever the line delivered while the chip was switched off and on.
    tcflush(fd, TCIOFLUSH);

    BleTask_UartSetSpeed(fd, 3000000);
    // The reset command doubles as a probe: an answer with status 0 shows that the boot loader
    // follows the higher speed.
    if (s_Hci(fd, 0x0C03) == 0) {
        std::printf("[BleTask] ROM responded at 3Mbps. Downloading at 3Mbps\n");
    } else if (!BleTask_RunFlag()) {
        return s_Fail(fd, nullptr, true);  // stopped: no fallback
    } else {
        std::printf("[BleTask] ROM did not respond at 3Mbps. Fallback to 115200bps\n");
        // The boot loader may have taken in garbled bytes at the wrong speed, so it is restarted
        // before the slower probe.
        s_PowerCycle();
        BleTask_UartSetSpeed(fd, 115200);
        if (s_Hci(fd, 0x0C03) != 0) {
            std::printf("[BleTask] Error. Sending HCI_RESET...\n");
            return s_Fail(fd, nullptr, true);
        }
    }
    if (s_Hci(fd, 0xFC2E) != 0) {
        std::printf("[BleTask] Error. Sending DOWNLOAD_MINIDRIVER...\n");
        return s_Fail(fd, nullptr, true);
    }

    BoardPath path(kPatch);
    std::FILE* f = path.ok() ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("Error opening HCD file: %s\n", std::strerror(errno));
        std::printf("[BleTask] Error. %s\n", kPatch);
        return s_Fail(fd, nullptr, false);  // the chip stays powered; a stop powers it off
    }
    int chunk = 0;
    // Holds the largest possible record: the type byte, the three head bytes and 255 parameters.
    // The length is a single byte and so cannot exceed this.
    uint8_t record[3 + 1 + 255];
    for (;;) {
        uint8_t head[3];
        if (std::fread(head, 1, sizeof head, f) != sizeof head)
            break;  // a short head ends the file
        if (!BleTask_RunFlag()) {
            std::printf("FW download aborted by stop request at chunk %d\n", chunk);
            return s_Fail(fd, f, true);
        }
        // The file's records hold opcode and length but no packet type, so 0x01 is put in front. A
        // head with length 16 gives a packet of 20 bytes.
        record[0] = 0x01;
        std::memcpy(record + 1, head, sizeof head);
        // Unlike a short head, missing parameters are an error, because the head promised them.
        if (std::fread(record + 4, 1, head[2], f) != head[2]) {
            std::printf("Truncated HCD file at chunk %d\n", chunk);
            return s_Fail(fd, f, true);
        }
        // Each record waits for its command-complete before the next one is read and sent.
        if (BleTask_HciCommandWait(fd, record, 4 + head[2]) != 0) {
            std::printf("[BleTask] Failed at HCD chunk %d\n", chunk);
            return s_Fail(fd, f, true);
        }
        if (++chunk % 100 == 0)
            std::printf("[BleTask]  ... sent %d chunks\n", chunk);
    }
    std::fclose(f);
    std::printf("[BleTask] Download Complete! (Total %d chunks sent)\n", chunk);
    // On success the open port passes to the caller, who must close it.
    if (descriptor_out)
        *descriptor_out = fd;
    else
        close(fd);
    return 0;
}

void BleTask_WaitDeviceStarted(int fd)
{
    const int64_t start = BleTask_MonoMs();
    int count = 0;
    while (count < kStartedWanted) {
        if (BleTask_MonoMs() - start >= kStartedWaitMs || !BleTask_RunFlag())
            break;
        struct pollfd p = {fd, POLLIN, 0};
        uint8_t type = 0;
        // Bytes are read one at a time until 0x19, the start of a packet, turns up. The poll lasts
        // at most 100 ms, so that the run flag and the time limit are looked at regularly.
        if (poll(&p, 1, 100) <= 0 || read(fd, &type, 1) != 1 || type != 0x19)
            continue;
        uint8_t head[4];
        if (!BleTask_ReadAll(fd, head, sizeof head, 500))
            continue;
        // The length is sent low byte first: 0x10 0x01 means 272 bytes.
        std::size_t n = head[2] | (head[3] << 8);
        // A length beyond the buffer is taken as a sign of being out of step; the search for the
        // next 0x19 goes on from the following byte.
        if (n > kMaxPayload)
            continue;
        uint8_t payload[kMaxPayload];
        if (n > 0 && !BleTask_ReadAll(fd, payload, n, 500))
            continue;
        if (head[0] == 0x05 && head[1] == 0x00) {
            ++count;
            std::printf("[BleTask] Device Started #%d/%d\n", count, kStartedWanted);
        }
    }
    if (count < kStartedWanted)
        std::printf("[BleTask] WARN: got only %d/%d Device Started within %dms; proceeding anyway\n", count,
                    kStartedWanted, kStartedWaitMs);
}
