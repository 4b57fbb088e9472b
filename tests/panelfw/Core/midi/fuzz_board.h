// A fuzzer's board of its own: BOARD_ROOT names a new folder whose dev/mem
// is large enough to hold the panel's shared windows.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline void FuzzBoard_Make(const char* name)
{
    std::string dir = std::string("/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(dir.data()))
        std::abort();
    const std::string dev = dir + "/dev";
    mkdir(dev.c_str(), 0700);
    const int fd = open((dev + "/mem").c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, 0x81330014) != 0)
        std::abort();
    close(fd);
    setenv("BOARD_ROOT", dir.c_str(), 1);
}
