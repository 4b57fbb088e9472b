#pragma once
// Writing a whole buffer to a file descriptor.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

// Writes all n bytes, again after EINTR. False when a write fails or writes nothing.
inline bool FdIo_WriteAll(int fd, const void* data, std::size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
