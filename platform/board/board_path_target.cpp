// Instrument build: paths are the real ones, programs come from the system.
#include "platform/board/board_path.h"

#include <cstdio>
#include <cstring>

int BoardPath_Init(void)
{
    return 0;
}

int BoardPath_Map(const char* path, char* out, std::size_t size)
{
    if (!path || !out || size == 0)
        return -1;
    int n = std::snprintf(out, size, "%s", path);
    // A cut path counts as failure, although out then holds its beginning.
    return (n < 0 || static_cast<std::size_t>(n) >= size) ? -1 : 0;
}

int BoardPath_Tool(const char* name, char* out, std::size_t size)
{
    static const char* const kDirs[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    if (!name || !out || size == 0 || std::strchr(name, '/'))
        return -1;
    // The first folder with a file that opens for reading wins, so /usr/sbin comes before
    // /usr/bin.
    for (const char* dir : kDirs) {
        int n = std::snprintf(out, size, "%s/%s", dir, name);
        if (n < 0 || static_cast<std::size_t>(n) >= size)
            return -1;
        if (std::FILE* f = std::fopen(out, "rb")) {
            std::fclose(f);
            return 0;
        }
    }
    // Found nowhere, the name still gets a path, "fw_setenv" giving "/usr/bin/fw_setenv", and 0 is
    // returned; the absence shows only when the program is started.
    int n = std::snprintf(out, size, "/usr/bin/%s", name);
    return (n < 0 || static_cast<std::size_t>(n) >= size) ? -1 : 0;
}

const char* BoardPath_Root(void)
{
    return "";
}

// Nothing is cached in this build.
void BoardPath_Reset(void)
{
}
