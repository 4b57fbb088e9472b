// Host build: a partition is an image file with a geometry side file.
#include "platform/mtd/mtd_dev.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// bad and readerr hold erase block numbers, not byte offsets. An erasesize of 0 means no geometry
// was found.
struct MtdDev {
    int fd;
    uint32_t erasesize;
    std::set<uint64_t> bad;
    std::set<uint64_t> readerr;
};

MtdDev* MtdDev_Open(const char* path)
{
    char side[1100];
    // snprintf returns the length it wanted to write, so a result of 1100 or more means the name
    // was cut short.
    if (std::snprintf(side, sizeof side, "%s.geometry", path) >= static_cast<int>(sizeof side)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    MtdDev* dev = new (std::nothrow) MtdDev{fd, 0, {}, {}};
    if (!dev) {
        // errno is set after close, which could overwrite it.
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    // A missing side file does not fail the open: MtdDev_GetInfo and MtdDev_IsBad then report
    // ENOTTY, while MtdDev_Read still works without block checks.
    if (std::FILE* f = std::fopen(side, "r")) {
        char key[32];
        unsigned long long v;
        // Reading stops at the first pair that does not parse; unknown keys with a number are
        // skipped.
        while (std::fscanf(f, "%31s %llu", key, &v) == 2) {
            if (std::strcmp(key, "erasesize") == 0)
                dev->erasesize = static_cast<uint32_t>(v);
            else if (std::strcmp(key, "bad") == 0)
                dev->bad.insert(v);
            else if (std::strcmp(key, "readerr") == 0)
                dev->readerr.insert(v);
        }
        std::fclose(f);
    }
    return dev;
}

int MtdDev_GetInfo(MtdDev* dev, MtdDevInfo* info)
{
    struct stat st;
    if (fstat(dev->fd, &st) != 0)
        return -1;
    if (dev->erasesize == 0) {  // no side file: not a flash partition
        errno = ENOTTY;
        return -1;
    }
    info->size = static_cast<uint64_t>(st.st_size);
    info->erasesize = dev->erasesize;
    return 0;
}

int MtdDev_IsBad(MtdDev* dev, uint64_t offset)
{
    if (dev->erasesize == 0) {
        errno = ENOTTY;
        return -1;
    }
    return dev->bad.count(offset / dev->erasesize) ? 1 : 0;
}

ssize_t MtdDev_Read(MtdDev* dev, void* buf, std::size_t n, uint64_t offset)
{
    // n must be above 0 because offset + n - 1 would wrap at offset 0. With 131072-byte blocks,
    // 200 bytes from offset 131000 touch blocks 0 and 1, and one failing block fails the whole
    // read.
    if (dev->erasesize && n > 0) {
        uint64_t first = offset / dev->erasesize, last = (offset + n - 1) / dev->erasesize;
        for (uint64_t b = first; b <= last; ++b) {
            if (dev->readerr.count(b)) {
                errno = EIO;
                return -1;
            }
        }
    }
    return pread(dev->fd, buf, n, static_cast<off_t>(offset));
}

void MtdDev_Close(MtdDev* dev)
{
    if (!dev)
        return;
    close(dev->fd);
    delete dev;
}
