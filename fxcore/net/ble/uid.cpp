// The system-on-chip's unique id from its NVMEM.
#include "fxcore/net/ble/uid.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Reads the id into a local buffer and copies it to out only when all 12 bytes came, so a failed
// call leaves out untouched.
int UID_Get(uint8_t out[12])
{
    constexpr int kLen = 12;
    BoardPath path("/sys/bus/nvmem/devices/stm32-romem0/nvmem");
    int fd = path.ok() ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "Error: Cannot open NVMEM device: %s\n", std::strerror(errno));
        return 1;
    }
    if (lseek(fd, 20, SEEK_SET) != 20) {
        std::fprintf(stderr, "Error: Cannot seek to the UID offset: %s\n", std::strerror(errno));
        close(fd);
        return 1;
    }
    uint8_t buf[kLen];
    ssize_t n = read(fd, buf, kLen);
    close(fd);
    // A read error (-1) and a short read both end here; the descriptor is already closed.
    if (n != kLen) {
        std::fprintf(stderr, "Error: Read %zd bytes, expected %d bytes\n", n, kLen);
        return 1;
    }
    std::memcpy(out, buf, kLen);
    // Logs just the first two bytes and the last, not the whole id.
    std::printf("STM32MP215D Silicon UID: %02X%02X..%02X\n", buf[0], buf[1], buf[11]);
    return 0;
}
