#pragma once
// Anonymous memory of this process (heap, stacks, static data touched; library
// code pages left out), in KiB from /proc/self/status; -1 when unknown.
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline long AnonMemoryKiB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            kib = std::strtol(line + 8, nullptr, 10);
    if (f)
        std::fclose(f);
    return kib;
}
