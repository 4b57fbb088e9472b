/*
 * Plays an I2C bus by appending each write as a line of text to a regular file. Opening takes a
 * slot in a small table, which ties the descriptor to a slave address and to the path of its list
 * of silent addresses. An address must be bound before the first write, and closing frees the
 * slot. One mutex guards the table and is held while writing.
 */
#include "platform/i2c/i2c_dev.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Bus {
    int fd1;  // descriptor + 1; 0 when free
    int address;
    char absent[1100];  // the board's list of addresses that do not answer
};
// Static storage starts as zero, which marks each slot free. Storing descriptor + 1 keeps
// descriptor 0 apart from a free slot.
Bus s_Bus[8];
std::mutex s_Lock;

// Call with s_Lock held, and use the result only while it is held.
Bus* Find(int fd)
{
    for (auto& b : s_Bus)
        if (fd >= 0 && b.fd1 == fd + 1)
            return &b;
    return nullptr;
}

// Reads the list anew for each write, so it can change while the bus is open. Base 0 takes "0x50"
// and "80" as the same address; without a list every address answers.
bool Absent(const Bus& b)
{
    std::FILE* f = std::fopen(b.absent, "r");
    if (!f)
        return false;
    char word[32];
    bool found = false;
    while (!found && std::fscanf(f, "%31s", word) == 1)
        found = std::strtol(word, nullptr, 0) == b.address;
    std::fclose(f);
    return found;
}

}  // namespace

int I2cDev_Open(const char* path)
{
    BoardPath real(path);
    if (!real.ok()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    struct stat st;
    if (stat(real.c_str(), &st) != 0)
        return -1;
    // Only a regular file is accepted, so a real bus device is never written to.
    if (!S_ISREG(st.st_mode)) {
        errno = ENODEV;
        return -1;
    }
    const int fd = open(real.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> g(s_Lock);
    for (auto& b : s_Bus) {
        if (b.fd1 == 0) {
            b.fd1 = fd + 1;
            // No address yet: I2cDev_Write refuses until I2cDev_BindForce has set one.
            b.address = -1;
            std::snprintf(b.absent, sizeof b.absent, "%s.absent", real.c_str());
            return fd;
        }
    }
    // The table is full, so the descriptor is given back instead of leaking.
    close(fd);
    errno = EMFILE;
    return -1;
}

int I2cDev_BindForce(int fd, int address)
{
    std::lock_guard<std::mutex> g(s_Lock);
    Bus* b = Find(fd);
    // Slave addresses have 7 bits, 0 to 0x7F.
    if (!b || address < 0 || address > 0x7F) {
        errno = EINVAL;
        return -1;
    }
    b->address = address;
    return 0;
}

ssize_t I2cDev_Write(int fd, const uint8_t* bytes, std::size_t n)
{
    std::lock_guard<std::mutex> g(s_Lock);
    Bus* b = Find(fd);
    if (!b || b->address < 0) {
        errno = EINVAL;
        return -1;
    }
    if (Absent(*b)) {
        errno = ENXIO;
        return -1;
    }
    char line[256];
    // Address 0x48 with bytes 1 and 255 becomes "0x48 0x01 0xFF".
    int len = std::snprintf(line, sizeof line, "0x%02X", b->address);
    for (std::size_t i = 0; i < n && len < static_cast<int>(sizeof line) - 8; ++i)
        len += std::snprintf(line + len, sizeof line - len, " 0x%02X", bytes[i]);
    line[len++] = '\n';
    if (write(fd, line, static_cast<std::size_t>(len)) != len)
        return -1;
    return static_cast<ssize_t>(n);
}

void I2cDev_Close(int fd)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // The slot is freed before the close, under one lock, so a new open that gets the same
    // descriptor number cannot meet the old entry.
    if (Bus* b = Find(fd))
        b->fd1 = 0;
    close(fd);
}
