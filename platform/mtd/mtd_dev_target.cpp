// Instrument build: the kernel's memory-technology-device interface.
#include "platform/mtd/mtd_dev.h"

#include <cerrno>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <new>
#include <sys/ioctl.h>
#include <unistd.h>

struct MtdDev {
    int fd;
};

MtdDev* MtdDev_Open(const char* path)
{
    // Read-only access is enough for the two queries and for reading.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    MtdDev* dev = new (std::nothrow) MtdDev{fd};
    // After a failed allocation the descriptor is closed before errno is set, and dev, being null,
    // is what the common return hands back.
    if (!dev) {
        close(fd);
        errno = ENOMEM;
    }
    return dev;
}

int MtdDev_GetInfo(MtdDev* dev, MtdDevInfo* info)
{
    mtd_info_user mi = {};
    if (ioctl(dev->fd, MEMGETINFO, &mi) != 0)
        return -1;
    info->size = mi.size;
    info->erasesize = mi.erasesize;
    return 0;
}

int MtdDev_IsBad(MtdDev* dev, uint64_t offset)
{
    // The ioctl takes the address of a signed 64-bit byte offset, not a block number, so the
    // caller's offset is copied into one.
    loff_t off = static_cast<loff_t>(offset);
    int r = ioctl(dev->fd, MEMGETBADBLOCK, &off);
    if (r < 0)
        return errno == EOPNOTSUPP ? 0 : -1;  // NOR flash has no bad blocks
    return r > 0 ? 1 : 0;
}

ssize_t MtdDev_Read(MtdDev* dev, void* buf, std::size_t n, uint64_t offset)
{
    // pread takes its own offset, so reads neither use nor move the descriptor's file position.
    return pread(dev->fd, buf, n, static_cast<off_t>(offset));
}

void MtdDev_Close(MtdDev* dev)
{
    if (!dev)
        return;
    close(dev->fd);
    delete dev;
}
