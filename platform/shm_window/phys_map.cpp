/*
 * Maps physical ranges by widening them down to a page start, since mmap needs an aligned offset,
 * and returns the exact byte asked for. Unmapping recomputes that page start from the pointer, so
 * it needs the original size.
 */
#include "platform/shm_window/phys_map.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

uint64_t PageSize(void)
{
    return static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

int PhysMap_Open(void)
{
    BoardPath mem("/dev/mem");
    if (!mem.ok()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return open(mem.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
}

void* PhysMap_MapFd(int fd, uint64_t phys, std::size_t size)
{
    // With 4096-byte pages, phys 0x81000014 and size 0x10 give base 0x81000000 and len 0x24.
    const uint64_t base = phys & ~(PageSize() - 1);
    const std::size_t len = static_cast<std::size_t>(phys + size - base);
    void* map = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(base));
    if (map == MAP_FAILED)
        return nullptr;
    return static_cast<uint8_t*>(map) + (phys - base);
}

void* PhysMap_Map(uint64_t phys, std::size_t size)
{
    const int fd = PhysMap_Open();
    if (fd < 0)
        return nullptr;
    void* map = PhysMap_MapFd(fd, phys, size);
    // close may change errno, so the mapping's error is kept across it.
    const int err = errno;
    close(fd);
    errno = err;
    return map;
}

void PhysMap_Unmap(void* addr, std::size_t size)
{
    if (!addr)
        return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    const uintptr_t base = a & ~static_cast<uintptr_t>(PageSize() - 1);
    munmap(reinterpret_cast<void*>(base), size + (a - base));
}
